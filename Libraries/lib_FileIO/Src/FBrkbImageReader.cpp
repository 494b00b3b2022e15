/*
 * Gives access to the images, cam files, properties and header fields of one file, which the
 * constructor opens and m_pImpl holds. For an image or cam file the section header is read first;
 * its format or type then selects the decoding path. Section reads share the file handle and its
 * position, so the order of header and data reads matters. The public GetImage and GetCamFile
 * overloads differ only in their progress and cancel pointers and meet in priGetImage and
 * priGetCamFile, which turn codec and pixmap exceptions into the reader's own.
 */
#include "FBrkbImageReader.h"

#include <algorithm>

#include "BrkbFormat.h"
#include "BrkbProgress.h"
#include "BrkbScramble.h"
#include "FBrkbImageReaderImpl.h"
#include "FIFile.h"
#include "HuffmanM4.h"

namespace
{
// Decoding leans on parts that have exception classes of their own: the
// Huffman codec refuses a code table, a pixel conversion a layout. Caused by
// the file's content, they reach the caller as the reader's exception, with
// the original message, so that a malformed file always ends in
// FExceptionBrkbReader. The reader's own exceptions and those of the file
// handle pass unchanged.
template <class Read>
auto WithReaderExceptions(Read&& read) -> decltype(read())
{
    try
    {
        return read();
    }
    catch (const FExceptionHuffman& e)
    {
        throw FExceptionBrkbReader(e.Why());
    }
    catch (const FExceptionPixmap& e)
    {
        throw FExceptionBrkbReader(e.Why());
    }
}
} // namespace

// Opening happens here, so a constructed reader already has its file. If Open throws, the
// destructor will not run and the implementation must be deleted by hand.
FBrkbImageReader::FBrkbImageReader(const unsigned short* url) : m_pImpl(new FBrkbImageReaderImpl)
{
    try
    {
        m_pImpl->Open(url);
    }
    catch (...)
    {
        delete m_pImpl; // closes the file
        throw;
    }
}

FBrkbImageReader::~FBrkbImageReader()
{
    delete m_pImpl;
}

// Images are stored under two section types, and both count.
unsigned FBrkbImageReader::CountImageSections()
{
    return m_pImpl->CountSections(kBrkbSectionImage) + m_pImpl->CountSections(kBrkbSectionImage2);
}

unsigned FBrkbImageReader::CountCamFileSections()
{
    return m_pImpl->CountSections(kBrkbSectionCamfile);
}

// Reports the decoded size, not the stored one: with a column factor of 2, a header of 1000
// columns gives a width of 2000. priGetImage applies the same factors, so a pixmap made from these
// values passes its checks.
void FBrkbImageReader::GetImageDimensions(unsigned n, FSize& size, FPixmap::Type& type, BrkbImageType& imageType)
{
    BRKbImageHeader3 header;
    unsigned dataSize = 0;
    m_pImpl->ReadImageHeader(n, header, dataSize);
    m_pImpl->RefuseEmptyImage(header);
    const BrkbPixelFormatInfo info = BrkbGetPixelFormatInfo(header.m_iPixelFormat);
    size.m_h = static_cast<int>(header.m_iColumns) * info.columnFactor;
    size.m_v = static_cast<int>(header.m_iRows) * info.rowFactor;
    type = info.type;
    imageType = header.m_iImageType;
}

// Does not call RefuseEmptyImage, so the format can be read even where GetImageDimensions refuses
// the image.
int FBrkbImageReader::GetImagePixelFormat(unsigned n)
{
    BRKbImageHeader3 header;
    unsigned dataSize = 0;
    m_pImpl->ReadImageHeader(n, header, dataSize);
    return static_cast<int>(header.m_iPixelFormat);
}

bool FBrkbImageReader::priGetImage(unsigned n, FPixmap& pixmap, const BrkbProgressPtr& progress,
                                   const BrkbCancelPtr& cancel)
{
    return WithReaderExceptions([&] {
        BRKbImageHeader3 header;
        unsigned dataSize = 0;
        m_pImpl->ReadImageHeader(n, header, dataSize);
        m_pImpl->RefuseEmptyImage(header);
        // The pixmap must hold the decoded size, which is twice the header's
        // columns or rows for the layouts that spread one stored sample over two.
        const BrkbPixelFormatInfo info = BrkbGetPixelFormatInfo(header.m_iPixelFormat);
        // A larger pixmap is accepted, a smaller one in either direction is not; this has to be
        // settled before a decoder writes into it.
        if (pixmap.GetCols() < static_cast<int>(header.m_iColumns) * info.columnFactor ||
            pixmap.GetRows() < static_cast<int>(header.m_iRows) * info.rowFactor)
            throw FExceptionBrkbReader("GetImage() : pixmap too small to receive image");
        if (pixmap.GetPixelType() != info.type)
            throw FExceptionBrkbReader("GetImage() : pixmap has incompatible pixel type");

        // The two compressed formats are picked before the row size is looked at, so that field
        // plays no part in choosing their decoder. For the remaining formats a nonzero row size
        // means lines of fixed length, and zero means lines of varying length.
        if (header.m_iPixelFormat == BRKB_PIXEL_JPEG)
            return m_pImpl->ReadImageJPEGData(pixmap, header, dataSize, progress, cancel);
        if (header.m_iPixelFormat == BRKB_PIXEL_HUFFMAN_M4)
            return m_pImpl->ReadImageHuffmanM4Data(pixmap, header, dataSize, progress, cancel);
        if (header.m_iRowSize != 0)
            return m_pImpl->ReadImageFixedLineLength(pixmap, header, dataSize, progress, cancel);
        return m_pImpl->ReadImageVariableLineLength(pixmap, header, dataSize, progress, cancel);
    });
}

// Reports the size and type of the data as priGetCamFile delivers it, so a buffer of this size
// takes the whole cam file. Both the Huffman and the encrypted form are therefore reported as
// plain BRKB_CAMFILE_CAMB.
void FBrkbImageReader::GetCamFileInfo(unsigned n, unsigned& size, BrkbCamFileType& type)
{
    BRKbCamfileHeader3 header;
    unsigned dataSize = 0;
    m_pImpl->ReadCamfileSectionHeader(m_pImpl->GetEntry(m_pImpl->FindSection(kBrkbSectionCamfile, n)), header,
                                      dataSize);
    switch (header.m_iCamfileType)
    {
    case BRKB_CAMFILE_CAMB_HUFFMAN_M4:
        if (dataSize < kM4CamfileHeaderBytes)
            throw FExceptionBrkbReader("Cam file block is shorter than its M4 header.");
        size = M4GetHuffmanCamfileSize(m_pImpl->m_pFile);
        type = BRKB_CAMFILE_CAMB;
        break;
    case BRKB_CAMFILE_CAMB_ENCRYPTED:
        // The sizes are unsigned: without this check a block shorter than the header would wrap to
        // a size near 2^32.
        if (dataSize < kBrkbScrambledHeader)
            throw FExceptionBrkbReader("Cam file block is shorter than its encrypted CAMb header.");
        size = dataSize - kBrkbScrambledHeader;
        type = BRKB_CAMFILE_CAMB;
        break;
    default:
        size = dataSize;
        type = static_cast<BrkbCamFileType>(header.m_iCamfileType);
        break;
    }
}

// Returns the number of bytes delivered. A cancelled read returns 0, as does one with nothing to
// deliver, so 0 alone does not tell the two apart.
unsigned FBrkbImageReader::priGetCamFile(unsigned n, void* buffer, unsigned bufferSize,
                                         const BrkbProgressPtr& progress, const BrkbCancelPtr& cancel)
{
    return WithReaderExceptions([&]() -> unsigned {
        BRKbCamfileHeader3 header;
        unsigned dataSize = 0;
        m_pImpl->ReadCamfileSectionHeader(m_pImpl->GetEntry(m_pImpl->FindSection(kBrkbSectionCamfile, n)), header,
                                          dataSize);
        FIFile* const file = m_pImpl->m_pFile;

        if (header.m_iCamfileType == BRKB_CAMFILE_CAMB_HUFFMAN_M4)
        {
            if (dataSize < kM4CamfileHeaderBytes)
                throw FExceptionBrkbReader("Cam file block is shorter than its M4 header.");
            const unsigned decodedSize = M4GetHuffmanCamfileSize(file);
            if (!M4ReadHuffmanCamfileData(static_cast<unsigned short*>(buffer), bufferSize, header, progress, cancel,
                                          file))
                return 0;
            // The decoded size can exceed the caller's buffer, and the result must not claim more
            // than the buffer holds.
            return std::min(bufferSize, decodedSize);
        }

        const bool scrambled = header.m_iCamfileType == BRKB_CAMFILE_CAMB_ENCRYPTED;
        unsigned count = dataSize;
        uint32_t keyState = 0;
        if (scrambled)
        {
            if (dataSize < kBrkbScrambledHeader)
                throw FExceptionBrkbReader("Cam file block is shorter than its encrypted CAMb header.");
            BRKbCamfileEncHdr encrypted;
            // Reading this header supplies the seed and also moves the file on to the scrambled
            // bytes, which the loop below reads without seeking.
            m_pImpl->ReadEncryptedCAMbHeader(encrypted);
            keyState = encrypted.m_iSeed;
            // The header belongs to the block but not to the cam file, so it is not counted as
            // data; the check above keeps this from wrapping.
            count -= kBrkbScrambledHeader;
        }

        // Read in pieces straight into the caller's buffer, unscrambled in place.
        const unsigned deliver = std::min(count, bufferSize);
        unsigned char* const out = static_cast<unsigned char*>(buffer);
        unsigned done = 0;
        while (done < deliver)
        {
            const unsigned piece = std::min(deliver - done, kBrkbCamfilePieceBytes);
            file->Read(out + done, piece);
            if (scrambled)
                BrkbScrambleBytes(keyState, out + done, piece);
            done += piece;
            // The fraction done so far: 25 of 100 bytes gives 1 - 75/100 = 0.25, and the last
            // piece gives exactly 1.
            if (progress != nullptr)
                *progress = 1.0 - static_cast<double>(deliver - done) / deliver;
            // Looked at after each piece, the last one included, so a late cancel still returns 0
            // although the buffer has already been written to.
            if (cancel != nullptr && *cancel)
                return 0;
        }
        return deliver;
    });
}

void FBrkbImageReader::GetProperties(FPropList* list)
{
    // The directory has to be read before its entries are walked. Every properties section then
    // goes into the same list, in directory order.
    m_pImpl->ReadDirectory(0);
    const auto& entries = m_pImpl->m_Directory.m_Vector;
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].m_iSectionType == kBrkbSectionProperties)
            m_pImpl->ReadProperties(entries[i], list);
}

// Hands out the header's own bytes, not a copy; they must not be used after the reader is gone.
const unsigned char* FBrkbImageReader::GetUniqueID()
{
    return m_pImpl->m_Header.m_aUniqueID;
}

FSize FBrkbImageReader::GetExpectedImageSize()
{
    return FSize{static_cast<int>(m_pImpl->m_Header.m_iColumns), static_cast<int>(m_pImpl->m_Header.m_iRows)};
}

unsigned FBrkbImageReader::GetMarkBits()
{
    return m_pImpl->m_Header.m_iMarkBits;
}

unsigned FBrkbImageReader::GetRotation()
{
    return m_pImpl->m_Header.m_iRotation;
}

// Null for files of version 2.0 or lower, so callers must test the result. The text belongs to the
// reader.
const char* FBrkbImageReader::GetWhiteBalance()
{
    return m_pImpl->m_Header.m_iVersion > kBrkbVersion2_0 ? m_pImpl->m_Header.m_szWhiteBalance : nullptr;
}

const char* FBrkbImageReader::GetColorMode()
{
    const uint32_t version = m_pImpl->m_Header.m_iVersion;
    // Version 1.0 is ruled out by a test of its own, so it gives null however its number compares
    // with that of 2.3.
    return version >= kBrkbVersion2_3 && version != kBrkbVersion1_0 ? m_pImpl->m_Header.m_szColorMode : nullptr;
}

// Serves as the bound for the two slot getters below: in files up to version 2.0 it is 0, so they
// return 0 for every slot.
unsigned FBrkbImageReader::GetExtendedDataCount()
{
    return m_pImpl->m_Header.m_iVersion > kBrkbVersion2_0 ? kBrkbExtendedSlots : 0;
}

unsigned FBrkbImageReader::GetExtendedDataType(unsigned slot)
{
    return slot < GetExtendedDataCount() ? m_pImpl->m_Header.m_aExtendedTypes[slot] : 0;
}

unsigned FBrkbImageReader::GetExtendedData(unsigned slot)
{
    return slot < GetExtendedDataCount() ? m_pImpl->m_Header.m_aExtendedData[slot] : 0;
}

bool FBrkbImageReader::GetImage(unsigned n, FPixmap& pixmap, double* progress, bool* cancel)
{
    return priGetImage(n, pixmap, progress, cancel);
}

// With the atomic variants another thread can follow the progress or cancel without a data race,
// which the plain pointers do not allow.
bool FBrkbImageReader::GetImage(unsigned n, FPixmap& pixmap, std::atomic<double>* progress,
                                const std::atomic<bool>* cancel)
{
    return priGetImage(n, pixmap, progress, cancel);
}

unsigned FBrkbImageReader::GetCamFile(unsigned n, void* buffer, unsigned bufferSize, double* progress, bool* cancel)
{
    return priGetCamFile(n, buffer, bufferSize, progress, cancel);
}

unsigned FBrkbImageReader::GetCamFile(unsigned n, void* buffer, unsigned bufferSize, std::atomic<double>* progress,
                                      const std::atomic<bool>* cancel)
{
    return priGetCamFile(n, buffer, bufferSize, progress, cancel);
}
