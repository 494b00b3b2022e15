/*
 * Reads the structure of a BRKB file: its header, its tree of directories, and the headers of
 * image, cam file and property sections. Open has to succeed first, because it sets the file
 * handle, file size and header that the later calls rely on. The directory is loaded by the first
 * count or lookup and flattened into one list, whose positions GetEntry accepts. Reading a section
 * header leaves the file at the section's data, and the decoder calls at the end continue from
 * that position, so nothing may move the file in between. Directory and property counts are
 * compared with the bytes available before memory is sized from them.
 */
#include "FBrkbImageReaderImpl.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "BrkbEmbeddedJPEG.h"
#include "BrkbImageDecoders.h"
#include "FBrkbImageReader.h"
#include "FFileSpace.h"
#include "FIFile.h"
#include "FPropList.h"
#include "FString.h"
#include "FUnicodeStr.h"
#include "HuffmanM4.h"

namespace
{
// The major 3 image header sets this size: its last word starts at byte 32 and takes 4 bytes,
// which gives 36.
constexpr size_t kLongestSectionHeader = 36;

const FBrkbImageReaderImpl::SectionKind kImageSection = {
    kBrkbImageSignature, kBrkbImageHeader2, kBrkbImageHeader3,
    "Expected an image section but got something else.", "Image section version"};
const FBrkbImageReaderImpl::SectionKind kCamfileSection = {
    kBrkbCamfileSignature, kBrkbCamfileHeader2, kBrkbCamfileHeader3,
    "Expected a cam file section but got something else.", "Cam file section version"};
// The 0 makes ReadSectionHead refuse property sections of major 3, so ReadProperties can use one
// set of field positions.
const FBrkbImageReaderImpl::SectionKind kPropertySection = {
    kBrkbPropertySignature, kBrkbPropertyHeader, 0,
    "Expected a property section but got something else.", "Property list section version"};

// Each side at most 65535 and the area at most 2^28 pixels.
bool IsAcceptedImageSize(uint32_t columns, uint32_t rows)
{
    // 65535 x 4096 is 268431360 pixels and passes, while 65535 x 4097 is 268496895 and fails. A
    // side of 0 passes too; RefuseEmptyImage is the separate test for that.
    return columns <= kBrkbMaxImageSide && rows <= kBrkbMaxImageSide &&
           static_cast<uint64_t>(columns) * rows <= kBrkbMaxImagePixels;
}

// `count` UTF-16 units from `text` (no terminator needed).
FUnicodeStr MakeString(const unsigned short* text, size_t count)
{
    FUnicodeStr s;
    // Set gets pointers to the first and the last unit, so 3 units pass text and text + 2. With a
    // count of 0 there is no last unit, and the string stays as constructed.
    if (count != 0)
        s.Set(text, text + count - 1);
    return s;
}

// A zero-terminated label of a header field; the copy always ends in a zero byte.
void CopyLabel(char (&label)[kBrkbLabelBytes + 1], const unsigned char* field)
{
    // The array is one byte longer than the field, so a field filled to its last byte still gets
    // its terminator.
    std::memcpy(label, field, kBrkbLabelBytes);
    label[kBrkbLabelBytes] = 0;
}
} // namespace

FBrkbImageReaderImpl::~FBrkbImageReaderImpl()
{
    // The pointer is null when Open was not called or got no handle.
    if (m_pFile != nullptr)
        m_pFile->Close();
}

void FBrkbImageReaderImpl::Open(const unsigned short* url)
{
    m_strURL = FUnicodeStr(url);
    m_pFile = FFileSpace::CreateFileHandle(url, FIFile::kOpenRead);
    if (m_pFile == nullptr)
        throw FExceptionFileNotFound(m_strURL.GetASCIIString());
    // If the header is refused, m_pFile is already set, so the destructor still closes the file.
    ReadFileHeader(m_strURL);
}

// Works in two passes: the first 8 bytes give signature and version, the version selects a layout,
// and then the whole header is read again from position 0. The buffer has to be as large as the
// largest layout that BrkbHeaderLayoutFor can return.
void FBrkbImageReaderImpl::ReadFileHeader(const FUnicodeStr& url)
{
    const char* const name = url.GetASCIIString();
    m_uiFileSize = m_pFile->GetFileSize();
    unsigned char bytes[kBrkbHeaderLayout272.size];
    m_pFile->Seek(0);
    const uint64_t got = m_pFile->ReadUpTo(bytes, 8);
    // Fewer than 4 bytes or a foreign signature means another kind of file; a right signature
    // followed by less than a full version word means a damaged one, which gets a different
    // exception.
    if (got < 4 || BrkbGetU32(bytes) != kBrkbFileSignature)
        throw FExceptionNotABrkb(name);
    if (got < 8)
        throw FExceptionBrkbReader(name);
    const uint32_t version = BrkbGetU32(bytes + 4);
    if (!BrkbIsAcceptedVersion(version))
        throw FExceptionBrkbIncompatible(name);

    const BrkbFileHeaderLayout& layout = BrkbHeaderLayoutFor(version);
    if (m_uiFileSize < layout.size)
        throw FExceptionBrkbReader(name);
    m_pFile->Seek(0);
    m_pFile->Read(bytes, layout.size);

    BRKbFileHeader3& h = m_Header;
    h.m_iSignature = BrkbGetU32(bytes);
    h.m_iVersion = version;
    // A negative position in the layout marks a field that this version does not store. The length
    // then falls back to the layout's fixed size and the reserved word to 0, so later code can
    // treat all versions alike.
    h.m_iHeaderLength = layout.headerLength >= 0 ? BrkbGetU32(bytes + layout.headerLength) : layout.size;
    h.m_iReserved = layout.word12 >= 0 ? BrkbGetU32(bytes + layout.word12) : 0;
    std::memcpy(h.m_aUniqueID, bytes + layout.uniqueID, kBrkbUniqueIDBytes);
    h.m_iMarkBits = BrkbGetU32(bytes + layout.markBits);
    h.m_iColumns = BrkbGetU32(bytes + layout.columns);
    h.m_iRows = BrkbGetU32(bytes + layout.rows);
    h.m_iRotation = BrkbGetU32(bytes + layout.rotation);
    CopyLabel(h.m_szWhiteBalance, bytes + layout.whiteBalance);
    if (layout.colorMode >= 0)
        CopyLabel(h.m_szColorMode, bytes + layout.colorMode);
    std::memcpy(h.m_aExtendedTypes, bytes + layout.extendedTypes, kBrkbExtendedSlots);
    for (unsigned i = 0; i < kBrkbExtendedSlots; ++i)
        h.m_aExtendedData[i] = BrkbGetU32(bytes + layout.extendedValues + 4 * i);

    // A stored header length may exceed the known layout but not fall below it, and it has to end
    // within the file. ReadDirectory relies on this when it places the trailer behind the header.
    if (h.m_iHeaderLength < layout.size || h.m_iHeaderLength > m_uiFileSize ||
        !IsAcceptedImageSize(h.m_iColumns, h.m_iRows))
        throw FExceptionBrkbReader(name);
    // A longer header has bytes that were not read, so the file is moved past them; at equal
    // length the read has already ended there.
    if (h.m_iHeaderLength != layout.size)
        m_pFile->Seek(h.m_iHeaderLength);
}

void FBrkbImageReaderImpl::ReadAt(uint64_t position, void* buffer, uint64_t size, const char* what)
{
    // Compares by subtraction because position + size could wrap around. In a file of 100 bytes,
    // 20 bytes at position 90 are refused, since only 10 remain.
    if (position > m_uiFileSize || size > m_uiFileSize - position)
        throw FExceptionBrkbReader(FString("%s reaches beyond the end of the file.", what));
    m_pFile->Seek(position);
    m_pFile->Read(buffer, size);
}

// An offset other than 0 appends the directory found there and leaves m_bDirectoryRead alone, so
// repeating such a call adds its entries again.
void FBrkbImageReaderImpl::ReadDirectory(uint64_t offset)
{
    const bool topLevel = offset == 0;
    if (topLevel)
    {
        if (m_bDirectoryRead)
            return;
        // The trailer: a 64-bit offset stored high word first in files of
        // major 3, one u32 in all others.
        const uint32_t trailer = BrkbTrailerBytes(m_Header.m_iVersion);
        // The trailer may not overlap the header. This test also keeps the subtraction below from
        // going under zero.
        if (m_uiFileSize < static_cast<uint64_t>(m_Header.m_iHeaderLength) + trailer)
            throw FExceptionBrkbReader("The file ends before its directory trailer.");
        unsigned char bytes[8];
        ReadAt(m_uiFileSize - trailer, bytes, trailer, "Directory trailer");
        // A high word of 1 and a low word of 16 give 4294967312. The cast comes before the shift,
        // as shifting a 32-bit value by 32 is undefined.
        offset = trailer == 8 ? static_cast<uint64_t>(BrkbGetU32(bytes)) << 32 | BrkbGetU32(bytes + 4)
                              : BrkbGetU32(bytes);
    }
    // The whole tree is gathered in a local list and appended only at the end, so an exception at
    // any depth leaves m_Directory as it was.
    std::vector<uint64_t> visited;
    std::vector<MyBRKbDirEntry3> list;
    ReadDirectoryLevel(offset, 0, visited, list);
    m_Directory.m_Vector.insert(m_Directory.m_Vector.end(), list.begin(), list.end());
    if (topLevel)
        m_bDirectoryRead = true;
}

// Reads one directory and calls itself for the directories nested in it. One `visited` and one
// `list` are shared by the whole tree, and `depth` starts at 0.
void FBrkbImageReaderImpl::ReadDirectoryLevel(uint64_t offset, unsigned depth, std::vector<uint64_t>& visited,
                                              std::vector<MyBRKbDirEntry3>& list)
{
    // Bounds the recursion for a long chain of distinct directories, which the test for repeated
    // offsets would not stop.
    if (depth > kBrkbMaxDirectoryDepth)
        throw FExceptionBrkbReader("Directory sections are nested too deeply.");
    // Offsets stay in the list after their level is done, so this refuses not only loops but also
    // two entries that lead to the same directory.
    if (std::find(visited.begin(), visited.end(), offset) != visited.end())
        throw FExceptionBrkbReader("Directory section refers back to a directory already read.");
    visited.push_back(offset);

    unsigned char head[kBrkbDirectoryHead3];
    // Signature and version lie in the first 8 bytes of both layouts; the rest is read once the
    // version is known.
    ReadAt(offset, head, 8, "Directory section");
    if (BrkbGetU32(head) != kBrkbDirectorySignature)
        throw FExceptionBrkbReader("Expected a directory section but got something else.");
    const uint32_t version = BrkbGetU32(head + 4);
    if (!BrkbIsAcceptedVersion(version))
        throw FExceptionBrkbIncompatible("Directory section version");

    std::vector<MyBRKbDirEntry3> entries;
    // The directory's own version selects its layout, not the version in the file header.
    if (BrkbIsMajor3(version))
    {
        ReadAt(offset, head, kBrkbDirectoryHead3, "Directory section");
        const uint32_t headLength = BrkbGetU32(head + 8);
        const uint32_t count = BrkbGetU32(head + 12);
        if (headLength < kBrkbDirectoryHead3)
            throw FExceptionBrkbReader("Directory section head is shorter than 16 bytes.");
        // The head may be longer than the 16 bytes known here, so the entries are located by its
        // stated length.
        uint64_t position = offset + headLength;
        // Tests the count against the smallest entry size before the list is resized: with 100
        // bytes left, at most 5 entries of 20 bytes are accepted. Longer entries that run past the
        // end are caught by ReadAt in the loop.
        if (position > m_uiFileSize || count > (m_uiFileSize - position) / kBrkbDirectoryEntry3)
            throw FExceptionBrkbReader("Directory section entries reach beyond the end of the file.");
        entries.resize(count);
        for (MyBRKbDirEntry3& entry : entries)
        {
            unsigned char bytes[kBrkbDirectoryEntry3];
            ReadAt(position, bytes, sizeof bytes, "Directory entry");
            entry.m_iEntryLength = BrkbGetU32(bytes);
            if (entry.m_iEntryLength < kBrkbDirectoryEntry3)
                throw FExceptionBrkbReader("Directory entry is shorter than 20 bytes.");
            entry.m_iOffset = static_cast<uint64_t>(BrkbGetU32(bytes + 4)) << 32 | BrkbGetU32(bytes + 8);
            entry.m_iSectionLength = BrkbGetU32(bytes + 12);
            entry.m_iSectionType = BrkbGetU32(bytes + 16);
            // Steps by the entry's own length, which skips any bytes after the 20 known ones.
            position += entry.m_iEntryLength;
        }
    }
    else
    {
        ReadAt(offset, head, kBrkbDirectoryHead2, "Directory section");
        const uint32_t count = BrkbGetU32(head + 8);
        const uint64_t position = offset + kBrkbDirectoryHead2;
        // The read of the head has shown that `position` is within the file, so the subtraction
        // cannot wrap.
        if (count > (m_uiFileSize - position) / kBrkbDirectoryEntry2)
            throw FExceptionBrkbReader("Directory section entries reach beyond the end of the file.");
        // Entries of this layout have a fixed size and no length word, so one read fetches them
        // all.
        std::vector<unsigned char> bytes(static_cast<size_t>(count) * kBrkbDirectoryEntry2);
        ReadAt(position, bytes.data(), bytes.size(), "Directory section");
        entries.resize(count);
        for (uint32_t i = 0; i < count; ++i)
        {
            const unsigned char* e = bytes.data() + static_cast<size_t>(i) * kBrkbDirectoryEntry2;
            entries[i].m_iEntryLength = kBrkbDirectoryEntry2;
            entries[i].m_iOffset = BrkbGetU32(e);
            entries[i].m_iSectionLength = BrkbGetU32(e + 4);
            entries[i].m_iSectionType = BrkbGetU32(e + 8);
        }
    }

    // Nested directories first, in entry order, then this level's own entries.
    for (const MyBRKbDirEntry3& entry : entries)
        if (entry.m_iSectionType == kBrkbSectionDirectory)
            ReadDirectoryLevel(entry.m_iOffset, depth + 1, visited, list);
    // Directory entries are left out of the list, so its positions count only the sections they
    // lead to.
    for (const MyBRKbDirEntry3& entry : entries)
        if (entry.m_iSectionType != kBrkbSectionDirectory)
            list.push_back(entry);
}

unsigned FBrkbImageReaderImpl::CountSections(uint32_t type)
{
    ReadDirectory(0);
    return static_cast<unsigned>(std::count_if(m_Directory.m_Vector.begin(), m_Directory.m_Vector.end(),
                                               [type](const MyBRKbDirEntry3& e) { return e.m_iSectionType == type; }));
}

// Counts matching entries in list order: if the list holds types A, B, A, then index 1 of type A
// returns position 2.
unsigned FBrkbImageReaderImpl::FindSection(uint32_t type, unsigned index)
{
    ReadDirectory(0);
    unsigned seen = 0;
    for (size_t i = 0; i < m_Directory.m_Vector.size(); ++i)
    {
        if (m_Directory.m_Vector[i].m_iSectionType != type)
            continue;
        if (seen == index)
            return static_cast<unsigned>(i);
        ++seen;
    }
    throw FExceptionIndexOutOfRange(FString("FBrkbImageReaderImpl::FindSection type %d index %d",
                                            static_cast<int>(type), static_cast<int>(index)));
}

unsigned FBrkbImageReaderImpl::FindImageSection(unsigned n)
{
    const unsigned images = CountSections(kBrkbSectionImage);
    // With 2 entries of the first type and 3 of the second, n = 3 becomes index 1 of the second. n
    // = 5 becomes index 3, which FindSection refuses, and its message then shows 3 instead of 5.
    return n < images ? FindSection(kBrkbSectionImage, n) : FindSection(kBrkbSectionImage2, n - images);
}

void FBrkbImageReaderImpl::ReadImageHeader(unsigned n, BRKbImageHeader3& header, unsigned& dataSize)
{
    ReadImageSectionHeader(GetEntry(FindImageSection(n)), header, dataSize);
}

void FBrkbImageReaderImpl::RefuseEmptyImage(const BRKbImageHeader3& header) const
{
    if (header.m_iColumns == 0 || header.m_iRows == 0)
        throw FExceptionBrkbReader(FString("%s: empty image (%u columns, %u rows)", m_strURL.GetASCIIString(),
                                           header.m_iColumns, header.m_iRows));
}

// Checks a section in stages, each making the next read possible: the section lies in the file, it
// holds signature and version, both are accepted, and it holds the full header for that version.
// `bytes` needs room for the larger header size of `kind`.
uint32_t FBrkbImageReaderImpl::ReadSectionHead(const MyBRKbDirEntry3& entry, const SectionKind& kind,
                                               unsigned char* bytes, uint32_t& headerLength)
{
    const uint64_t length = entry.m_iSectionLength;
    if (entry.m_iOffset > m_uiFileSize || length > m_uiFileSize - entry.m_iOffset)
        throw FExceptionBrkbReader("Section reaches beyond the end of the file.");
    if (length < 8)
        throw FExceptionBrkbReader("Section is shorter than its header.");
    ReadAt(entry.m_iOffset, bytes, 8, "Section");
    if (BrkbGetU32(bytes) != kind.signature)
        throw FExceptionBrkbReader(kind.notThisKind);
    const uint32_t version = BrkbGetU32(bytes + 4);
    const bool major3 = BrkbIsMajor3(version);
    // The version is judged before a size is chosen, since a header3 of 0 would otherwise serve as
    // the size.
    if (!BrkbIsAcceptedVersion(version) || (major3 && kind.header3 == 0))
        throw FExceptionBrkbIncompatible(kind.badVersion);

    const uint32_t size = major3 ? kind.header3 : kind.header2;
    if (length < size)
        throw FExceptionBrkbReader("Section is shorter than its header.");
    ReadAt(entry.m_iOffset, bytes, size, "Section");
    // Sections before major 3 do not state a header length, so their data starts right after the
    // fixed size.
    headerLength = size;
    if (major3)
    {
        // Headers of major 3 give their own length; bytes beyond the known fields are skipped.
        headerLength = BrkbGetU32(bytes + 8);
        // The upper bound matters to the callers too: they subtract this length from the section
        // length without another test.
        if (headerLength < size || headerLength > length)
            throw FExceptionBrkbReader("Section header length is out of range.");
        m_pFile->Seek(entry.m_iOffset + headerLength);
    }
    return version;
}

void FBrkbImageReaderImpl::ReadImageSectionHeader(const MyBRKbDirEntry3& entry, BRKbImageHeader3& header,
                                                  unsigned& dataSize)
{
    unsigned char bytes[kLongestSectionHeader];
    uint32_t headerLength = 0;
    const uint32_t version = ReadSectionHead(entry, kImageSection, bytes, headerLength);
    const bool major3 = BrkbIsMajor3(version);
    // Major 3 inserts the header length at byte 8, which moves the following fields by 4. The
    // columns, for example, are at byte 20 there and at byte 16 in older headers.
    const unsigned char* fields = bytes + (major3 ? 12 : 8);
    header.m_iSignature = BrkbGetU32(bytes);
    header.m_iVersion = version;
    header.m_iHeaderLength = headerLength;
    header.m_iImageType = BrkbGetU32(fields);
    header.m_iPixelFormat = BrkbGetU32(fields + 4);
    header.m_iColumns = BrkbGetU32(fields + 8);
    header.m_iRows = BrkbGetU32(fields + 12);
    header.m_iRowSize = BrkbGetU32(fields + 16);
    header.m_iReserved = major3 ? BrkbGetU32(bytes + 32) : 0;
    if (!IsAcceptedImageSize(header.m_iColumns, header.m_iRows))
        throw FExceptionBrkbReader(FString("Image section size %u x %u is out of range.", header.m_iColumns,
                                           header.m_iRows));
    dataSize = entry.m_iSectionLength - headerLength;
}

void FBrkbImageReaderImpl::ReadCamfileSectionHeader(const MyBRKbDirEntry3& entry, BRKbCamfileHeader3& header,
                                                    unsigned& dataSize)
{
    unsigned char bytes[kLongestSectionHeader];
    uint32_t headerLength = 0;
    const uint32_t version = ReadSectionHead(entry, kCamfileSection, bytes, headerLength);
    header.m_iSignature = BrkbGetU32(bytes);
    header.m_iVersion = version;
    header.m_iHeaderLength = headerLength;
    // The order of the words differs: major 3 puts the type after two reserved words, older
    // headers put it first.
    if (BrkbIsMajor3(version))
    {
        header.m_iReserved1 = BrkbGetU32(bytes + 12);
        header.m_iReserved2 = BrkbGetU32(bytes + 16);
        header.m_iCamfileType = BrkbGetU32(bytes + 20);
    }
    else
    {
        header.m_iReserved1 = 0;
        header.m_iCamfileType = BrkbGetU32(bytes + 8);
        // Older headers supply this word for one type only; the others report 0.
        header.m_iReserved2 = header.m_iCamfileType == BRKB_CAMFILE_CAMB_HUFFMAN_M4 ? BrkbGetU32(bytes + 12) : 0;
    }
    dataSize = entry.m_iSectionLength - headerLength;
}

// Does not seek, so it has to follow ReadCamfileSectionHeader directly. The fields are filled
// before they are checked, and only the major version has to match.
void FBrkbImageReaderImpl::ReadEncryptedCAMbHeader(BRKbCamfileEncHdr& header)
{
    unsigned char bytes[kBrkbScrambledHeader];
    m_pFile->Read(bytes, sizeof bytes);
    header.m_iSignature = BrkbGetU32(bytes);
    header.m_iVersion = BrkbGetU32(bytes + 4);
    header.m_iSeed = BrkbGetU32(bytes + 8);
    if (header.m_iSignature != kBrkbScrambledSignature)
        throw FExceptionBrkbReader("Expected an encrypted CAMb section but got something else.");
    if (BrkbMajorVersion(header.m_iVersion) != kBrkbScrambledMajorVersion)
        throw FExceptionBrkbIncompatible("Encrypted CAMb file section version");
}

void FBrkbImageReaderImpl::ReadProperties(const MyBRKbDirEntry3& entry, FPropList* list)
{
    unsigned char head[kBrkbPropertyHeader];
    uint32_t headerLength = 0;
    const uint32_t version = ReadSectionHead(entry, kPropertySection, head, headerLength);
    const uint32_t count = BrkbGetU32(head + 8);
    if (BrkbGetU32(head + 12) != kBrkbPropertyCharUnicode)
        throw FExceptionBrkbReader("Property list character type not unicode.");
    if (BrkbGetU32(head + 16) != 0)
        throw FExceptionBrkbReader("Encrypted properties are not currently handled.");
    const uint32_t charCount = BrkbGetU32(head + 20);
    // An empty list is valid and adds nothing, but the character type and encryption words have
    // been checked by now.
    if (count == 0)
        return;

    const bool oldLayout = version == kBrkbVersion1_0;
    const uint32_t entrySize = oldLayout ? kBrkbPropertyEntry1_0 : kBrkbPropertyEntry2;
    const uint64_t available = entry.m_iSectionLength - headerLength;
    // Dividing first avoids a product that is too large. If entries take 8 bytes, 100 available
    // bytes allow 12 of them; 10 entries use 80 bytes and leave room for 10 characters of 2 bytes.
    if (count > available / entrySize)
        throw FExceptionBrkbReader("Property list entries reach beyond the section.");
    const uint64_t entryBytes = static_cast<uint64_t>(count) * entrySize;
    if (charCount > (available - entryBytes) / 2)
        throw FExceptionBrkbReader("Property list characters reach beyond the section.");

    std::vector<unsigned char> bytes(static_cast<size_t>(entryBytes + 2 * static_cast<uint64_t>(charCount)));
    // No seek is needed, because ReadSectionHead has left the file right behind the header.
    m_pFile->Read(bytes.data(), bytes.size());
    std::vector<unsigned short> chars(charCount);
    // The characters follow the entry table in the same buffer. String offsets in the entries
    // count 16-bit units from here, not bytes.
    for (uint32_t i = 0; i < charCount; ++i)
        chars[i] = BrkbGetU16(bytes.data() + entryBytes + 2 * static_cast<size_t>(i));

    // A zero-terminated string from `offset`; it ends at the data's end when unterminated.
    auto terminated = [&](uint32_t offset) {
        // An offset equal to charCount is refused as well, so even an empty string needs its zero
        // unit in the data.
        if (offset >= charCount)
            throw FExceptionBrkbReader("Property list string lies outside the character data.");
        const auto end = std::find(chars.begin() + offset, chars.end(), 0);
        return MakeString(chars.data() + offset, static_cast<size_t>(end - (chars.begin() + offset)));
    };

    // All pairs are checked before the first is added.
    std::vector<std::pair<FUnicodeStr, FUnicodeStr>> pairs;
    pairs.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        const unsigned char* e = bytes.data() + static_cast<size_t>(i) * entrySize;
        if (oldLayout)
        {
            // The three values are summed in 64 bits, as in 32 bits 4294967295 + 1 would wrap to 0
            // and pass. Offset 5 with lengths 3 and 4 takes units 5 to 7 as the name and 8 to 11
            // as the value, so charCount must be at least 12.
            const uint64_t offset = BrkbGetU32(e);
            const uint64_t nameLength = BrkbGetU32(e + 4);
            const uint64_t valueLength = BrkbGetU32(e + 8);
            if (offset + nameLength + valueLength > charCount)
                throw FExceptionBrkbReader("Property list string lies outside the character data.");
            const unsigned short* name = chars.data() + offset;
            pairs.emplace_back(MakeString(name, nameLength), MakeString(name + nameLength, valueLength));
        }
        else
        {
            // Newer entries hold two separate offsets, so name and value need not be adjacent.
            pairs.emplace_back(terminated(BrkbGetU32(e)), terminated(BrkbGetU32(e + 4)));
        }
    }
    for (const auto& [name, value] : pairs)
        list->AddPropPair(name, value);
}

FPixmap::Type FBrkbImageReaderImpl::MapToFPixmapType(uint32_t format)
{
    return BrkbGetPixelFormatInfo(format).type;
}

// This and the three methods below pass on the open file at its current position and return the
// decoder's result unchanged.
bool FBrkbImageReaderImpl::ReadImageFixedLineLength(FPixmap& pixmap, const BRKbImageHeader3& header,
                                                    unsigned dataSize, BrkbProgressPtr progress, BrkbCancelPtr cancel)
{
    return BrkbDecodeFixedLineLength(pixmap, header, dataSize, progress, cancel, m_pFile);
}

bool FBrkbImageReaderImpl::ReadImageVariableLineLength(FPixmap& pixmap, const BRKbImageHeader3& header,
                                                       unsigned dataSize, BrkbProgressPtr progress,
                                                       BrkbCancelPtr cancel)
{
    return BrkbDecodeVariableLineLength(pixmap, header, dataSize, progress, cancel, m_pFile);
}

bool FBrkbImageReaderImpl::ReadImageJPEGData(FPixmap& pixmap, const BRKbImageHeader3& header, unsigned dataSize,
                                             BrkbProgressPtr progress, BrkbCancelPtr cancel)
{
    return ReadEmbeddedJPEGSection(pixmap, header, dataSize, m_pFile);
}

bool FBrkbImageReaderImpl::ReadImageHuffmanM4Data(FPixmap& pixmap, const BRKbImageHeader3& header,
                                                  unsigned dataSize, BrkbProgressPtr progress, BrkbCancelPtr cancel)
{
    return M4ReadHuffmanImageData(pixmap, header, dataSize, progress, cancel, m_pFile);
}
