/*
 * Plays the part of a file header in memory, so that a sequence of settings can be tried on a
 * version that is not written. The constructor copies rotation and slots from the reader; after
 * that the setters change only these copies, and their results depend on the version, the slot
 * number and the label length.
 */
#include "BrkbHeaderModel.h"

#include <cstring>

namespace
{
constexpr uint32_t kVersion2_0 = 0x00020000;
constexpr uint32_t kVersion2_2 = 0x00020002;
constexpr uint32_t kVersion2_3 = 0x00020003;
// As a number this is larger than every 2.x word, so the comparisons with > and >= below accept
// it.
constexpr uint32_t kVersion1_0 = 0x00302E31;  // the characters "1.0"
constexpr unsigned kSlots = 32;
constexpr size_t kLabelBytes = 32;
}  // namespace

BrkbHeaderModel::BrkbHeaderModel(uint32_t version, FBrkbImageReader& reader)
    : m_uiVersion(version), m_uiRotation(reader.GetRotation())
{
    for (unsigned s = 0; s < kSlots && s < reader.GetExtendedDataCount(); ++s)
    {
        m_Types[s] = reader.GetExtendedDataType(s);
        m_Values[s] = reader.GetExtendedData(s);
    }
}

bool BrkbHeaderModel::IsWritableVersion(uint32_t version)
{
    return version == kVersion2_2 || version == kVersion2_3;
}

bool BrkbHeaderModel::IsModelledVersion(uint32_t version)
{
    // 0x00020001 is modelled, for example, while 0x00020002 and 0x00020003 are left to the real
    // writer.
    return !IsWritableVersion(version) && ((version >> 16) == 2 || version == kVersion1_0);
}

bool BrkbHeaderModel::HasSlots() const
{
    return m_uiVersion > kVersion2_0;
}

bool BrkbHeaderModel::SetWhiteBalance(const char* label)
{
    // At most 31 characters fit, as the terminator needs a byte. The label is only checked, not
    // kept.
    return std::strlen(label) < kLabelBytes && m_uiVersion > kVersion2_0;
}

bool BrkbHeaderModel::SetColorMode(const char* label)
{
    return std::strlen(label) < kLabelBytes && m_uiVersion >= kVersion2_3;
}

void BrkbHeaderModel::SetMarkBits(unsigned /*bits*/)
{
}

unsigned BrkbHeaderModel::GetRotation()
{
    return m_uiRotation;
}

void BrkbHeaderModel::SetRotation(unsigned degrees)
{
    m_uiRotation = degrees;
}

unsigned BrkbHeaderModel::GetExtendedDataCount()
{
    // Version 2.0 reports no slots, so a loop over the count does nothing.
    return HasSlots() ? kSlots : 0;
}

unsigned BrkbHeaderModel::GetExtendedDataType(unsigned slot)
{
    return HasSlots() && slot < kSlots ? m_Types[slot] : 0;
}

unsigned BrkbHeaderModel::GetExtendedData(unsigned slot)
{
    return HasSlots() && slot < kSlots ? m_Values[slot] : 0;
}

bool BrkbHeaderModel::SetExtendedDataType(unsigned slot, BrkbExtendedDataType type)
{
    if (!HasSlots() || slot >= kSlots)
        return false;
    m_Types[slot] = type;
    return true;
}

bool BrkbHeaderModel::SetExtendedData(unsigned slot, unsigned bits)
{
    if (!HasSlots() || slot >= kSlots)
        return false;
    m_Values[slot] = bits;
    return true;
}
