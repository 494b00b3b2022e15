/*
 * Looks up the localized text of a key as a QString.
 */
#include "FQtText.h"

#include "FLocalizedString.h"

QString FQtText::Localized(std::string_view key)
{
    return QString::fromStdU16String(FLocalizedString::Get(key));
}
