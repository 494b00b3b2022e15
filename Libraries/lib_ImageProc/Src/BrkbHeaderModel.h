// BrkbHeaderModel: the header of a K7R file that the raw writer refuses to
// update (major version 2 other than 2.2 and 2.3, or "1.0"), as the settings
// sequence would see it: it accepts and refuses by the file's version as
// the writer's setters do, and keeps every change in memory only, so that
// the names of the settings such a file refuses can be told without
// writing a byte into a header of unknown layout.
#pragma once

#include "BrkbSettingsWriter.h"

#include <cstdint>

class BrkbHeaderModel : public BrkbSettingsWriter::Target
{
public:
    // The version word and the current header values of the open file.
    BrkbHeaderModel(uint32_t version, FBrkbImageReader& reader);

    bool SetWhiteBalance(const char* label) override;
    bool SetColorMode(const char* label) override;
    void SetMarkBits(unsigned bits) override;
    unsigned GetRotation() override;
    void SetRotation(unsigned degrees) override;
    unsigned GetExtendedDataCount() override;
    unsigned GetExtendedDataType(unsigned slot) override;
    unsigned GetExtendedData(unsigned slot) override;
    bool SetExtendedDataType(unsigned slot, BrkbExtendedDataType type) override;
    bool SetExtendedData(unsigned slot, unsigned bits) override;

    // Whether the raw writer updates files of this version word.
    static bool IsWritableVersion(uint32_t version);
    // Whether a file of this version word is one the model stands for.
    static bool IsModelledVersion(uint32_t version);

private:
    bool HasSlots() const;

    uint32_t m_uiVersion;
    unsigned m_uiRotation;
    unsigned m_Types[32] = {};
    unsigned m_Values[32] = {};
};
