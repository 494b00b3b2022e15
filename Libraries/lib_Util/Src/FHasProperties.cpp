/*
 * Keeps a map of text keys to text values; numbers are stored as text too and parsed again on each
 * numeric read. Adding refuses an empty key, while lookups and removal treat a null key as an
 * empty one and so find nothing. GetIterator() walks the live map rather than a copy, so the
 * object must outlive the iterator.
 */
#include "FHasProperties.h"

#include "CLocaleFormat.h"
#include "FException.h"
#include "FPropertyIterator.h"

#include <cstdio>

namespace
{
const char* KeyOrEmpty(const char* key)
{
    return key != nullptr ? key : "";
}
}  // namespace

FHasProperties::FHasProperties() = default;
FHasProperties::FHasProperties(const FHasProperties& other) = default;
FHasProperties& FHasProperties::operator=(const FHasProperties& other) = default;
FHasProperties::~FHasProperties() = default;

void FHasProperties::AddProperty(const char* key, const char* value)
{
    if (value == nullptr)
        value = "";
    if (key == nullptr || *key == '\0')
        throw FExceptionEmptyKey(FString("Tried to add value '%s' with an empty key", value));

    auto it = m_mapProperties.find(key);
    if (it != m_mapProperties.end())
    {
        // A key that is already present keeps its one entry and takes the new value.
        it->second = value;
        return;
    }
    FString k;
    k = key;
    FString v;
    v = value;
    m_mapProperties.emplace(k, v);
}

void FHasProperties::AddProperty(const char* key, double value)
{
    // Six decimals are kept: 0.1234567 is stored as 0.123457, and 0.0000001 reads back as zero.
    const FString text("%f", value);
    // The cast picks the text overload, which does the key check and the storing.
    AddProperty(key, static_cast<const char*>(text));
}

bool FHasProperties::HasProperty(const char* key) const
{
    return m_mapProperties.find(KeyOrEmpty(key)) != m_mapProperties.end();
}

const char* FHasProperties::GetProperty(const char* key, const char* defaultValue) const
{
    auto it = m_mapProperties.find(KeyOrEmpty(key));
    return it != m_mapProperties.end() ? static_cast<const char*>(it->second) : defaultValue;
}

double FHasProperties::GetProperty(const char* key, double defaultValue) const
{
    auto it = m_mapProperties.find(KeyOrEmpty(key));
    // The default covers only a missing key; a stored value that is no number makes MyATOF throw.
    return it != m_mapProperties.end() ? MyATOF(it->second) : defaultValue;
}

bool FHasProperties::DelProperty(const char* key)
{
    auto it = m_mapProperties.find(KeyOrEmpty(key));
    if (it == m_mapProperties.end())
        return false;
    m_mapProperties.erase(it);
    return true;
}

void FHasProperties::ClearProperties()
{
    m_mapProperties.clear();
}

int FHasProperties::GetCount() const
{
    return static_cast<int>(m_mapProperties.size());
}

FPropertyIterator FHasProperties::GetIterator() const
{
    return FPropertyIterator(m_mapProperties.begin(), m_mapProperties.end());
}

void FHasProperties::Trace() const
{
    std::fputs("Tracing FHasProperties object:\n", stdout);
    for (const auto& entry : m_mapProperties)
        std::printf("'%s' = '%s'\n", static_cast<const char*>(entry.first), static_cast<const char*>(entry.second));
    std::fflush(stdout);
}

double MyATOF(const char* text)
{
    double value = 0.0;
    // Null is caught before the scan, and the message shows it as an empty string.
    if (text == nullptr || CLocaleSscanf(text, "%lf", &value) != 1)
        throw FExceptionConversion(
            FString("Conversion failure trying to convert '%s' to a floating point number.", text ? text : ""));
    return value;
}
