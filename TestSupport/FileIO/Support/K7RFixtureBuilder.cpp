/*
 * Collects header fields, data blocks and directories, then turns them into the bytes of one K7R
 * file. Blocks and directories refer to each other by index until Build runs; it writes the
 * header, the blocks in the order they were added, the directories, and last a trailer holding the
 * offset of the top directory. Versions decide which layout each part gets, and sections without
 * their own version follow the header's. Overrides replace single words after the real values are
 * worked out, so a test can make a file that contradicts itself in one chosen place.
 */
#include "Support/K7RFixtureBuilder.h"

#include "Support/K7RByteWriter.h"
#include "Support/K7RCamFileScrambler.h"

#include <algorithm>
#include <bit>
#include <fstream>
#include <stdexcept>

namespace lvtest {

namespace {

// Two words, a 16-byte id, four words, a 32-byte label, 32 slot types and 32 slot values: 8 + 16 +
// 16 + 32 + 32 + 128 = 232. The 264-byte layout adds a second label, the 272-byte one two more
// words as well.
constexpr uint32_t kHeader232 = 232;
constexpr uint32_t kHeader264 = 264;
constexpr uint32_t kHeader272 = 272;
constexpr uint32_t kImageHeader2 = 28;
// Nine words: signature, version, header length, type, format, columns, rows, row size and word32.
constexpr uint32_t kImageHeader3 = 36;
constexpr uint32_t kCamHeader2 = 16;
// Six words, the cam-file type being the last.
constexpr uint32_t kCamHeader3 = 24;
// Signature, version and entry count; the major-3 head adds its own length before the count.
constexpr uint32_t kDirHead2 = 12;
constexpr uint32_t kDirHead3 = 16;
// Offset, length and type; a major-3 entry starts with its own length and has a 64-bit offset,
// hence 20.
constexpr uint32_t kEntry2 = 12;
constexpr uint32_t kEntry3 = 20;

// Declared lengths above the standard size get real filler bytes; shorter
// declarations only change the length word.
uint32_t ActualLength(std::optional<uint32_t> declared, uint32_t standard)
{
    // For an image header with standard size 36, declaring 40 gives 40 real bytes, while declaring
    // 20 still gives 36.
    return std::max(declared.value_or(standard), standard);
}

// The length counts from start, where the record begins in the writer, so records in the middle of
// a buffer can be filled too. A record that is already long enough is left alone.
void FillTo(K7RByteWriter& w, size_t start, uint32_t length)
{
    if (w.Size() - start < length)
        w.Fill(length - (w.Size() - start), K7RFixtureBuilder::kFiller);
}

// Signature and version word of a section or directory; returns the version.
uint32_t StartSection(K7RByteWriter& w, const std::string& signature, uint32_t version)
{
    // Throws when the signature is not four characters long. The version is handed back so that
    // callers pick the layout by the word really written, not by the file's version.
    w.FourCC(signature);
    w.U32(version);
    return version;
}

void WriteLabel(K7RByteWriter& w, const K7RFixtureBuilder::Label32& label) { w.Bytes(label.data(), label.size()); }

// Throws instead of cutting off high bits, so a size that is too large cannot turn into a
// plausible small one.
uint32_t CheckedU32(uint64_t v, const char* what)
{
    if (v > UINT32_MAX)
        throw std::length_error(std::string(what) + " does not fit 32 bits");
    return static_cast<uint32_t>(v);
}

}  // namespace

// Directory 0 exists from the start, so NewDirectory hands out indices from 1.
K7RFixtureBuilder::K7RFixtureBuilder() : directories_(1) {}

// --- header ---------------------------------------------------------------

K7RFixtureBuilder& K7RFixtureBuilder::Signature(std::string_view signature)
{
    K7RByteWriter::FourCCValue(signature);  // validates the length now, not at Build
    header_.signature = std::string(signature);
    return *this;
}

// The version is looked at only in Build, where it picks the automatic header layout, the default
// section versions and the automatic trailer width. It may therefore be set before or after the
// sections are added.
K7RFixtureBuilder& K7RFixtureBuilder::Version(uint32_t versionWord)
{
    header_.version = versionWord;
    return *this;
}

K7RFixtureBuilder& K7RFixtureBuilder::Layout(HeaderLayout layout)
{
    header_.layout = layout;
    return *this;
}

// Has an effect in the 272-byte layout only; the other two have no length word.
K7RFixtureBuilder& K7RFixtureBuilder::HeaderLength(uint32_t length)
{
    header_.headerLength = length;
    return *this;
}

K7RFixtureBuilder& K7RFixtureBuilder::UniqueId(const std::array<uint8_t, 16>& id)
{
    header_.uniqueId = id;
    return *this;
}

K7RFixtureBuilder& K7RFixtureBuilder::MarkBits(uint32_t bits)
{
    header_.markBits = bits;
    return *this;
}

K7RFixtureBuilder& K7RFixtureBuilder::Size(uint32_t columns, uint32_t rows)
{
    header_.columns = columns;
    header_.rows = rows;
    return *this;
}

K7RFixtureBuilder& K7RFixtureBuilder::Rotation(uint32_t degrees)
{
    header_.rotation = degrees;
    return *this;
}

// Goes through Label, which throws for more than 32 characters and pads shorter text with zeros.
K7RFixtureBuilder& K7RFixtureBuilder::WhiteBalance(std::string_view label) { return WhiteBalance(Label(label)); }

K7RFixtureBuilder& K7RFixtureBuilder::WhiteBalance(const Label32& raw)
{
    header_.whiteBalance = raw;
    return *this;
}

K7RFixtureBuilder& K7RFixtureBuilder::ColorMode(std::string_view label) { return ColorMode(Label(label)); }

K7RFixtureBuilder& K7RFixtureBuilder::ColorMode(const Label32& raw)
{
    header_.colorMode = raw;
    return *this;
}

K7RFixtureBuilder& K7RFixtureBuilder::ExtendedSlot(unsigned slot, uint8_t type, uint32_t value)
{
    if (slot >= header_.slotTypes.size())
        throw std::out_of_range("extended-data slot " + std::to_string(slot) + " (0..31)");
    header_.slotTypes[slot] = type;
    header_.slotValues[slot] = value;
    return *this;
}

// Stores the float's bit pattern, not a converted number; the slot's type byte is the caller's
// choice.
K7RFixtureBuilder& K7RFixtureBuilder::ExtendedSlotFloat(unsigned slot, uint8_t type, float value)
{
    return ExtendedSlot(slot, type, FloatBits(value));
}

K7RFixtureBuilder& K7RFixtureBuilder::Trailer(TrailerKind kind)
{
    trailer_ = kind;
    return *this;
}

// Changes only the offset written in the trailer; the directories stay where they are.
K7RFixtureBuilder& K7RFixtureBuilder::DirectoryOffset(uint64_t offset)
{
    directoryOffset_ = offset;
    return *this;
}

// Cuts the file after it has been built in full, so offsets and sizes inside it still describe the
// whole file. A size beyond the end has no effect.
K7RFixtureBuilder& K7RFixtureBuilder::TruncateAt(size_t size)
{
    truncateAt_ = size;
    return *this;
}

// --- sections and directories ---------------------------------------------

K7RFixtureBuilder::EntryRef K7RFixtureBuilder::AddBlock(Block block, const std::string& entryType, DirId dir)
{
    if (dir >= directories_.size())
        throw std::out_of_range("no directory " + std::to_string(dir));
    // The block is kept by value, so later changes to the caller's section do not reach the file.
    blocks_.push_back(std::move(block));
    EntryRef ref;
    ref.directory = dir;
    ref.entry = SIZE_MAX;  // until listed
    ref.block = blocks_.size() - 1;
    // The bytes of such a block still take up space in the file, but no directory mentions them.
    // Its entry index stays SIZE_MAX, so OverrideEntry rejects the reference.
    if (entryType.empty())
        return ref;  // unlisted block
    // Checks the length now; Build takes the type from the stored block again.
    K7RByteWriter::FourCCValue(entryType);
    Entry entry;
    entry.kind = Entry::Kind::Block;
    entry.target = ref.block;
    directories_[dir].entries.push_back(entry);
    ref.entry = directories_[dir].entries.size() - 1;
    return ref;
}

K7RFixtureBuilder::EntryRef K7RFixtureBuilder::AddImage(const ImageSection& section, DirId dir)
{
    return AddBlock(section, section.entryType, dir);
}

K7RFixtureBuilder::EntryRef K7RFixtureBuilder::AddCamFile(const CamFileSection& section, DirId dir)
{
    return AddBlock(section, section.entryType, dir);
}

K7RFixtureBuilder::EntryRef K7RFixtureBuilder::AddProperties(const PropertySection& section, DirId dir)
{
    return AddBlock(section, section.entryType, dir);
}

K7RFixtureBuilder::EntryRef K7RFixtureBuilder::AddRawSection(const RawSection& section, DirId dir)
{
    return AddBlock(section, section.entryType, dir);
}

void K7RFixtureBuilder::AddPadding(size_t bytes, uint8_t value)
{
    // An unlisted raw block: it moves whatever is added afterwards, for instance to give the next
    // section an odd offset.
    AddBlock(RawSection{"", std::vector<uint8_t>(bytes, value)}, "", kTopDirectory);
}

K7RFixtureBuilder::DirectoryOptions& K7RFixtureBuilder::Directory(DirId dir)
{
    if (dir >= directories_.size())
        throw std::out_of_range("no directory " + std::to_string(dir));
    // These are the stored options themselves, so edits made through the reference count at the
    // next Build.
    return directories_[dir].options;
}

K7RFixtureBuilder::DirId K7RFixtureBuilder::NewDirectory() { return NewDirectory(DirectoryOptions{}); }

K7RFixtureBuilder::DirId K7RFixtureBuilder::NewDirectory(const DirectoryOptions& options)
{
    // The new directory is written to the file even if nothing links to it; LinkDirectory makes it
    // reachable from another one.
    directories_.push_back(DirNode{options, {}});
    return directories_.size() - 1;
}

K7RFixtureBuilder::EntryRef K7RFixtureBuilder::LinkDirectory(DirId from, DirId target)
{
    // Both indices must exist, but nothing else is checked: a directory may link to itself, to its
    // parent or to one that is already linked, which allows loops.
    if (from >= directories_.size() || target >= directories_.size())
        throw std::out_of_range("LinkDirectory: no such directory");
    Entry entry;
    entry.kind = Entry::Kind::Directory;
    entry.target = target;
    directories_[from].entries.push_back(entry);
    // A link has no block behind it, so the block index is SIZE_MAX.
    return EntryRef{from, directories_[from].entries.size() - 1, SIZE_MAX};
}

K7RFixtureBuilder::DirId K7RFixtureBuilder::AddNestedDirectory(DirId parent)
{
    return AddNestedDirectory(parent, DirectoryOptions{});
}

K7RFixtureBuilder::DirId K7RFixtureBuilder::AddNestedDirectory(DirId parent, const DirectoryOptions& options)
{
    // Checked before the directory is created, so a failed call leaves no stray directory in the
    // file.
    if (parent >= directories_.size())
        throw std::out_of_range("AddNestedDirectory: no such parent");
    const DirId id = NewDirectory(options);
    LinkDirectory(parent, id);
    return id;
}

K7RFixtureBuilder::EntryRef K7RFixtureBuilder::AddRawEntry(DirId dir, std::string_view type, uint64_t offset,
                                                            uint32_t length)
{
    if (dir >= directories_.size())
        throw std::out_of_range("AddRawEntry: no such directory");
    K7RByteWriter::FourCCValue(type);
    // Raw entries carry their own offset and length, which are never compared with the real file
    // contents and may point anywhere.
    Entry entry;
    entry.kind = Entry::Kind::Raw;
    entry.rawType = std::string(type);
    entry.rawOffset = offset;
    entry.rawLength = length;
    directories_[dir].entries.push_back(entry);
    return EntryRef{dir, directories_[dir].entries.size() - 1, SIZE_MAX};
}

void K7RFixtureBuilder::OverrideEntry(const EntryRef& ref, const EntryOverrides& overrides)
{
    // Also catches references to unlisted blocks, whose entry index is SIZE_MAX.
    if (ref.directory >= directories_.size() || ref.entry >= directories_[ref.directory].entries.size())
        throw std::out_of_range("OverrideEntry: no such entry");
    // Replaces the whole set: fields given in an earlier call for the same entry are lost unless
    // they are repeated.
    directories_[ref.directory].entries[ref.entry].overrides = overrides;
}

// --- serialisation --------------------------------------------------------

uint32_t K7RFixtureBuilder::DefaultSectionVersion() const
{
    // Sections get a plain 3.0, 2.0 or 1.0: a 2.3 file, for example, holds 2.0 sections.
    if (IsMajor3(header_.version))
        return kVersion3_0;
    return header_.version == kVersion1_0 ? kVersion1_0 : kVersion2_0;
}

uint32_t K7RFixtureBuilder::DefaultPropertyVersion() const
{
    // Property sections stay at 2.0 even in a major-3 file, unlike the other sections.
    return header_.version == kVersion1_0 ? kVersion1_0 : kVersion2_0;
}

std::vector<uint8_t> K7RFixtureBuilder::SerializeHeader() const
{
    HeaderLayout layout = header_.layout;
    // Only Auto follows the version; a layout set by the caller is used as it is, even if it does
    // not suit the version word.
    if (layout == HeaderLayout::Auto)
        layout = IsMajor3(header_.version)         ? HeaderLayout::Bytes272
                 : header_.version == kVersion2_3 ? HeaderLayout::Bytes264
                                                   : HeaderLayout::Bytes232;
    K7RByteWriter w;
    w.FourCC(header_.signature);
    w.U32(header_.version);
    // These two words come before the id and push all later fields back by 8 bytes: the id starts
    // at 16 instead of 8.
    if (layout == HeaderLayout::Bytes272) {
        w.U32(header_.headerLength.value_or(kHeader272));
        w.U32(header_.word12);
    }
    w.Bytes(header_.uniqueId.data(), header_.uniqueId.size());
    w.U32(header_.markBits);
    w.U32(header_.columns);
    w.U32(header_.rows);
    w.U32(header_.rotation);
    WriteLabel(w, header_.whiteBalance);
    if (layout != HeaderLayout::Bytes232)
        WriteLabel(w, header_.colorMode);
    w.Bytes(header_.slotTypes.data(), header_.slotTypes.size());
    for (uint32_t v : header_.slotValues)
        w.U32(v);
    if (layout == HeaderLayout::Bytes272)
        FillTo(w, 0, ActualLength(header_.headerLength, kHeader272));
    // Repeats the size from the layout alone, so a field added or dropped above without adjusting
    // the constants fails here and not in a reader.
    const uint32_t expected = layout == HeaderLayout::Bytes232   ? kHeader232
                              : layout == HeaderLayout::Bytes264 ? kHeader264
                                                                 : ActualLength(header_.headerLength, kHeader272);
    if (w.Size() != expected)
        throw std::logic_error("header layout size mismatch");
    return w.Take();
}

std::vector<uint8_t> K7RFixtureBuilder::SerializeImage(const ImageSection& s) const
{
    K7RByteWriter w;
    // A section's own version wins over the file's, and the layout below follows it, so a file can
    // mix both kinds.
    const uint32_t version = StartSection(w, s.signature, s.version.value_or(DefaultSectionVersion()));
    if (IsMajor3(version))
        w.U32(s.headerLength.value_or(kImageHeader3));
    w.U32(s.imageType);
    w.U32(s.pixelFormat);
    w.U32(s.columns);
    w.U32(s.rows);
    w.U32(s.rowSize);
    // The filler goes between the last header word and the data. With a declared length of 40 the
    // data starts at 40; with 20 it still starts at 36, and only the length word disagrees.
    if (IsMajor3(version)) {
        w.U32(s.word32);
        FillTo(w, 0, ActualLength(s.headerLength, kImageHeader3));
    }
    w.Bytes(s.data);
    return w.Take();
}

std::vector<uint8_t> K7RFixtureBuilder::SerializeCamFile(const CamFileSection& s) const
{
    K7RByteWriter w;
    const uint32_t version = StartSection(w, s.signature, s.version.value_or(DefaultSectionVersion()));
    // The major-3 header has no place for dataWord, so a value set there is written in the older
    // layout only.
    if (IsMajor3(version)) {
        w.U32(s.headerLength.value_or(kCamHeader3));
        w.U32(s.word12);
        w.U32(s.word16);
        w.U32(s.camFileType);
        FillTo(w, 0, ActualLength(s.headerLength, kCamHeader3));
    } else {
        w.U32(s.camFileType);
        // Without an explicit value the word holds the size of the data in bytes.
        w.U32(s.dataWord.value_or(CheckedU32(s.data.size(), "cam-file data size")));
    }
    w.Bytes(s.data);
    return w.Take();
}

std::vector<uint8_t> K7RFixtureBuilder::SerializeProperties(const PropertySection& s) const
{
    K7RByteWriter w;
    const uint32_t version = StartSection(w, s.signature, s.version.value_or(DefaultPropertyVersion()));
    // A 1.0 entry has three words (start, name length, value length), later ones two (name start,
    // value start). Six words are thus two entries or three.
    const size_t wordsPerEntry = version == kVersion1_0 ? 3 : 2;
    w.U32(s.entryCount.value_or(CheckedU32(s.entryWords.size() / wordsPerEntry, "entry count")));
    w.U32(s.charType);
    w.U32(s.encryption);
    // Counts 16-bit units, not bytes: 6 characters take 12 bytes in the file.
    w.U32(s.charCount.value_or(CheckedU32(s.chars.size(), "character count")));
    for (uint32_t word : s.entryWords)
        w.U32(word);
    for (char16_t c : s.chars)
        w.U16(static_cast<uint16_t>(c));
    return w.Take();
}

std::vector<uint8_t> K7RFixtureBuilder::SerializeBlock(const Block& block) const
{
    // The first three kinds get a header built from their fields; a raw section is written byte
    // for byte as given.
    if (const auto* image = std::get_if<ImageSection>(&block))
        return SerializeImage(*image);
    if (const auto* cam = std::get_if<CamFileSection>(&block))
        return SerializeCamFile(*cam);
    if (const auto* props = std::get_if<PropertySection>(&block))
        return SerializeProperties(*props);
    return std::get<RawSection>(block).bytes;
}

uint64_t K7RFixtureBuilder::DirectorySize(const DirNode& dir) const
{
    // Must give exactly the number of bytes SerializeDirectory writes, as Build places the
    // directories by it before any is serialised. A change to the entry layout has to be made in
    // both.
    const uint32_t version = dir.options.version.value_or(DefaultSectionVersion());
    if (!IsMajor3(version))
        return kDirHead2 + uint64_t(kEntry2) * dir.entries.size();
    uint64_t size = ActualLength(dir.options.headLength, kDirHead3);
    // An entry's own declared length goes before the directory's. Two standard entries give 16 + 2
    // * 20 = 56 bytes; declaring 24 for one of them gives 60.
    for (const Entry& e : dir.entries)
        size += ActualLength(e.overrides.entryLength ? e.overrides.entryLength : dir.options.entryLength, kEntry3);
    return size;
}

std::vector<uint8_t> K7RFixtureBuilder::SerializeDirectory(const DirNode& dir,
                                                           const std::vector<uint64_t>& blockOffsets,
                                                           const std::vector<uint64_t>& blockSizes,
                                                           const std::vector<uint64_t>& dirOffsets,
                                                           const std::vector<uint64_t>& dirSizes) const
{
    K7RByteWriter w;
    const bool major3 =
        IsMajor3(StartSection(w, dir.options.signature, dir.options.version.value_or(DefaultSectionVersion())));
    // An overridden count changes this word only; the loop below still writes all the entries that
    // were added.
    const uint32_t count = dir.options.entryCount.value_or(CheckedU32(dir.entries.size(), "entry count"));
    if (major3) {
        w.U32(dir.options.headLength.value_or(kDirHead3));
        w.U32(count);
        FillTo(w, 0, ActualLength(dir.options.headLength, kDirHead3));
    } else {
        w.U32(count);
    }
    for (const Entry& e : dir.entries) {
        // The raw values serve as the starting point; block and directory entries replace them
        // with the positions Build worked out.
        uint64_t offset = e.rawOffset;
        uint64_t length = e.rawLength;
        std::string type = e.rawType;
        if (e.kind == Entry::Kind::Block) {
            offset = blockOffsets[e.target];
            length = blockSizes[e.target];
            const Block& b = blocks_[e.target];
            type = std::visit([](const auto& s) { return s.entryType; }, b);
        } else if (e.kind == Entry::Kind::Directory) {
            offset = dirOffsets[e.target];
            length = dirSizes[e.target];
            type = "DIRP";
        }
        // Overrides come last, so they win over resolved and raw values alike.
        offset = e.overrides.offset.value_or(offset);
        // The real length is checked even when an override replaces it, because the argument of
        // value_or is evaluated first.
        const uint32_t len = e.overrides.length.value_or(CheckedU32(length, "section length"));
        type = e.overrides.type.value_or(type);
        if (major3) {
            const std::optional<uint32_t> declared =
                e.overrides.entryLength ? e.overrides.entryLength : dir.options.entryLength;
            // Filler is measured from the start of this entry, not from the start of the
            // directory.
            const size_t start = w.Size();
            w.U32(declared.value_or(kEntry3));
            // The high word comes first although each word is little-endian: offset 0x100000010 is
            // written as the words 1 and 0x10.
            w.U32(static_cast<uint32_t>(offset >> 32));
            w.U32(static_cast<uint32_t>(offset));
            w.U32(len);
            w.FourCC(type);
            FillTo(w, start, ActualLength(declared, kEntry3));
        } else {
            // This layout has room for the low 32 bits of the offset only.
            w.U32(static_cast<uint32_t>(offset));
            w.U32(len);
            w.FourCC(type);
        }
    }
    return w.Take();
}

// Changes nothing in the builder, so it can be called again, also after more sections have been
// added. The map is optional and receives the offsets and sizes used.
std::vector<uint8_t> K7RFixtureBuilder::Build(FileMap* map) const
{
    FileMap m;
    K7RByteWriter out;
    out.Bytes(SerializeHeader());
    m.headerBytes = out.Size();
    for (const Block& block : blocks_) {
        // Taken before the block is appended, so it is the position of the block's first byte.
        m.blockOffsets.push_back(out.Size());
        const std::vector<uint8_t> bytes = SerializeBlock(block);
        m.blockSizes.push_back(bytes.size());
        out.Bytes(bytes);
    }
    // Without a directory the file ends after the last block, and the map's directory lists stay
    // empty.
    if (trailer_ != TrailerKind::NoDirectory) {
        uint64_t position = out.Size();
        // All positions are worked out before any directory is written, because an entry may point
        // to a directory further on. If the top one starts at 1000 and has one 12-byte entry, it
        // takes 24 bytes and the next starts at 1024.
        for (const DirNode& dir : directories_) {
            m.directoryOffsets.push_back(position);
            m.directorySizes.push_back(DirectorySize(dir));
            position += m.directorySizes.back();
        }
        for (const DirNode& dir : directories_)
            out.Bytes(SerializeDirectory(dir, m.blockOffsets, m.blockSizes, m.directoryOffsets, m.directorySizes));
        m.trailerOffset = out.Size();
        const uint64_t offset = directoryOffset_.value_or(m.directoryOffsets[kTopDirectory]);
        // Word64 forces the wide trailer for any version; Auto uses it for major-3 files only.
        const bool wide = trailer_ == TrailerKind::Word64 ||
                          (trailer_ == TrailerKind::Auto && IsMajor3(header_.version));
        if (wide) {
            out.U32(static_cast<uint32_t>(offset >> 32));  // high word first
            out.U32(static_cast<uint32_t>(offset));
        } else {
            out.U32(static_cast<uint32_t>(offset));
        }
    }
    std::vector<uint8_t> bytes = out.Take();
    // The map is not adjusted to the cut, so it may name positions beyond the shortened end.
    if (truncateAt_ && *truncateAt_ < bytes.size())
        bytes.resize(*truncateAt_);
    // Filled only at the end, so an exception on the way leaves the caller's map as it was.
    if (map)
        *map = std::move(m);
    return bytes;
}

// --- factories ------------------------------------------------------------

K7RFixtureBuilder::ImageSection K7RFixtureBuilder::Image(uint32_t pixelFormat, uint32_t columns, uint32_t rows,
                                                         uint32_t rowSize, std::vector<uint8_t> data,
                                                         uint32_t imageType)
{
    // The data is not compared with the columns, rows or row size, so sections that do not add up
    // can be made on purpose.
    ImageSection s;
    s.pixelFormat = pixelFormat;
    s.columns = columns;
    s.rows = rows;
    s.rowSize = rowSize;
    s.imageType = imageType;
    s.data = std::move(data);
    return s;
}

K7RFixtureBuilder::ImageSection K7RFixtureBuilder::JpegImage(uint32_t columns, uint32_t rows,
                                                             std::vector<uint8_t> jpegStream, uint32_t imageType)
{
    // The row size is 0, since the rows of a compressed stream have no fixed length.
    return Image(kPixelJpeg, columns, rows, 0, std::move(jpegStream), imageType);
}

K7RFixtureBuilder::ImageSection K7RFixtureBuilder::M4Image(uint32_t columns, uint32_t rows,
                                                           const std::vector<uint16_t>& rgb,
                                                           const std::array<uint16_t, 3>& predictors,
                                                           const M4TestEncoder::CodeTable& table)
{
    return Image(kPixelHuffmanM4, columns, rows, 0, M4TestEncoder::EncodeImage(columns, rows, rgb, predictors, table));
}

K7RFixtureBuilder::CamFileSection K7RFixtureBuilder::PlainCamFile(std::vector<uint8_t> bytes, uint32_t type)
{
    CamFileSection s;
    s.camFileType = type;
    s.data = std::move(bytes);
    return s;
}

K7RFixtureBuilder::CamFileSection K7RFixtureBuilder::ScrambledCamFile(const std::vector<uint8_t>& plain,
                                                                      uint32_t seed, uint32_t scrambleVersion,
                                                                      std::string_view scrambleSignature)
{
    // The signature, version and seed stay readable in the first 12 bytes, and only the rest is
    // scrambled; a reader takes the seed from there to restart the key sequence. 100 plain bytes
    // become 112.
    K7RByteWriter w;
    w.FourCC(scrambleSignature);
    w.U32(scrambleVersion);
    w.U32(seed);
    w.Bytes(K7RCamFileScrambler::Scramble(plain, seed));
    return PlainCamFile(w.Take(), kCamFileScrambled);
}

K7RFixtureBuilder::CamFileSection K7RFixtureBuilder::M4CamFile(const M4TestEncoder::CamFileBlock& block)
{
    CamFileSection s = PlainCamFile(block.data, kCamFileHuffmanM4);
    // Replaces the default, which would be the size of the stored data, with the length the
    // encoder reports.
    s.dataWord = block.meaningfulLength;
    return s;
}

K7RFixtureBuilder::PropertySection K7RFixtureBuilder::Properties(
    const std::vector<std::pair<std::u16string, std::u16string>>& pairs, uint32_t version)
{
    PropertySection s;
    s.version = version;
    for (const auto& [name, value] : pairs) {
        // Read before anything is appended, so it is the index of the name's first character.
        const uint32_t start = CheckedU32(s.chars.size(), "character data");
        // The pair "AB" = "C" gives the words 0, 2, 1 and the characters ABC in version 1.0. Later
        // versions get the words 0, 3 and a zero after each string instead of lengths.
        if (version == kVersion1_0) {
            s.entryWords.insert(s.entryWords.end(), {start, CheckedU32(name.size(), "name length"),
                                                     CheckedU32(value.size(), "value length")});
            s.chars += name;
            s.chars += value;
        } else {
            s.chars += name;
            s.chars.push_back(0);
            // Must stand between the name's terminator and the value, since the current size is
            // the value's start index.
            s.entryWords.insert(s.entryWords.end(), {start, CheckedU32(s.chars.size(), "character data")});
            s.chars += value;
            s.chars.push_back(0);
        }
    }
    // An even number of 16-bit units makes the text a multiple of 4 bytes: the 5 units of the
    // example above become 6, or 12 bytes.
    if (version != kVersion1_0 && s.chars.size() % 2 != 0)
        s.chars.push_back(0);
    return s;
}

// --- helpers --------------------------------------------------------------

K7RFixtureBuilder::Label32 K7RFixtureBuilder::Label(std::string_view text)
{
    // Exactly 32 characters are allowed and fill the field without a terminating zero.
    if (text.size() > 32)
        throw std::length_error("label field holds at most 32 characters");
    Label32 label{};
    std::copy(text.begin(), text.end(), label.begin());
    return label;
}

// Copies the bits unchanged: 1.0f becomes 0x3F800000.
uint32_t K7RFixtureBuilder::FloatBits(float value) { return std::bit_cast<uint32_t>(value); }

// Meant for bytes that Build has returned; writes little-endian and throws when the word would
// pass the end.
void K7RFixtureBuilder::PatchU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    K7RByteWriter::PutU32(bytes, at, value);
}

void K7RFixtureBuilder::PatchBytes(std::vector<uint8_t>& bytes, size_t at, const std::vector<uint8_t>& patch)
{
    // Patches overwrite but never extend the file; an empty patch at the very end is accepted.
    if (at > bytes.size() || bytes.size() - at < patch.size())
        throw std::out_of_range("PatchBytes beyond the end");
    std::copy(patch.begin(), patch.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

std::filesystem::path K7RFixtureBuilder::WriteToFolder(const std::vector<uint8_t>& bytes,
                                                       const std::filesystem::path& folder, const std::string& name)
{
    const std::filesystem::path path = folder / name;
    // The folder must already exist, as opening a stream does not create one. An older file of the
    // same name is replaced.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file)
        throw std::runtime_error("cannot create " + path.string());
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing writes out what is still buffered, so an error such as a full disk may show only
    // now; that is why the state is tested after it.
    file.close();
    if (!file)
        throw std::runtime_error("cannot write " + path.string());
    return path;
}

}  // namespace lvtest
