/*
 * Reads the settings from a property list once, at construction, and later plays them into a
 * Target in a fixed order. A flag beside each value records whether the list held it, so a setting
 * of zero is still written while a missing one is skipped. Numeric adjustments and colour gains
 * share SetSlot, which finds or claims an extended-data slot; the other settings have their own
 * setters. Nothing is rolled back: what went in before a refusal stays in the target.
 */
#include "BrkbSettingsWriter.h"

#include "ColorCompensation.h"
#include "FDebug.h"
#include "FPropList.h"

#include <cmath>
#include <cstring>

namespace
{
// Slots hold a float as its raw bits, so they are copied, not converted: 0x3F800000 is 1.0 and
// passes, 0x7FC00000 is NaN and fails.
bool IsFiniteBits(unsigned bits)
{
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return std::isfinite(value);
}

unsigned FloatBits(float value)
{
    unsigned bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

void Record(std::string& names, const char* field)
{
    if (!names.empty())
        names += ", ";
    names += field;
}
}  // namespace

// The order of this table is both the writing order and the order in which FirstFieldName
// searches.
BrkbSettingsWriter::BrkbSettingsWriter(const FPropList& settings)
    : m_Adjustments{
          {"rpExposureCompensation", BRKB_EXTENDED_EXPOSURE, "EXPOSURE", false, 0},
          {"rpContrast", BRKB_EXTENDED_CONTRAST, "CONTRAST", false, 0},
          {"rpShadow", BRKB_EXTENDED_SHADOW, "SHADOW", false, 0},
          {"rpHighlight", BRKB_EXTENDED_HIGHLIGHT, "HIGHLIGHT", false, 0},
          {"rpSaturation", BRKB_EXTENDED_SATURATION, "SATURATION", false, 0},
          {"rpSharpness", BRKB_EXTENDED_SHARPNESS, "SHARPNESS", false, 0},
          {"rpFillFlash", BRKB_EXTENDED_FILL_FLASH, "FILLFLASH", false, 0},
          {"rpChromaNoise", BRKB_EXTENDED_CHROMA_NOISE_REDUCTION, "CHROMANOISE", false, 0},
          {"rpLumaNoise", BRKB_EXTENDED_LUMA_NOISE_REDUCTION, "LUMANOISE", false, 0},
      }
{
    const FUnicodeStr none;
    m_usRotation = settings.GetStrPropValue("ROTATION", none, &m_bRotation);
    m_uiMarkBits = settings.GetIntPropValue("MARKBITS", 0, &m_bMarkBits);
    m_usWhiteBalance = settings.GetStrPropValue("WB_DESC", none, &m_bWhiteBalance);
    m_usColorMode = settings.GetStrPropValue("CM_DESC", none, &m_bColorMode);
    for (Adjustment& a : m_Adjustments)
        a.value = settings.GetFloatPropValue(a.key, 0.0, &a.found);
    m_usColorAdjust = settings.GetStrPropValue("rpColorAdjust", none, &m_bColorAdjust);
}

bool BrkbSettingsWriter::HasSettings() const
{
    bool any = m_bRotation || m_bMarkBits || m_bWhiteBalance || m_bColorMode || m_bColorAdjust;
    for (const Adjustment& a : m_Adjustments)
        any = any || a.found;
    return any;
}

std::string BrkbSettingsWriter::FirstFieldName() const
{
    if (m_bWhiteBalance)
        return "WHITE BALANCE";
    if (m_bColorMode)
        return "COLOR MODE";
    if (m_bMarkBits)
        return "MARKBITS";
    if (m_bRotation)
        return "ROTATION";
    for (const Adjustment& a : m_Adjustments)
        if (a.found)
            return a.field;
    return m_bColorAdjust ? "COLOR ADJ RED" : "";
}

// Rounding the number of turns up takes just enough of them: 450 gives (180 + 359) / 360 = 1 turn
// and ends at 90, while -90 gives (90 + 359) / 360 = 1 turn and ends at 270.
unsigned BrkbSettingsWriter::NormaliseRotation(int64_t degrees)
{
    if (degrees > 270)
        degrees -= (degrees - 270 + 359) / 360 * 360;
    if (degrees < 0)
        degrees += (-degrees + 359) / 360 * 360;
    return static_cast<unsigned>(degrees);
}

std::string BrkbSettingsWriter::Write(Target& target) const
{
    std::string refused;
    if (m_bWhiteBalance && !target.SetWhiteBalance(m_usWhiteBalance.GetASCIIString()))
        Record(refused, "WHITE BALANCE");
    if (m_bColorMode && !target.SetColorMode(m_usColorMode.GetASCIIString()))
        Record(refused, "COLOR MODE");
    // Both labels are tried before this check, so the result can name both; a refusal ends here
    // before mark bits, rotation or slots are touched.
    if (!refused.empty())
        return refused;

    if (m_bMarkBits)
        target.SetMarkBits(m_uiMarkBits);
    if (m_bRotation)
    {
        const unsigned short* text = m_usRotation.GetUnicodeString();
        // A sign makes the text an offset from the target's rotation: "+90" on 270 sums to 360 and
        // is stored as 0, whereas plain "90" stores 90 whatever was there.
        const bool relative = !m_usRotation.IsEmpty() && (text[0] == '+' || text[0] == '-');
        int64_t degrees = _wtol(text);
        if (relative)
            degrees += target.GetRotation();
        target.SetRotation(NormaliseRotation(degrees));
    }

    for (const Adjustment& a : m_Adjustments)
        if (a.found && !SetSlot(target, a.type, static_cast<float>(a.value)))
        {
            Record(refused, a.field);
            return refused;
        }

    if (m_bColorAdjust)
    {
        const FColorFloat gains = CCStringToRGBGains(m_usColorAdjust.GetASCIIString());
        const struct
        {
            BrkbExtendedDataType type;
            double gain;
            const char* field;
        } channels[] = {{BRKB_EXTENDED_COLOR_ADJUST_RED, gains.R, "COLOR ADJ RED"},
                        {BRKB_EXTENDED_COLOR_ADJUST_GREEN, gains.G, "COLOR ADJ GREEN"},
                        {BRKB_EXTENDED_COLOR_ADJUST_BLUE, gains.B, "COLOR ADJ BLUE"}};
        // The three gains come from one text but take separate slots, so a refusal of green leaves
        // the new red in place and blue untried.
        for (const auto& c : channels)
            if (!SetSlot(target, c.type, static_cast<float>(c.gain)))
            {
                Record(refused, c.field);
                return refused;
            }
    }
    return refused;
}

bool BrkbSettingsWriter::SetSlot(Target& target, BrkbExtendedDataType type, float value)
{
    const unsigned count = target.GetExtendedDataCount();
    if (count == 0)
        return false;
    int slot = -1;
    int firstFree = -1;
    for (unsigned s = 0; s < count; ++s)
    {
        const unsigned slotType = target.GetExtendedDataType(s);
        const bool finite = IsFiniteBits(target.GetExtendedData(s));
        if (slotType == type && finite && slot < 0)
        {
            slot = static_cast<int>(s);
            continue;
        }
        // A duplicate, or a slot of this type without a finite value, is freed and can then serve
        // as the first free slot. With contrast 1.0, exposure NaN and exposure 0.5 in slots 0 to
        // 2, setting exposure frees slot 1 and reuses slot 2.
        if (slotType == type)
        {
            if (!target.SetExtendedDataType(s, BRKB_EXTENDED_FREE))
                return false;
        }
        else if (slotType != BRKB_EXTENDED_FREE && finite)
            continue;
        // Reached only by slots that are free, just freed, or of another type with a non-finite
        // value; the lowest index wins.
        if (firstFree < 0)
            firstFree = static_cast<int>(s);
    }
    if (slot < 0)
    {
        if (firstFree < 0)
        {
            FDebugPrintf("BRKbLoader::priSetBRKbExtData: no free slots left!\n");
            return false;
        }
        slot = firstFree;
        FDebugPrintf("Setting slot %d to type %d\n", slot, int{type});
        if (!target.SetExtendedDataType(static_cast<unsigned>(slot), type))
            return false;
    }
    return target.SetExtendedData(static_cast<unsigned>(slot), FloatBits(value));
}
