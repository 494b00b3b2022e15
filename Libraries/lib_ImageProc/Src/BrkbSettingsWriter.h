// BrkbSettingsWriter: writes the development settings of a property list
// into the header of a K7R file, in a fixed order, and records the field
// names of what the header refused:
//   "WB_DESC" and "CM_DESC" (the labels; a refusal of either stops after both),
//   "MARKBITS", "ROTATION" (relative with a leading "+" or "-", brought into
//   0 to 270 by steps of 360), the adjustments one extended-data slot each
//   (the first refusal stops), and "rpColorAdjust" as the three colour gains.
#pragma once

#include "FBrkbImageReader.h"
#include "FUnicodeStr.h"

#include <cstdint>
#include <string>

class FPropList;

class BrkbSettingsWriter
{
public:
    // What the settings are written into: the file's header through the raw
    // writer, or a model of a header that cannot be written.
    class Target
    {
    public:
        virtual ~Target() = default;
        virtual bool SetWhiteBalance(const char* label) = 0;
        virtual bool SetColorMode(const char* label) = 0;
        virtual void SetMarkBits(unsigned bits) = 0;
        virtual unsigned GetRotation() = 0;
        virtual void SetRotation(unsigned degrees) = 0;
        virtual unsigned GetExtendedDataCount() = 0;
        virtual unsigned GetExtendedDataType(unsigned slot) = 0;
        virtual unsigned GetExtendedData(unsigned slot) = 0;
        virtual bool SetExtendedDataType(unsigned slot, BrkbExtendedDataType type) = 0;
        virtual bool SetExtendedData(unsigned slot, unsigned bits) = 0;
    };

    // Reads the settings that the list holds.
    explicit BrkbSettingsWriter(const FPropList& settings);

    bool HasSettings() const;
    // Writes them in order; the field names that were refused, joined by
    // ", " (empty when everything was written).
    std::string Write(Target& target) const;
    // The field name of the first setting found, in writing order.
    std::string FirstFieldName() const;

    // Stores `value` in the slot of `type`: the first slot holding the type
    // with a finite value; later slots of the type are freed; without such a
    // slot the first free one takes the type (a slot whose value is not a
    // finite number counts as free). False when the header has no slots or
    // none is free.
    static bool SetSlot(Target& target, BrkbExtendedDataType type, float value);
    // `degrees` brought into 0 to 270 by adding or taking multiples of 360.
    static unsigned NormaliseRotation(int64_t degrees);

private:
    struct Adjustment
    {
        const char* key;
        BrkbExtendedDataType type;
        const char* field;
        bool found;
        double value;
    };
    static constexpr int kAdjustments = 9;

    bool m_bWhiteBalance = false, m_bColorMode = false, m_bMarkBits = false, m_bRotation = false,
         m_bColorAdjust = false;
    FUnicodeStr m_usWhiteBalance, m_usColorMode, m_usRotation, m_usColorAdjust;
    unsigned m_uiMarkBits = 0;
    Adjustment m_Adjustments[kAdjustments];
};
