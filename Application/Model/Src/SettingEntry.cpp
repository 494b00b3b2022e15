/*
 * Makes a named entry holding its own copy of the given settings; null leaves the default ones.
 */
#include "SettingEntry.h"

SettingEntry::SettingEntry(const FUnicodeStr& name, const FIPSettings* settings, const FUnicodeStr& id)
    : m_strName(name), m_strID(id)
{
    if (settings != nullptr)
        m_Settings = *settings;
}
