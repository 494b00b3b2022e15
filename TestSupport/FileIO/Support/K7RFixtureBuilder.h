// K7RFixtureBuilder: makes whole K7R raw files, byte by byte, for tests.
// No raw file from elsewhere is ever used; every K7R fixture comes from here.
//
// What it can make
// - File header of every version: 2.0, 2.2 and other 2.x (232-byte layout),
//   2.3 (264 bytes), the literal "1.0" (232 bytes), major 3 (272 bytes, with
//   its header-length word; a longer header length appends filler bytes), and
//   any other version word (e.g. 4.0) or signature for rejection tests.
//   Every field is settable: unique identifier, mark bits, columns, rows,
//   rotation, white-balance and colour-mode labels (Label(): up to 31
//   characters terminated, exactly 32 unterminated), 32 extended-data slots.
// - Trailer: 4-byte directory offset, or for major 3 the 8-byte high/low pair;
//   the offset and the trailer kind can be overridden, or directories and
//   trailer left out entirely (TrailerKind::NoDirectory).
// - Directories "SECd": 12-byte entries (versions 2 and "1.0") or 20-byte
//   entries (major 3, 16-byte head), with head/entry lengths above the
//   standard (extra bytes are filler) or below it (the field only), a false
//   entry count, a false signature; nested "DIRP" directories, including
//   links to the directory itself or an ancestor, and raw entries with any
//   offset, length and type.
// - Image sections "SECi" (28-byte header, or 36 for major 3) with any image
//   type, pixel format, size, row size and payload (see K7RPixelPacker for
//   the row layouts, M4TestEncoder for format 30, JpegImage for format 18).
// - Cam-file sections "SECc": plain, scrambled (type 2, "FCEb" header and the
//   K7RCamFileScrambler sequence) and M4-coded (type 4); 16- or 24-byte headers.
// - Property sections "SECp": version-2 layout (8-byte entries, terminated
//   UTF-16 strings) or "1.0" layout (12-byte entries, unterminated), from
//   pairs or fully raw (entry words, character data, counts, type, flag).
// - Unlisted padding blocks and raw sections of any type.
// - Corruption: any header/section field above, entry overrides (offset,
//   length, type, entry length), TruncateAt(n), and the Patch helpers on
//   the built bytes.
//
// Defaults: version 2.3, signature "BRKb". Each section's version word, when
// not set, follows the file: major 3 -> 0x00030000, "1.0" -> "1.0", else 2.0.
// A section's header layout follows its own version word (major 3 -> the
// long layout, anything else -> the version-2 layout). Blocks are written in
// the order they were added, right after the header; the directories follow
// (top level first, then nested ones in creation order), then the trailer.
// Section length in an entry = the section's bytes (header and data), a
// "DIRP" entry's length = the nested directory's bytes.
//
// Example:
//   K7RFixtureBuilder b;
//   b.Version(K7RFixtureBuilder::kVersion2_3).Size(8, 2).WhiteBalance("Daylight");
//   b.AddImage(K7RFixtureBuilder::Image(0, 8, 2, rowSize, rows));
//   b.AddProperties(K7RFixtureBuilder::Properties({{u"ISO", u"200"}}));
//   std::vector<uint8_t> bytes = b.Build();
//   K7RFixtureBuilder::WriteToFolder(bytes, folder, "a.k7r");
//
// Notes for users: the M4 decoding rules fill a read buffer of 10,000 (image)
// or 1,000 (cam-file) bytes at each plane start; AddPadding() after an M4
// section gives a small fixture that many bytes when a test needs it.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "Support/M4TestEncoder.h"

namespace lvtest {

class K7RFixtureBuilder {
public:
    static constexpr uint32_t kVersion1_0 = 0x00302E31;  // the characters "1.0" and a zero byte
    static constexpr uint32_t kVersion2_0 = 0x00020000;
    static constexpr uint32_t kVersion2_2 = 0x00020002;
    static constexpr uint32_t kVersion2_3 = 0x00020003;
    static constexpr uint32_t kVersion3_0 = 0x00030000;
    static constexpr uint32_t kVersion4_0 = 0x00040000;
    static constexpr uint32_t kScrambleVersion = 0x00010000;

    static constexpr uint32_t kPixelJpeg = 18;
    static constexpr uint32_t kPixelHuffmanM4 = 30;
    static constexpr uint32_t kCamFileScrambled = 2;
    static constexpr uint32_t kCamFileHuffmanM4 = 4;
    static constexpr uint8_t kFiller = 0xEE;  // extra header bytes a reader must skip

    using DirId = size_t;
    static constexpr DirId kTopDirectory = 0;
    using Label32 = std::array<uint8_t, 32>;

    enum class HeaderLayout { Auto, Bytes232, Bytes264, Bytes272 };
    // NoDirectory: neither directories nor trailer (a file whose writing stopped after the header).
    enum class TrailerKind { Auto, Word32, Word64, NoDirectory };

    struct Header {
        std::string signature = "BRKb";
        uint32_t version = kVersion2_3;
        HeaderLayout layout = HeaderLayout::Auto;  // Auto: major 3 -> 272, 2.3 -> 264, else 232
        std::optional<uint32_t> headerLength;      // 272 layout only; default 272
        uint32_t word12 = 0;                       // 272 layout: the word at 12
        std::array<uint8_t, 16> uniqueId{};
        uint32_t markBits = 0;
        uint32_t columns = 0;
        uint32_t rows = 0;
        uint32_t rotation = 0;
        Label32 whiteBalance{};
        Label32 colorMode{};  // not stored by the 232-byte layout
        std::array<uint8_t, 32> slotTypes{};
        std::array<uint32_t, 32> slotValues{};
    };

    struct ImageSection {
        std::string entryType = "IMAG";  // or "IMA2"
        std::string signature = "SECi";
        std::optional<uint32_t> version;
        std::optional<uint32_t> headerLength;  // major 3 only; default 36
        uint32_t imageType = 0;
        uint32_t pixelFormat = 0;
        uint32_t columns = 0;
        uint32_t rows = 0;
        uint32_t rowSize = 0;
        uint32_t word32 = 0;  // major 3: the word at 32
        std::vector<uint8_t> data;
    };

    struct CamFileSection {
        std::string entryType = "CAMF";
        std::string signature = "SECc";
        std::optional<uint32_t> version;
        std::optional<uint32_t> headerLength;  // major 3 only; default 24
        uint32_t camFileType = 1;
        std::optional<uint32_t> dataWord;  // version 2, offset 12; default data.size()
        uint32_t word12 = 0;               // major 3: the two further words at 12 and 16
        uint32_t word16 = 0;
        std::vector<uint8_t> data;  // everything after the section header
    };

    struct PropertySection {
        std::string entryType = "PROP";
        std::string signature = "SECp";
        std::optional<uint32_t> version;          // "1.0" -> 12-byte entries, else 8-byte entries;
                                                  // default "1.0" in "1.0" files, else 2.0
        std::optional<uint32_t> entryCount;       // default: entry words / words per entry
        uint32_t charType = 0;
        uint32_t encryption = 0;
        std::optional<uint32_t> charCount;        // default: chars.size()
        std::vector<uint32_t> entryWords;         // 2 per entry (name, value offsets) or 3 ("1.0")
        std::u16string chars;                     // the character data
    };

    struct RawSection {
        std::string entryType;  // empty: not listed in any directory
        std::vector<uint8_t> bytes;
    };

    struct DirectoryOptions {
        std::string signature = "SECd";
        std::optional<uint32_t> version;      // default follows the file like sections
        std::optional<uint32_t> headLength;   // major 3 only; default 16
        std::optional<uint32_t> entryLength;  // major 3 only; default 20
        std::optional<uint32_t> entryCount;   // default: the real number of entries
    };

    struct EntryOverrides {
        std::optional<uint64_t> offset;  // 12-byte entries keep the low 32 bits
        std::optional<uint32_t> length;
        std::optional<std::string> type;
        std::optional<uint32_t> entryLength;  // 20-byte entries: this entry's length word
    };

    struct EntryRef {
        DirId directory = kTopDirectory;
        size_t entry = 0;
        size_t block = SIZE_MAX;  // index of the block written for it (SIZE_MAX: none)
    };

    // Where things went, filled by Build.
    struct FileMap {
        size_t headerBytes = 0;
        std::vector<uint64_t> blockOffsets;  // in the order blocks were added
        std::vector<uint64_t> blockSizes;
        std::vector<uint64_t> directoryOffsets;  // by DirId
        std::vector<uint64_t> directorySizes;
        uint64_t trailerOffset = 0;
    };

    K7RFixtureBuilder();

    // --- header (fluent) ---
    Header& GetHeader() { return header_; }
    K7RFixtureBuilder& Signature(std::string_view signature);
    K7RFixtureBuilder& Version(uint32_t versionWord);
    K7RFixtureBuilder& Layout(HeaderLayout layout);
    K7RFixtureBuilder& HeaderLength(uint32_t length);
    K7RFixtureBuilder& UniqueId(const std::array<uint8_t, 16>& id);
    K7RFixtureBuilder& MarkBits(uint32_t bits);
    K7RFixtureBuilder& Size(uint32_t columns, uint32_t rows);
    K7RFixtureBuilder& Rotation(uint32_t degrees);
    K7RFixtureBuilder& WhiteBalance(std::string_view label);
    K7RFixtureBuilder& WhiteBalance(const Label32& raw);
    K7RFixtureBuilder& ColorMode(std::string_view label);
    K7RFixtureBuilder& ColorMode(const Label32& raw);
    K7RFixtureBuilder& ExtendedSlot(unsigned slot, uint8_t type, uint32_t value);
    K7RFixtureBuilder& ExtendedSlotFloat(unsigned slot, uint8_t type, float value);

    // --- trailer and overall shape ---
    K7RFixtureBuilder& Trailer(TrailerKind kind);
    K7RFixtureBuilder& DirectoryOffset(uint64_t offset);  // what the trailer says
    K7RFixtureBuilder& TruncateAt(size_t size);            // cut the built file to `size` bytes

    // --- sections ---
    EntryRef AddImage(const ImageSection& section, DirId dir = kTopDirectory);
    EntryRef AddCamFile(const CamFileSection& section, DirId dir = kTopDirectory);
    EntryRef AddProperties(const PropertySection& section, DirId dir = kTopDirectory);
    EntryRef AddRawSection(const RawSection& section, DirId dir = kTopDirectory);
    // Bytes between blocks that no directory lists.
    void AddPadding(size_t bytes, uint8_t value = 0);

    // --- directories ---
    DirectoryOptions& Directory(DirId dir);
    // A directory written to the file but listed nowhere until linked.
    DirId NewDirectory();
    DirId NewDirectory(const DirectoryOptions& options);
    // A "DIRP" entry in `from` that points at `target` (may be `from` itself or an ancestor).
    EntryRef LinkDirectory(DirId from, DirId target);
    DirId AddNestedDirectory(DirId parent = kTopDirectory);
    DirId AddNestedDirectory(DirId parent, const DirectoryOptions& options);
    // An entry backed by no bytes of the builder.
    EntryRef AddRawEntry(DirId dir, std::string_view type, uint64_t offset, uint32_t length);
    void OverrideEntry(const EntryRef& ref, const EntryOverrides& overrides);

    std::vector<uint8_t> Build(FileMap* map = nullptr) const;

    // --- section factories ---
    static ImageSection Image(uint32_t pixelFormat, uint32_t columns, uint32_t rows, uint32_t rowSize,
                              std::vector<uint8_t> data, uint32_t imageType = 0);
    static ImageSection JpegImage(uint32_t columns, uint32_t rows, std::vector<uint8_t> jpegStream,
                                  uint32_t imageType = 0);
    // Format 30 image from interleaved R, G, B samples (0..4095).
    static ImageSection M4Image(uint32_t columns, uint32_t rows, const std::vector<uint16_t>& rgb,
                                const std::array<uint16_t, 3>& predictors = {512, 512, 512},
                                const M4TestEncoder::CodeTable& table = M4TestEncoder::DefaultTable());
    static CamFileSection PlainCamFile(std::vector<uint8_t> bytes, uint32_t type = 1);
    // Type 2: "FCEb", version, seed, then the bytes scrambled from that seed.
    static CamFileSection ScrambledCamFile(const std::vector<uint8_t>& plain, uint32_t seed,
                                           uint32_t scrambleVersion = kScrambleVersion,
                                           std::string_view scrambleSignature = "FCEb");
    // Type 4 with the block's meaningful length as data word.
    static CamFileSection M4CamFile(const M4TestEncoder::CamFileBlock& block);
    // Pairs in the layout of `version`: version 2 -> name, 0, value, 0 for each
    // pair, character count rounded up to even; "1.0" -> name and value
    // directly after each other, no terminators.
    static PropertySection Properties(const std::vector<std::pair<std::u16string, std::u16string>>& pairs,
                                      uint32_t version = kVersion2_0);

    // --- helpers ---
    // A label field: the text, zero-terminated when shorter than 32 characters.
    static Label32 Label(std::string_view text);
    static uint32_t FloatBits(float value);
    static bool IsMajor3(uint32_t versionWord) { return (versionWord >> 16) == 3; }
    static void PatchU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value);
    static void PatchBytes(std::vector<uint8_t>& bytes, size_t at, const std::vector<uint8_t>& patch);
    // Writes the bytes to folder/name (folder must exist); throws on any failure.
    static std::filesystem::path WriteToFolder(const std::vector<uint8_t>& bytes,
                                               const std::filesystem::path& folder, const std::string& name);

private:
    using Block = std::variant<ImageSection, CamFileSection, PropertySection, RawSection>;

    struct Entry {
        enum class Kind { Block, Directory, Raw } kind = Kind::Block;
        size_t target = 0;  // block index or DirId
        std::string rawType;
        uint64_t rawOffset = 0;
        uint32_t rawLength = 0;
        EntryOverrides overrides;
    };

    struct DirNode {
        DirectoryOptions options;
        std::vector<Entry> entries;
    };

    EntryRef AddBlock(Block block, const std::string& entryType, DirId dir);
    uint32_t DefaultSectionVersion() const;
    uint32_t DefaultPropertyVersion() const;
    std::vector<uint8_t> SerializeHeader() const;
    std::vector<uint8_t> SerializeBlock(const Block& block) const;
    std::vector<uint8_t> SerializeImage(const ImageSection& s) const;
    std::vector<uint8_t> SerializeCamFile(const CamFileSection& s) const;
    std::vector<uint8_t> SerializeProperties(const PropertySection& s) const;
    uint64_t DirectorySize(const DirNode& dir) const;
    std::vector<uint8_t> SerializeDirectory(const DirNode& dir, const std::vector<uint64_t>& blockOffsets,
                                            const std::vector<uint64_t>& blockSizes,
                                            const std::vector<uint64_t>& dirOffsets,
                                            const std::vector<uint64_t>& dirSizes) const;

    Header header_;
    TrailerKind trailer_ = TrailerKind::Auto;
    std::optional<uint64_t> directoryOffset_;
    std::optional<size_t> truncateAt_;
    std::vector<Block> blocks_;
    std::vector<DirNode> directories_;
};

}  // namespace lvtest
