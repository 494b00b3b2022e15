// FBrkbImageWriterImpl: the private state of FBrkbImageWriter (open file,
// header, directory entries appended so far, mode) and the writing itself.
#pragma once

#include <cstdint>
#include <vector>

#include "BrkbFormat.h"
#include "ColorTypes.h"
#include "FPixmap.h"

class FIFile;
class FPropList;

class FBrkbImageWriterImpl
{
public:
    FBrkbImageWriterImpl() = default;
    // Closes the file (without completing it).
    ~FBrkbImageWriterImpl();
    FBrkbImageWriterImpl(const FBrkbImageWriterImpl&) = delete;
    FBrkbImageWriterImpl& operator=(const FBrkbImageWriterImpl&) = delete;

    void Open(const unsigned short* url, const FSize& size, bool update);
    void Finish();
    bool IsFinished() const { return m_bFinished; }

    unsigned GetExtendedDataCount() const;
    bool HasLabels() const;
    // Writes `size` bytes at `offset` of the header and returns to the
    // position the file had, also when the write fails.
    void Patch(uint32_t offset, const void* bytes, size_t size);
    void PatchU32(uint32_t offset, uint32_t value);
    // Writes the label and its terminating zero at `offset`.
    void PatchLabel(uint32_t offset, const char* label, size_t length, char (&field)[kBrkbLabelBytes + 1]);

    void WriteImage(const FPixmap& pixmap, BrkbImageType type);
    void WriteImage(const void* data, unsigned size, const FSize& dims, unsigned rowSize, BrkbImageType type,
                    int pixelFormat);
    void WriteCamFile(const void* data, unsigned size, BrkbCamFileType type);
    void WriteProperties(const FPropList* list);

    // Appends a directory entry for a section of `type` that starts at the
    // current position; the entry before it ends there.
    void NewDirectory(uint32_t type);
    // The stored pixel format and pixel type of a pixmap type;
    // FExceptionUnknownPixelType for a type that has none.
    static uint32_t MapToBrkbPixmapType(FPixmap::Type type, FPixmap::Type& storedType);

    FIFile* m_pFile = nullptr;
    // The header; its version word selects the layout of the patched fields.
    BRKbFileHeader3 m_Header;
    const BrkbFileHeaderLayout* m_pLayout = &kBrkbHeaderLayout264;
    std::vector<MyBRKbDirEntry3> m_Entries;
    bool m_bUpdate = false;
    bool m_bFinished = false;

private:
    void WriteNewHeader(const unsigned short* url, const FSize& size);
    void ReadHeaderForUpdate(const char* name);
    // Refuses a section in update mode or after Finish(), and one of
    // `bytes` that would take the file past the reach of 32-bit offsets.
    void BeginSection(uint64_t bytes);
};
