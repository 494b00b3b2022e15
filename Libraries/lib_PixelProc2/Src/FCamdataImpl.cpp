/*
 * Parses a CAMb buffer in place and builds the block index that the lookups by name search. The
 * constructor settles the byte order from the first word, then reads the buffer either as a file
 * with a header and sections or as a bare run of blocks. CountBlocks walks the blocks to size
 * m_Blocks; ParseBlocks walks them again, checks them, turns a reversed span native and fills the
 * entries. A word must be read with Word before it is turned and with LoadLE afterwards, because
 * m_bReversed keeps its value. The entries point into the buffer, so it must outlive them.
 */
#include "FCamdataImpl.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#include "FCamdata.h"
#include "FDebug.h"
#include "FException.h"
#include "FString.h"

namespace
{
// The first character goes into the lowest byte, so a code equals what LoadLE reads from the same
// four characters in memory: "FCMb" gives 0x624D4346.
constexpr uint32_t FourCC(const char (&code)[5])
{
    return uint32_t(uint8_t(code[0])) | uint32_t(uint8_t(code[1])) << 8 | uint32_t(uint8_t(code[2])) << 16 |
           uint32_t(uint8_t(code[3])) << 24;
}

constexpr uint32_t kFileSignature = FourCC("FCMb");
constexpr uint32_t kSectionSignature = FourCC("CMbH");
constexpr uint32_t kPropList = FourCC("CMbP");
constexpr uint32_t kText = FourCC("CMbT");
constexpr uint32_t kBinary = FourCC("CMbB");
constexpr uint32_t kMatrix = FourCC("CMbM");

constexpr std::size_t kFileHeaderSize = 28;
constexpr std::size_t kSectionHeadSize = 20;
constexpr std::size_t kBlockHeadSize = 20;
constexpr uint32_t kFileVersion = 2;
constexpr uint32_t kSectionVersion = 1;
constexpr uint32_t kListVersion = 1;    // "CMbP", "CMbT", "CMbB"
constexpr uint32_t kMatrixVersion = 2;  // "CMbM"

// Offsets inside a block head.
constexpr std::size_t kBlockVersion = 4;
constexpr std::size_t kBlockSize = 8;
constexpr std::size_t kBlockName = 12;
constexpr std::size_t kBlockData = 16;

const char kCountInvalidSize[] = "FCamdataImpl::CountBlocks found block with invalid size.\n";
const char kParseInvalidSize[] = "FCamdataImpl::ParseBlocks found block with invalid size.\n";

// Fields are read and written one by one; the host is little-endian.
uint32_t LoadLE(const unsigned char* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void StoreLE(unsigned char* p, uint32_t v)
{
    std::memcpy(p, &v, 4);
}

bool IsBlockKind(uint32_t word)
{
    return word == kText || word == kBinary || word == kPropList || word == kMatrix;
}

bool IsSignature(uint32_t word)
{
    return word == kFileSignature || IsBlockKind(word);
}

// The lower half is ignored: 0x00020001 still passes as version 2.
uint32_t VersionOf(uint32_t versionWord)
{
    return versionWord >> 16;
}

// Console lines of failed blocks.
void ConsoleLine(const char* text)
{
    std::fputs(text, stdout);
    std::fflush(stdout);
}

void FailPropList()
{
    ConsoleLine("CAMB: Error parsing property list.\r");
}

void FailMatrix()
{
    ConsoleLine("FCamdataImpl::ParseBlocks: Error parsing matrix.\r");
}

bool EqualNoCase(const char* a, const char* b)
{
    for (;; ++a, ++b)
    {
        unsigned char ca = static_cast<unsigned char>(*a);
        unsigned char cb = static_cast<unsigned char>(*b);
        if (ca >= 'A' && ca <= 'Z')
            ca = static_cast<unsigned char>(ca - 'A' + 'a');
        if (cb >= 'A' && cb <= 'Z')
            cb = static_cast<unsigned char>(cb - 'A' + 'a');
        // A shorter string fails here, since its zero byte meets a letter of the other one. Only A
        // to Z are folded; bytes above 127 must match exactly.
        if (ca != cb)
            return false;
        if (ca == 0)
            return true;
    }
}
} // namespace

// What the check of one block found, for rewriting and indexing it.
struct FCamdataImpl::BlockCheck
{
    unsigned char* block = nullptr;
    uint32_t size = 0;
    uint32_t kind = 0;
    uint32_t version = 0;
    uint32_t nameOffset = 0;
    uint32_t dataOffset = 0;
    // "CMbP": the number of pairs and the string area's offset.
    uint32_t pairs = 0;
    uint32_t strings = 0;
    // "CMbM".
    FCamMatrix::Type type = FCamMatrix::kNotSet;
    std::vector<uint32_t> sizes;
    uint32_t elementOffset = 0;
    uint64_t elements = 0;
};

FCamdataImpl::FCamdataImpl(unsigned char* buffer, std::size_t size) : m_pBuffer(buffer), m_uiSize(size)
{
    // Must be set before the first call of Word, which depends on it. IsReversed also rejects
    // null, short and oversized buffers, so the first word can be read afterwards.
    m_bReversed = IsReversed(buffer, size);
    if (Word(buffer) == kFileSignature)
        ParseFile();
    else
        ParseBareList();
}

// Decides from the first word alone, which must be the file signature or one of the four block
// kinds, as stored or with its bytes swapped. It reads without writing, so it can be used on a
// const buffer.
bool FCamdataImpl::IsReversed(const unsigned char* buffer, std::size_t size)
{
    if (buffer == nullptr || size == 0)
        throw FException("FCamdata: initialized with NULL pointer or empty buffer.");
    if (size < 4)
        throw FException("FCamdata: insufficient data for CAMb data.\n");
    if (size > FCamdata::kMaxBufferSize)
        throw FException("FCamdata: CAMb data larger than 64 MiB.\n");
    const uint32_t first = LoadLE(buffer);
    if (IsSignature(first))
        return false;
    if (IsSignature(__builtin_bswap32(first)))
        return true;
    throw FException("FCamdata: cam data is not CAMb file or CAMb data blocks.");
}

uint32_t FCamdataImpl::Word(const unsigned char* p) const
{
    const uint32_t v = LoadLE(p);
    return m_bReversed ? __builtin_bswap32(v) : v;
}

// Each word must pass through here once: a second call would turn it back to the reversed order.
// On a native buffer nothing is written, which is what lets FCamdata hand in memory it received as
// const.
void FCamdataImpl::Renative(unsigned char* p) const
{
    if (m_bReversed)
        StoreLE(p, __builtin_bswap32(LoadLE(p)));
}

void FCamdataImpl::ParseFile()
{
    unsigned char* const buffer = m_pBuffer;
    if (m_uiSize < kFileHeaderSize)
        throw FException("FCamdata: Insufficient data for header.\n");
    if (Word(buffer) != kFileSignature)
        throw FException("FCamdata: Wrong file type.\n");
    if (VersionOf(Word(buffer + 4)) != kFileVersion)
        throw FException("FCamdata: Incompatible version.\n");
    const uint32_t firstSection = Word(buffer + 8);
    if (firstSection > m_uiSize)
        throw FException("FCamdata: Insufficient data for header.\n");

    // Counting pass: reads only, so a malformed section leaves the buffer
    // as it was.
    struct Section
    {
        // Copies of the section head's fields. The parsing pass needs them because the heads are
        // native by then, and Word would swap them a second time.
        std::size_t at;
        uint32_t size;
        uint32_t list;
    };
    std::vector<Section> sections;
    std::size_t total = 0;
    std::size_t at = firstSection;
    std::size_t left = m_uiSize - firstSection;
    while (left > 0)
    {
        if (left < kSectionHeadSize)
            throw FException("FCamdata: Insufficient data for section header.\n");
        const unsigned char* section = buffer + at;
        if (Word(section) != kSectionSignature)
            throw FException("FCamdata: Expected a data section.\n");
        if (VersionOf(Word(section + 4)) != kSectionVersion)
            throw FException("FCamdata: Incompatible data section version.\n");
        const uint32_t size = Word(section + 8);
        // The lower limit also makes the walk advance by at least 20 bytes a round; a size of 0
        // would otherwise loop forever. A bad section throws, while a bad block further down is
        // just logged and ends the count.
        if (size > left || size < kSectionHeadSize)
            throw FException("FCamdata: Insufficient data for data section.\n");
        const uint32_t list = Word(section + 16);
        // An offset at or past the section's end means that it holds no blocks. One that points
        // into the section's own head is logged and skipped, and the parsing pass leaves out both
        // cases in the same way.
        if (list < size)
        {
            if (list < kSectionHeadSize)
                FDebugPrintf("%s", kCountInvalidSize);
            else
                total += CountBlocks(section + list, size - list);
        }
        sections.push_back(Section{at, size, list});
        at += size;
        left -= size;
    }

    // Parsing pass: turns the header and the section heads native, then
    // each section's blocks.
    for (std::size_t word = 0; word < kFileHeaderSize; word += 4)
        Renative(buffer + word);
    m_Blocks.resize(total);
    if (total == 0)
        FDebugPrintf("FCamdata: Parsed an empty camfile.\n");

    std::size_t filled = 0;
    for (const Section& s : sections)
    {
        unsigned char* section = buffer + s.at;
        for (std::size_t word = 0; word < kSectionHeadSize; word += 4)
            Renative(section + word);
        if (s.list >= s.size || s.list < kSectionHeadSize)
            continue;
        // Writes from slot `filled` on. A failed section does not advance it, so the next good
        // section takes those slots and the entries at the end of m_Blocks may stay unfilled; Find
        // passes over entries without a name.
        const long walked = ParseBlocks(section + s.list, s.size - s.list, filled);
        if (walked < 0)
        {
            // The section's blocks keep their stored order: mark the section
            // as holding none, so that a later parse of the now native buffer
            // drops it as this one did.
            if (m_bReversed)
                StoreLE(section + 16, s.size);
            continue;
        }
        filled += static_cast<std::size_t>(walked);
        if (filled > total)
        {
            FDebugPrintf("FCamdata: Found more blocks when parsing than when counted!\n");
            break;
        }
    }
}

void FCamdataImpl::ParseBareList()
{
    // The count has to come first: it reads the sizes through Word, and ParseBlocks turns those
    // words native. A failed walk returns -1, which is below any total, so no message appears and
    // the entries stay unfilled.
    const uint32_t total = CountBlocks(m_pBuffer, m_uiSize);
    m_Blocks.resize(total);
    const long walked = ParseBlocks(m_pBuffer, m_uiSize, 0);
    if (walked > static_cast<long>(total))
        FDebugPrintf("FCamdata: Found more blocks when parsing than when counted!\n");
}

uint32_t FCamdataImpl::CountBlocks(const unsigned char* span, std::size_t length) const
{
    uint32_t count = 0;
    std::size_t at = 0;
    while (at < length)
    {
        const std::size_t left = length - at;
        // Twelve bytes reach just to the end of the size word, the least that must be there before
        // it can be read.
        if (left < kBlockSize + 4)
        {
            FDebugPrintf("%s", kCountInvalidSize);
            break;
        }
        const uint32_t size = Word(span + at + kBlockSize);
        // A size of 0 ends the list quietly, so zero padding after the last block is accepted.
        // ParseBlocks must stop under the same conditions as this walk, or the two counts would
        // differ.
        if (size == 0)
            break;
        if (size < kBlockHeadSize || size > left)
        {
            FDebugPrintf("%s", kCountInvalidSize);
            break;
        }
        ++count;
        at += size;
    }
    return count;
}

// Returns the number of blocks walked, or -1 when one fails its checks, which drops the whole span
// and not just that block. An invalid size is milder: the walk ends there and the blocks before it
// are kept.
long FCamdataImpl::ParseBlocks(unsigned char* span, std::size_t length, std::size_t first)
{
    // Sizes, offsets and counts of every block first, before anything of
    // the span is rewritten.
    std::vector<BlockCheck> checks;
    unsigned char* end = nullptr;  // the head of a block whose size ended the walk
    std::size_t at = 0;
    while (at < length)
    {
        const std::size_t left = length - at;
        if (left < kBlockSize + 4)
        {
            FDebugPrintf("%s", kParseInvalidSize);
            break;
        }
        const uint32_t size = Word(span + at + kBlockSize);
        if (size == 0)
            break;
        if (size < kBlockHeadSize || size > left)
        {
            FDebugPrintf("%s", kParseInvalidSize);
            end = span + at;
            break;
        }
        BlockCheck check;
        // CheckBlock reads through Word, so it has to run while the block still has its stored
        // order. What it finds is kept in `check`, and the later steps use that instead of reading
        // the head again.
        if (!CheckBlock(span + at, size, check))
            return -1;
        checks.push_back(std::move(check));
        at += size;
    }

    if (m_bReversed)
    {
        for (const BlockCheck& check : checks)
            RenativeBlock(check.block, check);
        // The head words of the block that ended the walk too, as far as
        // they lie in the span: a later parse of the native buffer reads the
        // same invalid size (and, when that block comes first in a bare
        // list, finds the buffer native).
        if (end != nullptr)
            for (std::size_t word = 0; word < kBlockHeadSize && end + word + 4 <= span + length; word += 4)
                Renative(end + word);
    }

    // Texts are checked in their final bytes: a name or a string may share
    // bytes with words that were just rewritten.
    for (const BlockCheck& check : checks)
        if (!CheckTexts(check))
            return -1;

    // The second condition keeps the writes inside m_Blocks even if this walk found more blocks
    // than were counted.
    for (std::size_t i = 0; i < checks.size() && first + i < m_Blocks.size(); ++i)
    {
        const BlockCheck& check = checks[i];
        CFBlock& entry = m_Blocks[first + i];
        entry.m_pName = reinterpret_cast<const char*>(check.block + check.nameOffset);
        entry.m_pHead = check.block;
        entry.m_pMatrix.reset();
        if (check.kind == kMatrix)
            entry.m_pMatrix = std::make_unique<FCamMatrix>(check.type, check.sizes, check.block + check.elementOffset);
    }
    return static_cast<long>(checks.size());
}

// Checks a block's offsets and counts without writing to it. Blocks of an unknown kind pass, so
// they can still be found by name, and so do texts and binaries of another version, whose data is
// left unexamined.
bool FCamdataImpl::CheckBlock(unsigned char* block, uint32_t size, BlockCheck& check) const
{
    check.block = block;
    check.size = size;
    check.kind = Word(block);
    check.version = VersionOf(Word(block + kBlockVersion));
    check.nameOffset = Word(block + kBlockName);
    check.dataOffset = Word(block + kBlockData);

    switch (check.kind)
    {
    case kPropList:
    {
        // The count, the string area's offset, then a pair of offsets per
        // entry, all after the head.
        const uint32_t data = check.dataOffset;
        if (check.version != kListVersion || data < kBlockHeadSize || data > size || size - data < 8)
        {
            FailPropList();
            return false;
        }
        check.pairs = Word(block + data);
        check.strings = Word(block + data + 4);
        // Worked out in 64 bits, so that a huge pair count cannot wrap round to a small number.
        // With data at 20 and 2 pairs, the block needs at least 20 + 8 + 16 = 44 bytes.
        if (uint64_t(data) + 8 + 8 * uint64_t(check.pairs) > size)
        {
            FailPropList();
            return false;
        }
        return true;
    }

    case kMatrix:
        if (check.version != kMatrixVersion)
        {
            FailMatrix();
            return false;
        }
        return CheckMatrix(block, size, check.dataOffset, check);

    case kText:
    case kBinary:
        // Version 1: a length word after the head, then that many bytes.
        if (check.version == kListVersion &&
            (check.dataOffset < kBlockHeadSize || check.dataOffset > size - 4 ||
             Word(block + check.dataOffset) > size - 4 - check.dataOffset))
        {
            FDebugPrintf("%s", kParseInvalidSize);
            return false;
        }
        return true;

    default:
        return true;
    }
}

bool FCamdataImpl::CheckTexts(const BlockCheck& check) const
{
    const unsigned char* block = check.block;
    const uint32_t size = check.size;
    bool valid = check.nameOffset < size && std::memchr(block + check.nameOffset, 0, size - check.nameOffset) != nullptr;

    if (valid && check.kind == kPropList && check.pairs != 0)
    {
        // Every key and value starts inside the block and ends at a zero
        // byte inside it: at or before the block's last zero byte.
        const unsigned char* p = block + size;
        // One backward scan serves all strings: any string that starts at or before the last zero
        // byte must end inside the block. If that byte is at 47 and the string area at 36, an
        // offset of 11 passes as an empty string and 12 fails.
        while (p != block && *(p - 1) != 0)
            --p;
        const uint64_t lastZero = uint64_t(p - block) - 1;  // wraps when there is none
        const unsigned char* pair = block + check.dataOffset + 8;
        // The pair offsets are native by now, hence LoadLE. The test of p rejects a block without
        // a zero byte, where lastZero has wrapped to the largest value and would let everything
        // through.
        for (uint64_t i = 0; valid && i < 2 * uint64_t(check.pairs); ++i, pair += 4)
            valid = p != block && uint64_t(check.strings) + LoadLE(pair) <= lastZero;
    }
    if (valid)
        return true;

    if (check.kind == kPropList)
        FailPropList();
    else if (check.kind == kMatrix)
        FailMatrix();
    else
        FDebugPrintf("%s", kParseInvalidSize);
    return false;
}

bool FCamdataImpl::CheckMatrix(const unsigned char* block, uint32_t size, uint32_t dataOffset,
                               BlockCheck& check) const
{
    // The element type, the dimension count, the elements' offset, then one
    // record of three words per dimension, all after the head; the elements
    // follow the records.
    if (dataOffset < kBlockHeadSize || dataOffset > size || size - dataOffset < 12)
    {
        FailMatrix();
        return false;
    }
    const int32_t type = static_cast<int32_t>(Word(block + dataOffset));
    const uint32_t dims = Word(block + dataOffset + 4);
    const uint32_t elementOffset = Word(block + dataOffset + 8);

    if (type > FCamMatrix::kUInt16)
    {
        FDebugPrintf("%s Line %d: Found CAMb matrix of unrecognized type.\n", __FILE_NAME__, __LINE__);
        FailMatrix();
        return false;
    }
    // Without a known type the element width is unknown too. A reversed buffer could not be turned
    // completely, so that case throws, while a native one just fails its span.
    if (type < 0)
    {
        if (m_bReversed)
            throw FException(FString("%s Line %d: Unrecognized CAMb matrix type.  Cannot endian swap!", __FILE_NAME__,
                                     __LINE__));
        FailMatrix();
        return false;
    }
    const uint64_t recordsEnd = uint64_t(dataOffset) + 12 + 12 * uint64_t(dims);
    // Bounds the dimension count by the block's size before `sizes` is allocated, and keeps size -
    // elementOffset from wrapping below.
    if (dims == 0 || recordsEnd > size || elementOffset > size)
    {
        FailMatrix();
        return false;
    }

    const FCamMatrix::Type elementType = static_cast<FCamMatrix::Type>(type);
    const uint64_t elementSize = FCamMatrix::ElementSize(elementType);
    // ElementSize must be non-zero for each type let through above, because it is the divisor
    // here.
    const uint64_t room = (size - elementOffset) / elementSize;  // elements that fit
    check.sizes.resize(dims);
    // A zero in any dimension makes the matrix empty. It is looked for first so that the result
    // does not depend on the order: 0 x 1000000 and 1000000 x 0 are both accepted.
    bool empty = false;
    for (uint32_t d = 0; d < dims; ++d)
    {
        check.sizes[d] = Word(block + dataOffset + 12 + 12 * std::size_t(d));
        empty = empty || check.sizes[d] == 0;
    }
    uint64_t count = empty ? 0 : 1;
    for (uint32_t d = 0; d < dims && count != 0; ++d)
    {
        // Dividing the room avoids an overflow in the product. With room for 30 elements, 5 x 6
        // passes because 6 <= 30 / 5, and 5 x 7 fails.
        if (check.sizes[d] > room / count)
        {
            FailMatrix();
            return false;
        }
        count *= check.sizes[d];
    }
    // The elements follow the records and are read through pointers of
    // their type.
    if (count != 0 &&
        (elementOffset < recordsEnd || reinterpret_cast<std::uintptr_t>(block + elementOffset) % elementSize != 0))
    {
        FailMatrix();
        return false;
    }
    if (m_bReversed && elementType == FCamMatrix::k64Bit)
        throw FException(FString("%s Line %d: Don't know how to endian swap 64 bit types.", __FILE_NAME__, __LINE__));

    check.type = elementType;
    check.elementOffset = elementOffset;
    check.elements = count;
    return true;
}

// Takes offsets and counts from `check`, since the words they came from change while it runs. It
// relies on CheckBlock having accepted the block.
void FCamdataImpl::RenativeBlock(unsigned char* block, const BlockCheck& check) const
{
    for (std::size_t word = 0; word < kBlockHeadSize; word += 4)
        Renative(block + word);
    unsigned char* data = block + check.dataOffset;
    switch (check.kind)
    {
    case kPropList:
        // Two leading words and two per pair: 2 pairs make 6 words. The characters of the strings
        // are bytes and need no swap.
        for (uint64_t word = 0; word < 2 + 2 * uint64_t(check.pairs); ++word)
            Renative(data + 4 * word);
        break;

    case kMatrix:
    {
        // Three leading words and three per dimension, so a matrix of 2 dimensions has 9 words to
        // turn before its elements.
        for (uint64_t word = 0; word < 3 + 3 * uint64_t(check.sizes.size()); ++word)
            Renative(data + 4 * word);
        unsigned char* element = block + check.elementOffset;
        const unsigned int elementSize = FCamMatrix::ElementSize(check.type);
        // Single bytes need no swap, and CheckMatrix has already thrown for reversed 64-bit
        // elements, so widths 2 and 4 remain.
        if (elementSize == 2)
        {
            for (uint64_t i = 0; i < check.elements; ++i, element += 2)
                std::swap(element[0], element[1]);
        }
        else if (elementSize == 4)
        {
            for (uint64_t i = 0; i < check.elements; ++i, element += 4)
                StoreLE(element, __builtin_bswap32(LoadLE(element)));
        }
        break;
    }

    case kText:
    case kBinary:
        // Just the length word is turned; the bytes after it keep their stored order, in binaries
        // too. For other versions the data offset was not checked, so nothing is written there.
        if (check.version == kListVersion)
            Renative(data);
        break;

    default:
        break;
    }
}

const CFBlock* FCamdataImpl::Find(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    // Searches in stored order, so the first of several blocks with the same name is the one
    // returned.
    for (const CFBlock& entry : m_Blocks)
        if (entry.m_pName != nullptr && EqualNoCase(entry.m_pName, name))
            return &entry;
    return nullptr;
}
