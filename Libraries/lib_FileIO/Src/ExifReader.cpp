// The reading half of the EXIF code: EXIF directories of camera and saved
// files into property lists, the text maker note, the thumbnail finder and
// the byte-order readers.
//
// The data come from outside: every byte is located through Block, which
// checks it against the block's length first, and value sizes are computed in
// 64 bits, so no count or offset can lead a read out of the block.
#include "Exif.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "CLocaleFormat.h"
#include "ExifCarriedEntries.h"
#include "ExifSupport.h"
#include "FDebug.h"
#include "FPropList.h"

using namespace exif_detail;

namespace
{

// Sub-directories are followed this deep below the top-level directory (the
// EXIF directory and its interoperability directory need 2) ...
constexpr int kMaxDepth = 3;
// ... and at most this many directories are read in one call.
constexpr std::size_t kMaxDirectories = 16;
// Directory offsets beyond this are refused, so that offset arithmetic in 64
// bits never overflows.
constexpr std::int64_t kMaxDirOffset = std::int64_t(1) << 62;

// The bytes that may be read: `length` bytes from the top-level directory on.
// Positions are counted from that directory; stored offsets are counted from
// the origin that lies `dirOffset` bytes before it.
struct Block
{
    // First byte of the top-level directory, which is position 0. The block does not own the
    // bytes, so they must stay readable for as long as it is used.
    const unsigned char* start;
    std::uint64_t length;
    // Zero where positions and stored offsets are the same, as for a whole header. It is negative
    // when the directory lies in front of the origin.
    std::int64_t dirOffset;

    // Compares by subtraction because pos + size could wrap around. With length 100, pos 98 and
    // size 4, the test is 4 <= 2 and fails. An empty range at pos == length passes.
    bool Contains(std::uint64_t pos, std::uint64_t size) const
    {
        return pos <= length && size <= length - pos;
    }
    // The position of a stored offset when `size` bytes from there lie in the
    // block.
    bool Locate(std::int64_t offset, std::uint64_t size, std::uint64_t& pos) const
    {
        // With dirOffset 8, a stored offset of 50 is position 42. An offset smaller than dirOffset
        // points in front of the directory and gives a negative p, which must be refused before
        // the cast to unsigned turns it into a huge position.
        const std::int64_t p = offset - dirOffset;
        if (p < 0 || !Contains(static_cast<std::uint64_t>(p), size))
            return false;
        pos = static_cast<std::uint64_t>(p);
        return true;
    }
    // The offset from the origin of a position in the block.
    std::int64_t OffsetOf(std::uint64_t pos) const { return static_cast<std::int64_t>(pos) + dirOffset; }
    // Does no check itself, so the range must have passed Contains or Locate first.
    const unsigned char* At(std::uint64_t pos) const { return start + pos; }
};

// The text of a value: its bytes up to the first 0 byte; nothing when the
// value holds no 0 byte.
std::optional<std::string> TextOf(const unsigned char* value, std::uint64_t size)
{
    // A value of size 0 has no terminator either, so an ASCII entry with count 0 counts as
    // unterminated.
    const void* zero = std::memchr(value, 0, static_cast<std::size_t>(size));
    if (!zero)
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(value), static_cast<const unsigned char*>(zero) - value);
}

std::string Formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Formatted(const char* format, ...)
{
    // Each caller formats a single number. The longest is a float in fixed notation, about 40
    // characters, so this size leaves ample room.
    char text[512];
    va_list args;
    va_start(args, format);
    CLocaleVformatCut(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// The exposure-time text of t seconds (t > 0, finite): whole seconds from 4
// seconds on, tenths from 0.28 seconds on, else a fraction "1/n".
std::string ExposureText(double t)
{
    // For example 4.6 gives "5", 0.5 gives "0.5", and 0.008 gives 1 / 0.008 = 125 and so "1/125".
    // The last branch divides by t, which is why callers must filter out zero, negative and NaN
    // first.
    if (t >= 4)
        return Formatted("%d", ClampToInt(RoundHalfAway(t)));
    if (t >= 0.28)
        return Formatted("%.1f", t);
    return Formatted("1/%d", ClampToInt(RoundHalfAway(1 / t)));
}

// The debug messages print with %d, so 64-bit positions and sizes must become an int before they
// are passed as variable arguments.
int DebugInt(std::int64_t x)
{
    return ClampToInt(x);
}

// The word that follows `prefix` at the start of `text`, after white space,
// up to the next white space ("prefix%s" of scanf); empty when there is none.
std::string WordAfter(const std::string& text, const char* prefix)
{
    // A text shorter than the prefix compares as different, so the scan below starts inside the
    // text or at its end. "CC:  Auto x" with the prefix "CC:" yields "Auto".
    const std::size_t n = std::strlen(prefix);
    if (text.compare(0, n, prefix) != 0)
        return std::string();
    std::size_t first = n;
    while (first < text.size() && IsCSpace(text[first]))
        ++first;
    std::size_t last = first;
    while (last < text.size() && !IsCSpace(text[last]))
        ++last;
    return text.substr(first, last - first);
}

// The number that follows `prefix` at the start of `text` ("prefix%f").
std::optional<double> NumberAfter(const std::string& text, const char* prefix)
{
    const std::size_t n = std::strlen(prefix);
    if (text.compare(0, n, prefix) != 0)
        return std::nullopt;
    const char* from = text.c_str() + n;
    char* end = nullptr;
    const double value = CLocaleStrtod(from, &end);
    // Nothing was consumed, so there is no number after the prefix. This keeps a missing number
    // apart from a real 0.
    if (end == from)
        return std::nullopt;
    // Goes through float because "%f" of scanf stores a float: the result has float precision, so
    // 0.1 becomes about 0.1000000015.
    return static_cast<double>(static_cast<float>(value));
}

// The head of a directory entry: tag, type, count, the size of one value
// (0 for an unknown type) and of the whole value, in 64 bits.
struct EntryHead
{
    // The readers unpack this struct by structured binding, so the order of the fields matters:
    // swapping two of them would silently swap the variables there.
    unsigned int tag;
    unsigned int format;
    std::uint32_t count;
    unsigned int unit;
    // A count of 0x20000001 with 8-byte values gives 0x100000008. In 32 bits that would shrink to
    // 8 and pass the range check.
    std::uint64_t size;
};

// Reads one directory tree depth first into the property list. Read walks the entries, Act turns
// each one into properties, and a pointer entry leads back into Read through FollowSubDirectory.
// Use one reader per call, since the visited positions and the dates are state of that run.
class DirectoryReader
{
public:
    // Keeps references to the block and the list, so both must outlive the reader.
    DirectoryReader(const Block& block, bool bigEndian, FPropList& list)
        : m_block(block), m_bigEndian(bigEndian), m_list(list)
    {
    }

    // Reads the top-level directory; `exifDirectory` as ProcessExifDirAt's.
    int ReadTop(bool exifDirectory)
    {
        // Enters the top-level directory as visited, so that a pointer entry leading back to it is
        // refused.
        m_visited.push_back(0);
        // Passing 34665 makes Read treat the directory as one reached through the EXIF pointer, so
        // its entries are kept without looking for the version tag.
        return Read(0, 0, exifDirectory ? 34665u : 0u);
    }

private:
    // These readers do not check the position. The byte order is a parameter because a maker note
    // can use the opposite order to the directory around it.
    unsigned int U16(std::uint64_t pos, bool bigEndian) const { return Get16u(m_block.At(pos), bigEndian); }
    std::uint32_t U32(std::uint64_t pos, bool bigEndian) const { return Get32u(m_block.At(pos), bigEndian); }
    // The caller must have checked the 12 bytes of the entry: tag (2), type (2), count (4), then 4
    // bytes holding the value or its offset.
    EntryHead Head(std::uint64_t entry, bool bigEndian) const
    {
        EntryHead h;
        h.tag = U16(entry, bigEndian);
        h.format = U16(entry + 2, bigEndian);
        h.count = U32(entry + 4, bigEndian);
        h.unit = ExifFormatSize(static_cast<int>(h.format));
        h.size = std::uint64_t(h.count) * h.unit;
        return h;
    }

    void Append(const char* key, const std::string& value)
    {
        m_list.AddPropPair(FUnicodeStr(key), FUnicodeStr(value.c_str()));
    }

    // Reads the directory at `dir`, reached through the pointer entry `via`
    // (0 for the top-level directory).
    int Read(std::uint64_t dir, int depth, unsigned int via);
    // True when the directory at `dir` of `count` entries holds `tag`.
    bool Holds(std::uint64_t dir, unsigned int count, unsigned int tag) const;
    // `value` points at the checked bytes of the entry. `text` is set for ASCII entries and null
    // for the others, which have at least one whole value.
    void Act(unsigned int tag, unsigned int format, std::uint32_t count, const unsigned char* value,
             const std::string* text, int depth);
    void FollowSubDirectory(unsigned int tag, double offset, int depth);
    void ReadMakerNote(std::uint64_t note);
    void ActOnMakerNoteText(unsigned int tag, const std::string& text);

    const Block& m_block;
    const bool m_bigEndian;
    FPropList& m_list;
    // Positions of the directories entered so far, including the top-level one. It serves both to
    // stop loops and to count directories against kMaxDirectories.
    std::vector<std::uint64_t> m_visited;

    // Dates of the directory being read, for "TIME".
    std::optional<std::uint32_t> m_original;
    std::optional<std::uint32_t> m_digitized;
};

// Scans the entries without range checks, so the caller must have verified that `count` entries
// lie in the block.
bool DirectoryReader::Holds(std::uint64_t dir, unsigned int count, unsigned int tag) const
{
    for (unsigned int i = 0; i < count; ++i)
        if (U16(dir + 2 + 12 * std::uint64_t(i), m_bigEndian) == tag)
            return true;
    return false;
}

// Returns 1 when the directory was read to its end and 0 when it was cut short. Entries are acted
// on in stored order, so properties set before a bad entry stay in the list even when the result
// is 0.
int DirectoryReader::Read(std::uint64_t dir, int depth, unsigned int via)
{
    if (!m_block.Contains(dir, 2))
        return 0;
    const unsigned int count = U16(dir, m_bigEndian);
    if (count == 0) {
        // An EXIF directory without entries (or a top-level directory
        // without any, which holds no EXIF facts either) is kept too: none
        // to carry.
        if (via == 34665 || via == 0)
            ExifCarriedEntries().Store(m_list, ExifCarriedEntries::kExifKey);
        // An empty directory needs only its two count bytes; the next-directory offset is not
        // asked for here.
        return 1;
    }
    // The entries and the next-directory offset must lie in the block.
    if (!m_block.Contains(dir, 2 + 12 * std::uint64_t(count) + 4)) {
        FDebugPrintf("Exif directory of %u entries runs past the end of the block\n", count);
        return 0;
    }
    // The EXIF directory (the one IFD0 points at, or a top-level directory
    // that is one itself, holding the EXIF version) and its
    // interoperability directory are kept as they are, for a picture saved
    // from this file to carry them over.
    const char* keepAs = nullptr;
    // A top-level directory counts as the EXIF directory itself when it holds the version tag but
    // no pointer to another EXIF directory. With that pointer it is an ordinary IFD0, and the
    // directory behind the pointer is kept instead.
    if (via == 34665 || (via == 0 && Holds(dir, count, 36864) && !Holds(dir, count, 34665)))
        keepAs = ExifCarriedEntries::kExifKey;
    else if (via == 40965)
        keepAs = ExifCarriedEntries::kInteropKey;
    ExifCarriedEntries kept;
    // The dates belong to this directory; a sub-directory keeps its own.
    const auto savedOriginal = std::exchange(m_original, std::nullopt);
    // A sub-directory is read from within the parent's entry loop, so the parent's dates have to
    // be parked here and put back at the end.
    const auto savedDigitized = std::exchange(m_digitized, std::nullopt);
    int result = 1;
    for (unsigned int i = 0; i < count; ++i) {
        const std::uint64_t entry = dir + 2 + 12 * std::uint64_t(i);
        const auto [tag, format, components, unit, size] = Head(entry, m_bigEndian);
        // Without a known value size neither the place nor the extent of the value can be checked,
        // so the rest of the directory is given up.
        if (unit == 0) {
            FDebugPrintf("Illegal number format %d for Exif tag %d\n", format, tag);
            result = 0;
            break;
        }
        std::uint64_t valuePos = entry + 8;
        // Values of up to 4 bytes lie in the entry itself, such as two SHORTs. Larger ones, such
        // as a RATIONAL of 8 bytes, are found through the offset stored there.
        if (size > 4) {
            const std::uint32_t offset = U32(entry + 8, m_bigEndian);
            if (!m_block.Locate(offset, size, valuePos)) {
                FDebugPrintf("File seems to be truncated in Exif %d + %d > %d + %d\n", DebugInt(offset),
                             DebugInt(static_cast<std::int64_t>(std::min<std::uint64_t>(size, INT32_MAX))),
                             DebugInt(m_block.dirOffset), DebugInt(static_cast<std::int64_t>(m_block.length)));
                result = 0;
                break;
            }
        }
        const unsigned char* value = m_block.At(valuePos);
        std::optional<std::string> text;
        if (format == kExifAscii) {
            text = TextOf(value, size);
            if (!text) {
                FDebugPrintf("String in Exif not properly terminated %d %d %d\n", tag, DebugInt(components),
                             DebugInt(m_block.OffsetOf(valuePos)));
                result = 0;
                break;
            }
        }
        // Comes before the test for a zero count, so that entries without a value are carried over
        // too.
        if (keepAs != nullptr)
            kept.Add(tag, format, components, value, m_bigEndian);
        // A number needs one whole value.
        if (format != kExifAscii && components == 0)
            continue;
        Act(tag, format, components, value, text ? &*text : nullptr, depth);
    }
    // Runs after a break as well, so the entries read before a bad one are still kept.
    if (keepAs != nullptr)
        kept.Store(m_list, keepAs);
    // "TIME" is set only from a directory read to its end, and the original date takes precedence
    // over the digitized one.
    if (result == 1) {
        if (m_original)
            m_list.SetIntPropValue(FUnicodeStr("TIME"), *m_original);
        else if (m_digitized)
            m_list.SetIntPropValue(FUnicodeStr("TIME"), *m_digitized);
    }
    m_original = savedOriginal;
    m_digitized = savedDigitized;
    return result;
}

void DirectoryReader::Act(unsigned int tag, unsigned int format, std::uint32_t count, const unsigned char* value,
                          const std::string* text, int depth)
{
    const std::string empty;
    // A tag meant for text but stored as a number uses the empty text here; a tag meant for a
    // number but stored as text reads as 0 below.
    const std::string& s = text ? *text : empty;
    // Numbers are read only for non-text values (count >= 1, checked above).
    auto number = [&] { return text ? 0.0 : ConvertAnyFormat(value, static_cast<int>(format), m_bigEndian); };

    switch (tag) {
    case 271:
        Append("CAMMANUF", s);
        break;
    case 272:
        Append("CAMMODEL", s);
        break;
    case 305:
        Append("rpSoftware", s);
        break;
    case 306: {
        const std::uint32_t seconds = Exif2time_t(s.c_str());
        // Zero seconds stand for no usable date and set no property.
        if (seconds)
            m_list.SetIntPropValue(FUnicodeStr("EXIF_DATETIME"), seconds);
        break;
    }
    case 33434: {
        const double t = number();
        // Written as !(t > 0) so that NaN is caught as well. A rational with denominator 0 arrives
        // as 0.0 and is skipped here too.
        if (!(t > 0) || !std::isfinite(t))
            FDebugPrintf("Exposure time %g skipped\n", t);
        else if (t > 60)
            Append("SH_DESC", "BULB");
        else
            Append("SH_DESC", ExposureText(t));
        break;
    }
    case 33437:
        Append("AP_DESC", Formatted("%.1f", double(static_cast<float>(number()))));
        break;
    case 34665:
    case 40965:
        FollowSubDirectory(tag, number(), depth);
        break;
    case 34850: {
        static const char* const kModes[] = {"U", "M", "P", "A", "S", "C", "X", "I", "L"};
        // The number is the index into kModes, so 2 gives "P". Numbers outside 0 to 8 give "U".
        const std::int64_t n = TruncateClamped(number());
        Append("PMODE", n >= 0 && n < 9 ? kModes[n] : "U");
        break;
    }
    case 34855: {
        // Small numbers are taken as a scale of 200 per step: 2 becomes 400, while 400 stays as it
        // is. The product is formed in 64 bits and clamped again before it is printed as an int.
        std::int64_t n = ClampToInt(TruncateClamped(number()));
        if (n <= 49)
            n *= 200;
        Append("ISO", Formatted("%d", ClampToInt(n)));
        break;
    }
    case 36867:
    case 36868: {
        // The date also goes into the member for this directory, and Read makes "TIME" from it
        // once all entries are done.
        const std::uint32_t seconds = Exif2time_t(s.c_str());
        (tag == 36867 ? m_original : m_digitized) = seconds;
        if (seconds)
            m_list.SetIntPropValue(FUnicodeStr(tag == 36867 ? "EXIF_DATETIME_ORIGINAL" : "EXIF_DATETIME_DIGITIZED"),
                                   seconds);
        break;
    }
    case 37377: {
        // The value is a base-2 logarithm: 7 gives 0.5^7 = 0.0078125 seconds and so "1/128".
        // Extreme values end as 0 or infinity in float and are skipped below.
        const float t = static_cast<float>(std::pow(0.5, number()));
        if (!(t > 0) || !std::isfinite(t))
            FDebugPrintf("Shutter speed value %g skipped\n", number());
        else
            Append("SH_DESC", ExposureText(t));
        break;
    }
    case 37378:
        // The f-number is 2^(v/2): a stored 5 gives 5.657 and so "5.7".
        Append("AP_DESC", Formatted("%.1f", double(static_cast<float>(std::pow(2.0, number() / 2)))));
        break;
    case 37380: {
        const float bias = static_cast<float>(number());
        std::string text = Formatted("%.1f", double(bias));
        // With one decimal, ".0" can only be the end of the text. So 1.0 becomes "1", 2.04 is
        // rounded to "2.0" and becomes "2", and 0.3 stays "0.3".
        if (text.find(".0") != std::string::npos)
            text = Formatted("%.0f", double(bias));
        Append("EXPCOMP", text);
        Append("EXPNET", text);
        break;
    }
    case 37383: {
        const std::int64_t n = TruncateClamped(number());
        Append("AEMODE", n == 2 ? "A" : n == 3 ? "S" : n == 5 ? "8" : n == 6 ? "C" : "U");
        break;
    }
    case 37385: {
        const std::int64_t n = TruncateClamped(number());
        // Bit 0 tells whether the flash fired and is tested first: 0x41 gives "REDEYE", but 0x40
        // alone gives "OFF".
        Append("FLASH", !(n & 1) ? "OFF" : (n & 0x40) ? "REDEYE" : "ON");
        break;
    }
    case 37386: {
        const float f = static_cast<float>(number());
        // A whole number of millimetres is written without decimals: "50", but "5.8".
        Append("FLENGTH", Formatted(f == std::floor(f) ? "%.0f" : "%.1f", double(f)));
        break;
    }
    case 37500:
        // Hands over the position rather than the pointer, so that the note can be checked against
        // the whole block. Its values may lie anywhere up to the end of the block, not just within
        // this entry's size.
        ReadMakerNote(static_cast<std::uint64_t>(value - m_block.start));
        break;
    case 40962:
    case 40963: {
        // Limits the size to the range of an unsigned 32-bit number; a negative one becomes 0.
        const std::int64_t n = std::clamp<std::int64_t>(TruncateClamped(number()), 0, 4294967295LL);
        Append(tag == 40962 ? "COLS" : "ROWS", Formatted("%lld", static_cast<long long>(n)));
        break;
    }
    case 42016:
        Append("rpUniqueID", s);
        break;
    // Tags that are known but set no property. They are listed so that the debug message below
    // reports only unexpected tags.
    case 274:
    case 282:
    case 283:
    case 296:
    case 513:
    case 514:
    case 531:
    case 36864:
    case 37121:
    case 37122:
    case 37381:
    case 37382:
    case 37384:
    case 37510:
    case 40960:
    case 40961:
    case 41486:
    case 41488:
    case 41495:
    case 41728:
    case 41985:
    case 41986:
    case 41987:
    case 41989:
    case 41990:
        break;
    default:
        FDebugPrintf("Unknown Exif tag %d\n", tag);
        break;
    }
}

void DirectoryReader::FollowSubDirectory(unsigned int tag, double offset, int depth)
{
    std::uint64_t pos = 0;
    // The range test must come before the cast, because converting a NaN or an out-of-range double
    // to an integer is undefined. NaN fails offset >= 0 and is refused.
    if (!(offset >= 0) || offset > 4294967295.0 ||
        !m_block.Locate(static_cast<std::int64_t>(offset), 2, pos)) {
        FDebugPrintf("Exif sub-directory of tag %d lies outside the block\n", tag);
        return;
    }
    if (std::find(m_visited.begin(), m_visited.end(), pos) != m_visited.end()) {
        FDebugPrintf("Exif sub-directory of tag %d was read before\n", tag);
        return;
    }
    // The top level has depth 0, so its EXIF directory has depth 1 and the interoperability
    // directory depth 2. The second test counts all directories of the run, however they are
    // nested.
    if (depth + 1 > kMaxDepth || m_visited.size() >= kMaxDirectories) {
        FDebugPrintf("Exif sub-directory of tag %d nested too deep\n", tag);
        return;
    }
    // Must happen before Read, so that a directory pointing at itself already finds its own
    // position in the list.
    m_visited.push_back(pos);
    // The result is dropped on purpose of the flow here: a damaged sub-directory does not make its
    // parent fail.
    Read(pos, depth + 1, tag);
}

void DirectoryReader::ReadMakerNote(std::uint64_t note)
{
    // The Contains test with size 0 makes sure that note <= length, as otherwise the subtraction
    // would wrap around.
    if (!m_block.Contains(note, 0) || !exif_detail::HasOwnMakerNoteSignature(m_block.At(note), m_block.length - note))
        return;
    if (!m_block.Contains(note + 8, 2))
        return;
    bool bigEndian = m_bigEndian;
    const unsigned int version = U16(note + 8, bigEndian);
    // Another version number is only reported; reading goes on.
    if (version != 1)
        FDebugPrintf(" ---->>>> Bad MakerNote Version %d\n", version);

    const std::uint64_t dir = note + 10;
    if (!m_block.Contains(dir, 2))
        return;
    unsigned int count = U16(dir, bigEndian);
    if (count > 255) {
        FDebugPrintf("Illegally high tag count %d in MakerNote -- maybe wrong byte order\n", count);
        // Swapping turns the low byte into the high byte, so the count can only drop to 255 or
        // less when the low byte is 0. 0x1200 becomes 0x0012 = 18, but 0x0112 would become 0x1201.
        if ((count & 0xFF) != 0) {
            FDebugPrintf("Bad tag count can not be fixed by byte order fix\n");
            return;
        }
        // From here on the entries and their numbers are read in the swapped order as well.
        bigEndian = !bigEndian;
        count = U16(dir, bigEndian);
        FDebugPrintf("Swapped tag count %d in MakerNote\n", count);
        if (count > 255)
            return;
    }
    // Asks only for the entries, not for the next-directory offset, because some notes do not have
    // one.
    if (count == 0 || !m_block.Contains(dir, 2 + 12 * std::uint64_t(count)))
        return;

    // The values are packed behind the entries and the next-directory offset;
    // they are read from there, the stored offsets only checked against it.
    std::int64_t expected = m_block.OffsetOf(dir) + 6 + 12 * std::int64_t(count);
    // knownGood means that a stored offset has matched the expected place; a mismatch after that
    // ends the note. corrected means that the offsets have so far been wrong by the constant
    // amount in `correction`.
    bool knownGood = false;
    bool corrected = false;
    std::int64_t correction = 0;
    for (unsigned int i = 0; i < count; ++i) {
        const std::uint64_t entry = dir + 2 + 12 * std::uint64_t(i);
        const auto [tag, format, components, unit, size] = Head(entry, bigEndian);
        // Without the size of this value the place of the following ones is unknown, so the note
        // ends here.
        if (unit == 0)
            return;
        std::uint64_t valuePos = entry + 8;
        if (size > 4) {
            if (!m_block.Locate(expected, size, valuePos)) {
                FDebugPrintf("File seems to be truncated in MakerNote %d + %d > %d + %d\n", DebugInt(expected),
                             DebugInt(static_cast<std::int64_t>(std::min<std::uint64_t>(size, INT32_MAX))),
                             DebugInt(m_block.dirOffset), DebugInt(static_cast<std::int64_t>(m_block.length)));
                return;
            }
            // With the note's directory at offset 100 and 2 entries, values are expected at 100 +
            // 6 + 24 = 130. A stored 126 shows that the 4-byte next-directory offset is missing,
            // and `expected` moves back to 126.
            const std::int64_t stored = U32(entry + 8, bigEndian);
            // A maker note without the next-directory offset.
            if (stored + 4 == expected)
                expected -= 4;
            if (stored == expected) {
                knownGood = true;
                if (corrected) {
                    FDebugPrintf("Initially bad offsets in MakerNote now seem good %d\n", DebugInt(stored));
                    corrected = false;
                }
            } else {
                // If 1130 is expected and 130 is stored, the difference is 1000, and later offsets
                // must be off by the same 1000. The difference only tests consistency; the value
                // itself is read at `expected`.
                const std::int64_t difference = expected - stored;
                FDebugPrintf("Bad offset %d in MakerNote should be %d\n", DebugInt(stored), DebugInt(expected));
                if (knownGood) {
                    FDebugPrintf("Initially good MakerNote offsets now seem bad %d != %d\n", DebugInt(stored),
                                 DebugInt(expected));
                    return;
                }
                if (corrected && difference != correction) {
                    FDebugPrintf("Initial MakerNote offset correction not working out %d != %d - %d\n",
                                 DebugInt(correction), DebugInt(expected), DebugInt(stored));
                    return;
                }
                if (!corrected) {
                    corrected = true;
                    correction = difference;
                    FDebugPrintf("Fixing to use MakerNote offset correction %d = %d - %d\n", DebugInt(difference),
                                 DebugInt(expected), DebugInt(stored));
                }
                knownGood = false;
            }
            // Located again because `expected` may have moved back by 4 since the first check.
            if (!m_block.Locate(expected, size, valuePos))
                return;
            // The values follow one another without padding, so each one larger than 4 bytes moves
            // the expected place by exactly its size. The entries must therefore be handled in
            // stored order.
            expected += static_cast<std::int64_t>(size);
        }
        const unsigned char* value = m_block.At(valuePos);
        if (format == kExifAscii) {
            const std::optional<std::string> text = TextOf(value, size);
            if (!text) {
                FDebugPrintf("String in Exif not properly terminated %d %d %d\n", tag, DebugInt(components),
                             DebugInt(m_block.OffsetOf(valuePos)));
                return;
            }
            ActOnMakerNoteText(tag, *text);
        } else if (format == kExifLong) {
            // An entry with count 0 has no number to read and falls through to the message. Mode 2
            // gives "B&W", and numbers from 8 on give "NORMAL".
            if (tag == 44 && components >= 1) {
                static const char* const kModes[] = {"NORMAL",   "SEPIA",   "B&W",      "STANDARD",
                                                     "VIVID",    "NEUTRAL", "PORTRAIT", "LANDSCAPE"};
                const std::uint32_t mode = Get32u(value, bigEndian);
                Append("CM_DESC", mode < std::size(kModes) ? kModes[mode] : "NORMAL");
            } else {
                FDebugPrintf("Unknown MakerNote tag %d\n", tag);
            }
        } else {
            // An entry of another type is skipped, not fatal: its size is known, so the following
            // values can still be found.
            FDebugPrintf("Bad item Format in MakerNote %d %d %d\n", tag, format, DebugInt(components));
        }
    }
}

// Looks the tag up in the tables first and leaves the tags that need their own parsing to the
// switch. A match in a table returns, so one tag sets at most one property.
void DirectoryReader::ActOnMakerNoteText(unsigned int tag, const std::string& text)
{
    // Indexed by tag - 2 for the tags 2 to 10, so the order and the number of keys must match that
    // range: tag 8, for example, is index 6, "PMODE".
    static const char* const kTextKeys[] = {"CAMSERIAL", "DRIVE",   "RESOLUTION", "AFMODE",    "FOCUS",
                                            "WB_DESC",   "PMODE",   "AEMODE",     "LENSFRANGE"};
    struct NumberSetting
    {
        unsigned int tag;
        const char* prefix;
        const char* key;
    };
    static const NumberSetting kNumbers[] = {
        {12, "Expo:", "rpExposureCompensation"},
        {13, "Cont:", "rpContrast"},
        {14, "Shad:", "rpShadow"},
        {15, "High:", "rpHighlight"},
        {16, "Satu:", "rpSaturation"},
        {17, "Shar:", "rpSharpness"},
        {18, "Fill:", "rpFillFlash"},
        {26, "Chro:", "rpChromaNoise"},
        {27, "Luma:", "rpLumaNoise"},
    };
    struct TextSetting
    {
        unsigned int tag;
        const char* key;
    };
    static const TextSetting kTexts[] = {
        {21, "rpSettingMode"}, {23, "FIRMVERS"}, {24, "rpMNSoftware"}, {25, "BRACKET"}};

    if (tag >= 2 && tag <= 10) {
        Append(kTextKeys[tag - 2], text);
        return;
    }
    for (const NumberSetting& n : kNumbers) {
        if (n.tag == tag) {
            // A text without its number sets nothing.
            if (const std::optional<double> value = NumberAfter(text, n.prefix))
                m_list.SetFloatPropValue(FUnicodeStr(n.key), *value);
            return;
        }
    }
    // These tags store the whole text, with no prefix removed.
    for (const TextSetting& t : kTexts) {
        if (t.tag == tag) {
            m_list.SetStrPropValue(FUnicodeStr(t.key), FUnicodeStr(text.c_str()));
            return;
        }
    }
    switch (tag) {
    case 11: {
        struct Space
        {
            const char* name;
            unsigned int number;
        };
        static const Space kSpaces[] = {
            {"Colormatch RGB", 8}, {"AdobeRGB(1998)", 3}, {"sRGB", 2}, {"AppleRGB", 4}, {"ROMM RGB", 11}};
        // The name must match exactly, including case. One that is not in the table is stored as
        // 0.
        unsigned int number = 0;
        for (const Space& space : kSpaces) {
            if (text == space.name)
                number = space.number;
        }
        m_list.SetIntPropValue(FUnicodeStr("rpColorSpace"), number);
        break;
    }
    case 20:
        m_list.SetStrPropValue(FUnicodeStr("rpColorAdjust"), FUnicodeStr(WordAfter(text, "CC:").c_str()));
        break;
    case 22: {
        // "Qual:8" is stored as the integer 8 and "Qual:FINE" as the text "FINE", so the property
        // can have either type.
        int quality = 0;
        const char* p = text.c_str() + 5;
        if (text.compare(0, 5, "Qual:") == 0 && ScanInt(p, quality))
            m_list.SetIntPropValue(FUnicodeStr("rpQuality"), static_cast<unsigned int>(quality));
        else
            m_list.SetStrPropValue(FUnicodeStr("rpQuality"), FUnicodeStr(WordAfter(text, "Qual:").c_str()));
        break;
    }
    default:
        FDebugPrintf("Unknown MakerNote tag %d\n", tag);
        break;
    }
}

int ReadBlock(const unsigned char* dir, std::int64_t dirOffset, unsigned int length, bool bigEndian,
              FPropList* list, bool exifDirectory = false)
{
    // The limits on dirOffset keep the sums and differences in Block within 64 bits, as the stored
    // offsets have only 32.
    if (!dir || !list || dirOffset > kMaxDirOffset || dirOffset < -kMaxDirOffset)
        return 0;
    const Block block{dir, length, dirOffset};
    DirectoryReader reader(block, bigEndian, *list);
    return reader.ReadTop(exifDirectory);
}

} // namespace

// Needs two readable bytes. 0x12 0x34 is 0x1234 in big-endian and 0x3412 in little-endian order.
unsigned int Get16u(const unsigned char* p, bool bigEndian)
{
    return bigEndian ? (unsigned(p[0]) << 8) | p[1] : (unsigned(p[1]) << 8) | p[0];
}

std::uint32_t Get32u(const unsigned char* p, bool bigEndian)
{
    // Each byte is widened before the shift, because a byte from 0x80 on, shifted by 24 as an int,
    // would run into the sign bit.
    if (bigEndian)
        return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
    return (std::uint32_t(p[3]) << 24) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
}

std::int32_t Get32s(const unsigned char* p, bool bigEndian)
{
    return static_cast<std::int32_t>(Get32u(p, bigEndian));
}

// Reads only the first value of an entry and does not check lengths: the caller must provide one
// whole value, up to 8 bytes for rationals and doubles.
double ConvertAnyFormat(const unsigned char* value, int format, bool bigEndian)
{
    switch (format) {
    case kExifByte:
        return value[0];
    case kExifSByte:
        return static_cast<signed char>(value[0]);
    case kExifShort:
        return Get16u(value, bigEndian);
    case kExifSShort:
        return static_cast<std::int16_t>(Get16u(value, bigEndian));
    case kExifLong:
        return Get32u(value, bigEndian);
    case kExifSLong:
        return Get32s(value, bigEndian);
    case kExifRational: {
        const std::uint32_t denominator = Get32u(value + 4, bigEndian);
        // A zero denominator gives 0.0 instead of infinity or NaN; 1 over 125 gives 0.008.
        return denominator ? double(Get32u(value, bigEndian)) / denominator : 0.0;
    }
    case kExifSRational: {
        const std::int32_t denominator = Get32s(value + 4, bigEndian);
        return denominator ? double(Get32s(value, bigEndian)) / denominator : 0.0;
    }
    case kExifFloat:
        return std::bit_cast<float>(Get32u(value, bigEndian));
    case kExifDouble: {
        const std::uint64_t first = Get32u(value, bigEndian);
        const std::uint64_t second = Get32u(value + 4, bigEndian);
        // The byte order also decides which 32-bit half comes first: the high half in big-endian
        // data, the low half in little-endian data.
        return std::bit_cast<double>(bigEndian ? (first << 32) | second : (second << 32) | first);
    }
    default:
        return 0.0;
    }
}

int ProcessExifDir(const unsigned char* dir, const unsigned char* base, unsigned int length, bool bigEndian,
                   FPropList* list)
{
    if (!dir || !base)
        return 0;
    // Only the distance of the two addresses is used; base is never read.
    const auto distance = static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(dir) -
                                                    reinterpret_cast<std::uintptr_t>(base));
    // The distance may be negative when the directory lies in front of base. ReadBlock checks its
    // range and the list pointer.
    return ReadBlock(dir, distance, length, bigEndian, list);
}

int ProcessExifDirAt(const unsigned char* dir, std::uint64_t dirOffset, unsigned int length, bool bigEndian,
                     FPropList* list, bool exifDirectory)
{
    // Checked while still unsigned, since a value above the signed range would turn negative in
    // the cast below.
    if (dirOffset > std::uint64_t(kMaxDirOffset))
        return 0;
    return ReadBlock(dir, static_cast<std::int64_t>(dirOffset), length, bigEndian, list, exifDirectory);
}

// Leaves bigEndian untouched when it returns false. The minimum of 8 bytes lets callers read the
// number at 2 and the directory offset at 4 without another check.
bool ByteOrderOf(const unsigned char* header, std::size_t length, bool& bigEndian)
{
    if (header == nullptr || length < 8)
        return false;
    if (header[0] == 'I' && header[1] == 'I')
        bigEndian = false;
    else if (header[0] == 'M' && header[1] == 'M')
        bigEndian = true;
    else
        return false;
    return true;
}

void GetExifThumbnailInfo(const unsigned char* header, unsigned int headerLength, unsigned int& offset,
                          unsigned int& length)
{
    // Both results stay 0 unless a JPEG thumbnail lying wholly in the header is found.
    offset = 0;
    length = 0;
    bool bigEndian = false;
    if (!ByteOrderOf(header, headerLength, bigEndian))
        return;
    const Block block{header, headerLength, 0};
    // The entry count of the directory at `ifd` when its entries and its
    // next-directory offset lie in the block.
    const auto entries = [&](std::uint64_t ifd) -> std::optional<unsigned int> {
        if (!block.Contains(ifd, 2))
            return std::nullopt;
        const unsigned int count = Get16u(block.At(ifd), bigEndian);
        if (!block.Contains(ifd, 2 + 12 * std::uint64_t(count) + 4))
            return std::nullopt;
        return count;
    };
    const std::uint64_t ifd0 = Get32u(header + 4, bigEndian);
    const std::optional<unsigned int> count0 = entries(ifd0);
    if (!count0)
        return;
    // The offset of IFD1 follows the last entry of IFD0, inside the range that `entries` has
    // checked. With IFD0 at 8 and 10 entries it is at 8 + 2 + 120 = 130.
    const std::uint64_t ifd1 = Get32u(block.At(ifd0 + 2 + 12 * std::uint64_t(*count0)), bigEndian);
    // Zero marks the end of the directory chain, so there is no thumbnail directory.
    if (ifd1 == 0)
        return;
    const std::optional<unsigned int> count1 = entries(ifd1);
    if (!count1)
        return;
    std::uint32_t thumbOffset = 0;
    std::uint32_t thumbLength = 0;
    unsigned int compression = 0;
    for (unsigned int i = 0; i < *count1; ++i) {
        const unsigned char* entry = block.At(ifd1 + 2 + 12 * std::uint64_t(i));
        const unsigned int tag = Get16u(entry, bigEndian);
        // The type matters in big-endian data: a SHORT 6 is stored as 00 06 00 00, which read as
        // four bytes would be 0x00060000.
        const unsigned int format = Get16u(entry + 2, bigEndian);
        // A SHORT lies in the first two bytes of the value field.
        const std::uint32_t value =
            format == kExifShort ? Get16u(entry + 8, bigEndian) : Get32u(entry + 8, bigEndian);
        if (tag == 513)
            thumbOffset = value;
        else if (tag == 514)
            thumbLength = value;
        else if (tag == 259)
            compression = value;
    }
    // Compression 6 is JPEG in TIFF. The range is checked only here, after the loop, because
    // offset and length may come in either order.
    if (compression != 6 || !block.Contains(thumbOffset, thumbLength))
        return;
    offset = thumbOffset;
    length = thumbLength;
}

namespace
{
// The entry of `tag` in the directory at `ifd` of the block: the position of
// its value field, with its type, when the entry lies in the block and
// holds at least one value.
std::optional<std::uint64_t> FindEntry(const Block& block, std::uint64_t ifd, bool bigEndian, unsigned int tag,
                                       unsigned int& type)
{
    // Only the count is needed up front; each entry is checked when it is reached. A directory cut
    // off in the middle thus still yields the entries in front of the cut.
    if (!block.Contains(ifd, 2))
        return std::nullopt;
    const unsigned int count = Get16u(block.At(ifd), bigEndian);
    for (unsigned int i = 0; i < count; ++i)
    {
        const std::uint64_t at = ifd + 2 + 12 * std::uint64_t(i);
        if (!block.Contains(at, 12))
            return std::nullopt;
        if (Get16u(block.At(at), bigEndian) != tag)
            continue;
        // The first entry with the tag decides: if it has no value, later ones are not looked at.
        if (Get32u(block.At(at + 4), bigEndian) < 1)
            return std::nullopt;
        type = Get16u(block.At(at + 2), bigEndian);
        // The 4 bytes from here on belong to the checked entry, so a SHORT or a LONG can be read
        // without another check. `type` is set only on this path.
        return at + 8;
    }
    return std::nullopt;
}

// Gives 0 when the tag is missing or is not stored as a SHORT.
int ColorSpaceAt(const Block& block, std::uint64_t ifd, bool bigEndian)
{
    unsigned int type = 0;
    const auto value = FindEntry(block, ifd, bigEndian, 40961, type);
    return value && type == kExifShort ? static_cast<int>(Get16u(block.At(*value), bigEndian)) : 0;
}
} // namespace

ExifImageFacts GetExifImageFacts(const unsigned char* header, std::size_t headerLength)
{
    ExifImageFacts facts;
    bool bigEndian = false;
    // ByteOrderOf has to come first, since it makes sure that the bytes read at 2 exist. 42 is the
    // number that identifies a TIFF header.
    if (!ByteOrderOf(header, headerLength, bigEndian) || Get16u(header + 2, bigEndian) != 42)
        return facts;
    const Block block{header, headerLength, 0};
    const std::uint64_t ifd0 = Get32u(header + 4, bigEndian);
    // The header takes up the first 8 bytes, so a smaller offset would place the directory inside
    // it.
    if (ifd0 < 8)
        return facts;
    unsigned int type = 0;
    if (const auto value = FindEntry(block, ifd0, bigEndian, 274, type); value && type == kExifShort)
    {
        const unsigned int orientation = Get16u(block.At(*value), bigEndian);
        // Orientations are numbered 1 to 8; any other number is reported as 0.
        facts.orientation = orientation >= 1 && orientation <= 8 ? static_cast<int>(orientation) : 0;
    }
    if (const auto value = FindEntry(block, ifd0, bigEndian, 34665, type);
        value && (type == kExifLong || type == kExifShort))
    {
        // The pointer is accepted as a LONG or a SHORT, and it must be read in the width of its
        // type to be right in big-endian data.
        const std::uint64_t exifIfd =
            type == kExifLong ? Get32u(block.At(*value), bigEndian) : Get16u(block.At(*value), bigEndian);
        // A sub-directory that is IFD0 again finds nothing new.
        if (exifIfd != ifd0 && exifIfd >= 8)
            facts.colorSpace = ColorSpaceAt(block, exifIfd, bigEndian);
    }
    return facts;
}

int GetExifDirColorSpace(const unsigned char* dir, std::size_t length, bool bigEndian)
{
    if (dir == nullptr)
        return 0;
    // Here the directory itself starts the block, with no header in front. That is enough because
    // the colour space is a SHORT within its entry, so no stored offset has to be followed.
    return ColorSpaceAt(Block{dir, length, 0}, 0, bigEndian);
}
