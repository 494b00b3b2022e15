// BrkbWriterTarget: the settings sequence writing through the raw writer's
// in-place update of a file's header.
#pragma once

#include "BrkbSettingsWriter.h"
#include "FBrkbImageWriter.h"

// Passes each call straight to the raw writer and hands its result back unchanged, so a false from
// the writer is what BrkbSettingsWriter::Write records as a refused field. SetMarkBits and
// SetRotation return nothing and so cannot report a refusal. The adapter keeps no copy of the
// header values: GetRotation and the slot getters ask the writer again on each call.
class BrkbWriterTarget : public BrkbSettingsWriter::Target
{
public:
    explicit BrkbWriterTarget(FBrkbImageWriter& writer) : m_Writer(writer) {}

    bool SetWhiteBalance(const char* label) override { return m_Writer.SetWhiteBalance(label); }
    bool SetColorMode(const char* label) override { return m_Writer.SetColorMode(label); }
    void SetMarkBits(unsigned bits) override { m_Writer.SetMarkBits(bits); }
    unsigned GetRotation() override { return m_Writer.GetRotation(); }
    void SetRotation(unsigned degrees) override { m_Writer.SetRotation(degrees); }
    unsigned GetExtendedDataCount() override { return m_Writer.GetExtendedDataCount(); }
    unsigned GetExtendedDataType(unsigned slot) override { return m_Writer.GetExtendedDataType(slot); }
    unsigned GetExtendedData(unsigned slot) override { return m_Writer.GetExtendedData(slot); }
    bool SetExtendedDataType(unsigned slot, BrkbExtendedDataType type) override
    {
        return m_Writer.SetExtendedDataType(slot, type);
    }
    bool SetExtendedData(unsigned slot, unsigned bits) override { return m_Writer.SetExtendedData(slot, bits); }

private:
    // Held by reference and not owned, so the writer must outlive this object.
    FBrkbImageWriter& m_Writer;
};
