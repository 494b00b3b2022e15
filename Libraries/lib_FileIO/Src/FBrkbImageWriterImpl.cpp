/*
 * Writes a BRKb file from scratch, or opens an existing one so that its header fields can be
 * patched in place. In a new file the header goes out first, sections are appended after it, and
 * Finish adds the directory and a four-byte trailer. A section writer calls BeginSection to check
 * mode and size, then NewDirectory to note the start, and then writes its bytes. m_Entries and the
 * file position tie these steps together, so nothing else may move the position in between. Open
 * must come first, since the writing steps use m_pFile without testing it.
 */
#include "FBrkbImageWriterImpl.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include "BrkbScramble.h"
#include "FBrkbImageReader.h"
#include "FBrkbImageWriter.h"
#include "FFileSpace.h"
#include "FIFile.h"
#include "FPixmapConvertLineShiftBits.h"
#include "FPropList.h"
#include "FPropPair.h"
#include "FUnicodeStr.h"

namespace
{
// Every section and directory of a new file carries version 2.0.
constexpr uint32_t kSectionVersion = kBrkbVersion2_0;
constexpr uint32_t kScrambledVersion = 0x00010000;
// The directory's offsets, lengths and the trailer are 32-bit.
constexpr uint64_t kLargestFile = uint64_t(1) << 32;

using ByteRun = std::vector<unsigned char>;

// Appends little-endian words to a run of bytes that is written with one call.
void Put32(ByteRun& run, std::initializer_list<uint32_t> words)
{
    for (uint32_t v : words)
    {
        unsigned char b[4];
        BrkbPutU32(b, v);
        run.insert(run.end(), b, b + 4);
    }
}

void Put16(ByteRun& run, uint16_t v)
{
    unsigned char b[2];
    BrkbPutU16(b, v);
    run.insert(run.end(), b, b + 2);
}

void WriteRun(FIFile* file, const ByteRun& run)
{
    file->Write(run.data(), run.size());
}

// --- rows of the pixel classes that are stored in another class ----------

// 48BGR to 48RGB, 24BGR to 24RGB.
template <class Src, class Dst>
void SwapToRGB(const Src* in, Dst* out, int cols)
{
    // Members are read by name but written by position, so Dst has to declare its members in the
    // order R, G, B.
    for (int i = 0; i < cols; ++i)
        out[i] = {in[i].R, in[i].G, in[i].B};
}

// 30BGRL: bits 31-24, 23-16, 15-8 the high bytes of B, G, R; 7-5 R[7:5],
// 4-2 G[7:5], 1-0 B[7:6]. Spread to 16 bits, then packed as 30RGB.
void BGRLTo30RGB(const FPixelClass30BGRL* in, FPixelClass30RGB* out, int cols)
{
    FPixelClass48RGB wide;
    for (int i = 0; i < cols; ++i)
    {
        const uint32_t w = in[i].W;
        // The low bits go directly under the high byte: a high byte 0x80 with low bits 5 gives
        // 0x8000 | 0xA0 = 0x80A0. Blue has only two low bits and so shifts by 6: 0x80 with 3 gives
        // 0x80C0.
        wide.R = static_cast<uint16_t>(((w >> 8) & 0xFF) << 8 | ((w >> 5) & 7) << 5);
        wide.G = static_cast<uint16_t>(((w >> 16) & 0xFF) << 8 | ((w >> 2) & 7) << 5);
        wide.B = static_cast<uint16_t>((w >> 24) << 8 | (w & 3) << 6);
        FPixmapConvertLineShiftBits(1, &wide, out + i);
    }
}

void RGBLTo30RGB(const FPixelClass30RGBL* in, FPixelClass30RGB* out, int cols)
{
    FPixelClass48RGB wide;
    for (int i = 0; i < cols; ++i)
    {
        // The 48RGB pixel is the common middle form, so both 30-bit sources reach 30RGB through
        // the same final conversion.
        FPixmapConvertLineShiftBits(1, in + i, &wide);
        FPixmapConvertLineShiftBits(1, &wide, out + i);
    }
}

// Fills `row` (zeroed, row-size bytes) with the stored form of pixmap row r.
void StoreRow(const FPixmap& pixmap, int r, FPixmap::Type storedType, unsigned char* row)
{
    const unsigned char* in = pixmap.GetRow(r);
    const int cols = pixmap.GetCols();
    const FPixmap::Type type = pixmap.GetPixelType();
    // The size choice below treats whatever is neither 48RGB nor 24RGB as 30RGB, which holds
    // because MapToBrkbPixmapType yields just these three stored types.
    if (type == storedType)
    {
        // Only the pixels: the pixmap's own padding may hold anything.
        const size_t pixelBytes = storedType == FPixelClass48RGB::Type()   ? sizeof(FPixelClass48RGB)
                                  : storedType == FPixelClass24RGB::Type() ? sizeof(FPixelClass24RGB)
                                                                           : sizeof(FPixelClass30RGB);
        std::memcpy(row, in, pixelBytes * static_cast<size_t>(cols));
        return;
    }
    // These cases mirror MapToBrkbPixmapType: a source type added there that differs from its
    // stored type needs a conversion here too, or the image fails after its section header has
    // been written.
    switch (type)
    {
    case FPixelClass48BGR::Type():
        SwapToRGB(reinterpret_cast<const FPixelClass48BGR*>(in), reinterpret_cast<FPixelClass48RGB*>(row), cols);
        break;
    case FPixelClass24BGR::Type():
        SwapToRGB(reinterpret_cast<const FPixelClass24BGR*>(in), reinterpret_cast<FPixelClass24RGB*>(row), cols);
        break;
    case FPixelClass30RGBL::Type():
        RGBLTo30RGB(reinterpret_cast<const FPixelClass30RGBL*>(in), reinterpret_cast<FPixelClass30RGB*>(row), cols);
        break;
    case FPixelClass30BGRL::Type():
        BGRLTo30RGB(reinterpret_cast<const FPixelClass30BGRL*>(in), reinterpret_cast<FPixelClass30RGB*>(row), cols);
        break;
    default:
        throw FExceptionUnknownPixelType("BrkbImageWriter: Cannot convert source to dest pixel type.");
    }
}
} // namespace

FBrkbImageWriterImpl::~FBrkbImageWriterImpl()
{
    if (m_pFile != nullptr)
        m_pFile->Close();
}

void FBrkbImageWriterImpl::Open(const unsigned short* url, const FSize& size, bool update)
{
    const FUnicodeStr name(url);
    m_bUpdate = update;
    // Patching needs to read the header first: read and write, contents kept.
    m_pFile = FFileSpace::CreateFileHandle(
        url, update ? FIFile::kOpenRead | FIFile::kOpenWrite | FIFile::kOpenAppend : FIFile::kOpenWrite);
    if (m_pFile == nullptr)
        throw FExceptionBrkbWriter("Error openning file for write.");
    // The ASCII name serves only the exceptions of the update path, while a new file needs the
    // UTF-16 name for its identifier.
    if (update)
        ReadHeaderForUpdate(name.GetASCIIString());
    else
        WriteNewHeader(name.GetUnicodeString(), size);
}

void FBrkbImageWriterImpl::WriteNewHeader(const unsigned short* url, const FSize& size)
{
    BRKbFileHeader3& h = m_Header;
    h.m_iSignature = kBrkbFileSignature;
    h.m_iVersion = kBrkbVersion2_3;
    h.m_iHeaderLength = kBrkbHeaderLayout264.size;
    h.m_iColumns = static_cast<uint32_t>(size.m_h);
    h.m_iRows = static_cast<uint32_t>(size.m_v);
    m_pLayout = &kBrkbHeaderLayout264;

    // Unique identifier: the URL's last eight UTF-16 code units (zeros in
    // front of a shorter URL) as four little-endian words, each plus the
    // time in seconds since 1970, modulo 2^32.
    size_t length = 0;
    while (url[length] != 0)
        ++length;
    unsigned short units[8] = {};
    // Copies backwards from the end so that short names stay right-aligned. For "ab", units[6] is
    // 0x61 and units[7] is 0x62, so the last word is 0x00620061 plus the time and the first three
    // words are just the time.
    for (size_t i = 0; i < 8 && i < length; ++i)
        units[7 - i] = url[length - 1 - i];
    const uint32_t now = static_cast<uint32_t>(time(nullptr));
    for (unsigned w = 0; w < 4; ++w)
    {
        const uint32_t word = (static_cast<uint32_t>(units[2 * w]) | static_cast<uint32_t>(units[2 * w + 1]) << 16) + now;
        BrkbPutU32(h.m_aUniqueID + 4 * w, word);
    }

    const BrkbFileHeaderLayout& l = kBrkbHeaderLayout264;
    // Fields not set below, such as the labels, rotation and extended data, go out as zeros and
    // can be filled in later through Patch.
    unsigned char bytes[kBrkbHeaderLayout264.size] = {};
    BrkbPutU32(bytes, h.m_iSignature);
    BrkbPutU32(bytes + 4, h.m_iVersion);
    std::memcpy(bytes + l.uniqueID, h.m_aUniqueID, kBrkbUniqueIDBytes);
    BrkbPutU32(bytes + l.columns, h.m_iColumns);
    BrkbPutU32(bytes + l.rows, h.m_iRows);
    m_pFile->Write(bytes, sizeof bytes);
}

void FBrkbImageWriterImpl::ReadHeaderForUpdate(const char* name)
{
    unsigned char bytes[kBrkbHeaderLayout264.size] = {};
    m_pFile->Seek(0);
    // Reads up to 8 bytes so that a short file is sorted by its content: under 4 bytes it is not a
    // BRKb, while 4 to 7 bytes with the right signature leave the version at 0 and count as
    // incompatible.
    const uint64_t got = m_pFile->ReadUpTo(bytes, 8);
    if (got < 4 || BrkbGetU32(bytes) != kBrkbFileSignature)
        throw FExceptionNotABrkb(name);
    const uint32_t version = got == 8 ? BrkbGetU32(bytes + 4) : 0;
    // Only the layouts whose patched fields are known.
    if (version != kBrkbVersion2_2 && version != kBrkbVersion2_3)
        throw FExceptionBrkbIncompatible(name);
    const BrkbFileHeaderLayout& l = BrkbHeaderLayoutFor(version);
    m_pLayout = &l;
    // The probe has consumed the first bytes, and the layout's offsets count from the start of the
    // file, so the whole header is read again from 0. The buffer is sized for the 2.3 layout;
    // another layout accepted here must fit in it.
    m_pFile->Seek(0);
    m_pFile->Read(bytes, l.size);

    BRKbFileHeader3& h = m_Header;
    h.m_iSignature = kBrkbFileSignature;
    h.m_iVersion = version;
    h.m_iHeaderLength = l.size;
    std::memcpy(h.m_aUniqueID, bytes + l.uniqueID, kBrkbUniqueIDBytes);
    h.m_iMarkBits = BrkbGetU32(bytes + l.markBits);
    h.m_iColumns = BrkbGetU32(bytes + l.columns);
    h.m_iRows = BrkbGetU32(bytes + l.rows);
    h.m_iRotation = BrkbGetU32(bytes + l.rotation);
    std::memcpy(h.m_szWhiteBalance, bytes + l.whiteBalance, kBrkbLabelBytes);
    // A negative offset marks a layout without this field; the member then keeps the value it had.
    if (l.colorMode >= 0)
        std::memcpy(h.m_szColorMode, bytes + l.colorMode, kBrkbLabelBytes);
    std::memcpy(h.m_aExtendedTypes, bytes + l.extendedTypes, kBrkbExtendedSlots);
    for (unsigned i = 0; i < kBrkbExtendedSlots; ++i)
        h.m_aExtendedData[i] = BrkbGetU32(bytes + l.extendedValues + 4 * i);
}

void FBrkbImageWriterImpl::Finish()
{
    // A second call must not append another directory.
    if (m_bFinished)
        return;
    // An updated file keeps the directory it already has, and a new file without sections gets
    // none and consists of the header alone.
    if (!m_bUpdate && !m_Entries.empty())
    {
        const uint64_t position = m_pFile->Tell();
        // No later section closes the last entry, so its end is taken from the current position.
        // With sections at 300 and 500 and the position at 900, the lengths are 200 and 400, and
        // the directory starts at 900.
        m_Entries.back().m_iSectionLength = static_cast<uint32_t>(position - m_Entries.back().m_iOffset);
        ByteRun run;
        Put32(run, {kBrkbDirectorySignature, kSectionVersion, static_cast<uint32_t>(m_Entries.size())});
        for (const MyBRKbDirEntry3& e : m_Entries)
            Put32(run, {static_cast<uint32_t>(e.m_iOffset), e.m_iSectionLength, e.m_iSectionType});
        // The trailer holds the directory's own start, so the directory can be found from the last
        // four bytes of the file.
        Put32(run, {static_cast<uint32_t>(position)});
        WriteRun(m_pFile, run);
    }
    m_pFile->Flush();
    m_bFinished = true;
}

unsigned FBrkbImageWriterImpl::GetExtendedDataCount() const
{
    // The slots are tied to the same version test as the labels; a 2.0 header has neither.
    return HasLabels() ? kBrkbExtendedSlots : 0;
}

bool FBrkbImageWriterImpl::HasLabels() const
{
    return m_Header.m_iVersion > kBrkbVersion2_0;
}

void FBrkbImageWriterImpl::Patch(uint32_t offset, const void* bytes, size_t size)
{
    // Header fields may be patched between two sections of a new file. Appending relies on the
    // position, so it is saved here and restored on success and on failure.
    const uint64_t position = m_pFile->Tell();
    try
    {
        m_pFile->Seek(offset);
        m_pFile->Write(bytes, size);
    }
    catch (...)
    {
        try
        {
            m_pFile->Seek(position);
        }
        catch (...)
        {
            // The write's failure is the one reported.
        }
        throw;
    }
    m_pFile->Seek(position);
}

void FBrkbImageWriterImpl::PatchU32(uint32_t offset, uint32_t value)
{
    unsigned char bytes[4];
    BrkbPutU32(bytes, value);
    Patch(offset, bytes, sizeof bytes);
}

void FBrkbImageWriterImpl::PatchLabel(uint32_t offset, const char* label, size_t length,
                                      char (&field)[kBrkbLabelBytes + 1])
{
    // The extra byte is the terminating zero, so label[length] must be zero and length may not
    // exceed kBrkbLabelBytes. Bytes of a longer old label behind that zero stay in the file, while
    // the copy in memory is cleared whole. Writing first leaves the field unchanged when the write
    // throws.
    Patch(offset, label, length + 1);
    std::memset(field, 0, sizeof field);
    std::memcpy(field, label, length);
}

void FBrkbImageWriterImpl::BeginSection(uint64_t bytes)
{
    // Both refusals come before m_Entries or the file is touched, so a refused section leaves the
    // file as it was and Finish can still complete it.
    if (m_bUpdate)
        throw FExceptionBrkbWriter("BrkbImageWriter: sections can only be appended to a new file.");
    if (m_bFinished)
        throw FExceptionBrkbWriter("BrkbImageWriter: the file is already complete.");
    // The section, then the directory with one more entry and the trailer.
    const uint64_t end = m_pFile->Tell() + bytes + kBrkbDirectoryHead2 +
                         kBrkbDirectoryEntry2 * (m_Entries.size() + 1) + 4;
    // Exactly 2^32 bytes still pass, because the last byte then lies at offset 2^32 - 1. This
    // check is also what makes the later casts of offsets and lengths to 32 bits lossless.
    if (end > kLargestFile)
        throw FExceptionBrkbWriter("BrkbImageWriter: the file would pass 4 GiB.");
}

void FBrkbImageWriterImpl::NewDirectory(uint32_t type)
{
    // Has to run before the section's first byte is written, because the current position becomes
    // the section's offset. The new entry's length stays open until the next call or Finish sets
    // it.
    const uint64_t position = m_pFile->Tell();
    if (!m_Entries.empty())
        m_Entries.back().m_iSectionLength = static_cast<uint32_t>(position - m_Entries.back().m_iOffset);
    MyBRKbDirEntry3 entry;
    entry.m_iEntryLength = kBrkbDirectoryEntry2;
    entry.m_iOffset = position;
    entry.m_iSectionType = type;
    m_Entries.push_back(entry);
}

uint32_t FBrkbImageWriterImpl::MapToBrkbPixmapType(FPixmap::Type type, FPixmap::Type& storedType)
{
    // Types that differ in channel order or bit packing share one stored type and one format
    // number, and StoreRow does the reordering. The returned number and storedType belong together
    // and must be changed together.
    switch (type)
    {
    case FPixelClass48RGB::Type():
    case FPixelClass48BGR::Type():
        storedType = FPixelClass48RGB::Type();
        return 0;
    case FPixelClass24BGR::Type():
    case FPixelClass24RGB::Type():
        storedType = FPixelClass24RGB::Type();
        return 3;
    case FPixelClass30RGBL::Type():
    case FPixelClass30BGRL::Type():
    case FPixelClass30RGB::Type():
        storedType = FPixelClass30RGB::Type();
        return 1;
    default:
        throw FExceptionUnknownPixelType("MapToBrkbPixmapType() can't map pixel type to BRKb pixel type.");
    }
}

void FBrkbImageWriterImpl::WriteImage(const FPixmap& pixmap, BrkbImageType type)
{
    FPixmap::Type storedType = 0;
    // Mapping comes first so that an unsupported pixel type throws before anything is written or
    // entered in the directory.
    const uint32_t format = MapToBrkbPixmapType(pixmap.GetPixelType(), storedType);
    // Rounds the row up to a multiple of 4: 15 bytes become 16, and 16 stay 16. The source's row
    // size can be used because conversion happens between classes of equal pixel size.
    const uint64_t rowSize = (static_cast<uint64_t>(pixmap.GetRowBytes()) + 3) & ~uint64_t(3);
    const int rows = pixmap.GetRows();
    BeginSection(kBrkbImageHeader2 + rowSize * static_cast<uint64_t>(rows));
    NewDirectory(kBrkbSectionImage);
    ByteRun header;
    Put32(header, {kBrkbImageSignature, kSectionVersion, type, format, static_cast<uint32_t>(pixmap.GetCols()),
                   static_cast<uint32_t>(rows), static_cast<uint32_t>(rowSize)});
    WriteRun(m_pFile, header);

    std::vector<unsigned char> row(rowSize);
    for (int r = 0; r < rows; ++r)
    {
        // Clearing for each row makes the padding behind the pixels zero in the file, whatever the
        // pixmap holds there.
        std::memset(row.data(), 0, row.size());
        StoreRow(pixmap, r, storedType, row.data());
        m_pFile->Write(row.data(), row.size());
    }
}

void FBrkbImageWriterImpl::WriteImage(const void* data, unsigned size, const FSize& dims, unsigned rowSize,
                                      BrkbImageType type, int pixelFormat)
{
    // Empty data adds neither a section nor a directory entry. Otherwise the bytes go out
    // unchanged, without row padding, and the header takes the dimensions, row size and format as
    // the caller gives them.
    if (size == 0)
        return;
    BeginSection(kBrkbImageHeader2 + static_cast<uint64_t>(size));
    NewDirectory(kBrkbSectionImage);
    ByteRun header;
    Put32(header, {kBrkbImageSignature, kSectionVersion, type, static_cast<uint32_t>(pixelFormat),
                   static_cast<uint32_t>(dims.m_h), static_cast<uint32_t>(dims.m_v), rowSize});
    WriteRun(m_pFile, header);
    m_pFile->Write(data, size);
}

void FBrkbImageWriterImpl::WriteCamFile(const void* data, unsigned size, BrkbCamFileType type)
{
    if (size == 0)
        return;
    const bool scrambled = type == BRKB_CAMFILE_CAMB_ENCRYPTED;
    // The section's data length counts the scrambled sub-header as well, so both the size check
    // and the length word cover it.
    const uint64_t dataSize = static_cast<uint64_t>(size) + (scrambled ? kBrkbScrambledHeader : 0);
    BeginSection(kBrkbCamfileHeader2 + dataSize);
    NewDirectory(kBrkbSectionCamfile);
    ByteRun header;
    Put32(header, {kBrkbCamfileSignature, kSectionVersion, type, static_cast<uint32_t>(dataSize)});
    if (!scrambled)
    {
        WriteRun(m_pFile, header);
        m_pFile->Write(data, size);
        return;
    }
    const uint32_t seed = static_cast<uint32_t>(time(nullptr)) ^ static_cast<uint32_t>(rand());
    // The seed is stored unscrambled, ahead of the bytes that are scrambled with it.
    Put32(header, {kBrkbScrambledSignature, kScrambledVersion, seed});
    // Scrambling works in place, so it needs a copy; the caller's data is const.
    std::vector<unsigned char> bytes(static_cast<const unsigned char*>(data),
                                     static_cast<const unsigned char*>(data) + size);
    uint32_t state = seed;
    BrkbScrambleBytes(state, bytes.data(), bytes.size());
    WriteRun(m_pFile, header);
    m_pFile->Write(bytes.data(), bytes.size());
}

void FBrkbImageWriterImpl::WriteProperties(const FPropList* list)
{
    if (list == nullptr)
        return;
    // Names and values, each zero-terminated, one pair after the other.
    uint64_t pairs = 0, chars = 0;
    // This pass only counts, because the size check and the header need the totals first. It must
    // skip the same pairs as the writing pass below, or the text buffer would no longer fit.
    for (const FPropPair* p = list->m_pPropPairs; p != nullptr; p = p->m_pNextPair)
        if (!p->m_Key.IsEmpty())
        {
            ++pairs;
            // The 2 stands for the terminating zeros of the name and the value.
            chars += p->m_Key.GetLength() + p->m_Value.GetLength() + 2;
        }
    if (pairs == 0)
        return;
    // Rounds up to an even number of 16-bit units, which keeps the text a multiple of 4 bytes.
    // "ISO" with "50" takes 4 + 3 = 7 units and is stored as 8.
    chars = (chars + 1) & ~uint64_t(1);
    BeginSection(kBrkbPropertyHeader + kBrkbPropertyEntry2 * pairs + 2 * chars);
    NewDirectory(kBrkbSectionProperties);

    // The entry table (character index of each name and value), then the characters.
    ByteRun body;
    std::vector<uint16_t> text(chars, 0);
    size_t at = 0;
    auto add = [&](const FUnicodeStr& s) {
        // Indexes count 16-bit units from the start of the text, not bytes: for "ISO" with "50"
        // the entry is 0, 4 and the next name starts at 7.
        Put32(body, {static_cast<uint32_t>(at)});
        if (!s.IsEmpty())
            std::memcpy(text.data() + at, s.GetUnicodeString(), 2 * static_cast<size_t>(s.GetLength()));
        // Skipping one unit leaves a zero from the cleared buffer as terminator, so an empty value
        // is a lone zero.
        at += s.GetLength() + 1;
    };
    for (const FPropPair* p = list->m_pPropPairs; p != nullptr; p = p->m_pNextPair)
        if (!p->m_Key.IsEmpty())
        {
            add(p->m_Key);
            add(p->m_Value);
        }

    for (uint16_t c : text)
        Put16(body, c);

    ByteRun header;
    Put32(header, {kBrkbPropertySignature, kSectionVersion, static_cast<uint32_t>(pairs), kBrkbPropertyCharUnicode, 0,
                   static_cast<uint32_t>(chars)});
    WriteRun(m_pFile, header);
    WriteRun(m_pFile, body);
}
