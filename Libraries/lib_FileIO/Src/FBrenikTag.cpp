/*
 * Keeps typed values, each filed under a signature, and converts them to and from one flat
 * little-endian buffer. SetTag and GetTag compare the requested type with the one the signature
 * itself carries and work on the entry list in m_pImpl; SetBuffer replaces that list from a buffer
 * and GetBuffer writes it out. A written buffer holds a 64-byte header, the entry count, a table
 * of 12-byte slots and then the values in table order. A wrong type or an absent entry is reported
 * as false, whereas a header with the wrong size or version raises an exception.
 */
#include "FBrenikTag.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "FBrenikTagImpl.h"
#include "FBrenikTagScrambler.h"
#include "FString.h"

// FillArray takes sizeof(T) for the record length while PutU32 and PutDouble write exactly 4 and 8
// bytes, so other sizes would make lengths and data disagree.
static_assert(sizeof(int) == 4 && sizeof(double) == 8, "record values are 32-bit integers and IEEE doubles");

namespace
{
using STag = FBrenikTagImpl::STag;

constexpr std::uint32_t kHeaderBytes = 64;
constexpr std::uint32_t kEntriesStart = kHeaderBytes + 4; // after the entry count
// A slot is three 32-bit words: signature, data offset from the start of the buffer, data length
// in bytes. With two entries the first value lies at 68 + 2 x 12 = 92.
constexpr std::uint32_t kEntryBytes = 12;
// The bytes "1rev" as a little-endian word.
constexpr std::uint32_t kVersionTag = 0x76657231u;
// The cast gives the constant the signedness of the text it is compared with; as the int 139 it
// would never equal a char where char is signed.
constexpr char kJamSeparator = static_cast<char>(0x8B);
// Largest buffer: its size must fit the int that carries it.
constexpr std::uint64_t kMaxBufferBytes = INT_MAX;

// Shifts instead of a memory copy keep the byte order independent of the host: 0x76657231 is
// stored as 31 72 65 76.
void PutU32(unsigned char* at, std::uint32_t value)
{
    at[0] = static_cast<unsigned char>(value);
    at[1] = static_cast<unsigned char>(value >> 8);
    at[2] = static_cast<unsigned char>(value >> 16);
    at[3] = static_cast<unsigned char>(value >> 24);
}

std::uint32_t GetU32(const unsigned char* at)
{
    // Each byte is widened before its shift; left to promote to int, a top byte of 0x80 or more
    // would be shifted into the sign bit.
    return std::uint32_t(at[0]) | (std::uint32_t(at[1]) << 8) | (std::uint32_t(at[2]) << 16) |
           (std::uint32_t(at[3]) << 24);
}

void PutDouble(unsigned char* at, double value)
{
    // The low word goes first, so all eight bytes are little-endian: 1.0, whose bits are
    // 0x3FF0000000000000, is stored as six zero bytes, then F0 3F.
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
    PutU32(at, static_cast<std::uint32_t>(bits));
    PutU32(at + 4, static_cast<std::uint32_t>(bits >> 32));
}

double GetDouble(const unsigned char* at)
{
    return std::bit_cast<double>(std::uint64_t(GetU32(at)) | (std::uint64_t(GetU32(at + 4)) << 32));
}

// Fillers of an entry's value; false when the value is too large for a
// record.
void FillInt(STag& entry, int value)
{
    entry.length = 4;
    entry.intValue = value;
}

void FillDouble(STag& entry, double value)
{
    entry.length = 8;
    entry.doubleValue = value;
}

bool FillString(STag& entry, const char* text, size_t length)
{
    // Adds the terminating zero and rounds up to a multiple of 4, which keeps the whole buffer a
    // multiple of 4 as Scramble needs: 3 characters take 4 bytes, 4 characters take 8, an empty
    // string takes 4.
    const size_t padded = (length + 1 + 3) & ~size_t(3);
    if (padded > kMaxBufferBytes)
        return false;
    entry.text.assign(padded, '\0');
    std::memcpy(entry.text.data(), text, length);
    entry.length = static_cast<std::uint32_t>(padded);
    return true;
}

// Copies the caller's array into the entry. A count of zero is valid even with a null pointer and
// gives an entry of length 0; a negative count, or a null pointer with a positive count, is
// refused.
template <class T>
bool FillArray(STag& entry, std::vector<T>& target, const T* values, int count)
{
    if (count < 0 || (count > 0 && values == nullptr) || size_t(count) * sizeof(T) > kMaxBufferBytes)
        return false;
    target.assign(values, values + count);
    entry.length = static_cast<std::uint32_t>(size_t(count) * sizeof(T));
    return true;
}

// Sets an entry of a signature of the given type: an existing entry keeps
// its place, a new one is appended. `fill` sets the value and length.
template <class Fill>
bool SetEntry(FBrenikTagImpl& impl, BrenikSignature signature, int type, Fill fill)
{
    if (BrenikSignatureType(signature) != type)
        return false;
    try
    {
        // The new value is built completely before the list is touched, so a refused value or a
        // failed allocation leaves an existing entry as it was. It also lets the source be an
        // array that GetTag handed out from that same entry.
        STag entry;
        entry.signature = signature;
        if (!fill(entry))
            return false;
        if (STag* existing = impl.Find(signature))
        {
            entry.offset = existing->offset;
            *existing = std::move(entry);
        }
        else
        {
            impl.m_Entries.push_back(std::move(entry));
        }
        return true;
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
}

// The entry of a signature if it exists and is of the given type.
const STag* FindTyped(const FBrenikTagImpl& impl, BrenikSignature signature, int type)
{
    const STag* entry = impl.Find(signature);
    // The type is worked out from the signature, not stored in the entry, so asking for another
    // type fails even though the entry exists.
    return entry != nullptr && BrenikSignatureType(signature) == type ? entry : nullptr;
}

// Reads the value of an entry of the given type into `out`; false, with
// `out` untouched, when there is none.
template <class Out, class Read>
bool GetValue(const FBrenikTagImpl& impl, BrenikSignature signature, int type, Out& out, Read read)
{
    const STag* entry = FindTyped(impl, signature, type);
    if (entry == nullptr)
        return false;
    out = read(*entry);
    return true;
}

// The record's own array of an entry and its data length in bytes.
template <class T>
bool GetArray(FBrenikTagImpl& impl, BrenikSignature signature, int type, std::vector<T> STag::*array,
              T*& values, int& bytes)
{
    STag* entry = impl.Find(signature);
    if (entry == nullptr || FindTyped(impl, signature, type) == nullptr)
        return false;
    // The caller gets a pointer into the entry, not a copy; it must not be used once the entry is
    // replaced or the record cleared or destroyed. The size is in bytes, not elements: three
    // doubles give 24.
    values = (entry->*array).data();
    bytes = static_cast<int>(entry->length);
    return true;
}
} // namespace

FBrenikTag::FBrenikTag() : m_pImpl(new FBrenikTagImpl) {}

// The result of SetBuffer is not looked at, so a null or too short buffer gives an empty record;
// only its exceptions reach the caller. The destructor does not run for a constructor that throws,
// hence the delete here.
FBrenikTag::FBrenikTag(char* buffer, int size) : m_pImpl(new FBrenikTagImpl)
{
    try
    {
        SetBuffer(buffer, size, false);
    }
    catch (...)
    {
        delete m_pImpl;
        throw;
    }
}

FBrenikTag::~FBrenikTag()
{
    delete m_pImpl;
}

bool FBrenikTag::SetTag(BrenikSignature signature, int value)
{
    return SetEntry(*m_pImpl, signature, kBrenikTagInt, [value](STag& e) {
        FillInt(e, value);
        return true;
    });
}

bool FBrenikTag::SetTag(BrenikSignature signature, double value)
{
    return SetEntry(*m_pImpl, signature, kBrenikTagDouble, [value](STag& e) {
        FillDouble(e, value);
        return true;
    });
}

bool FBrenikTag::SetTag(BrenikSignature signature, const char* text)
{
    // Refused before strlen would read through the pointer; an existing entry keeps its value.
    if (text == nullptr)
        return false;
    return SetEntry(*m_pImpl, signature, kBrenikTagString,
                    [text](STag& e) { return FillString(e, text, std::strlen(text)); });
}

bool FBrenikTag::SetTag(BrenikSignature signature, int* values, int count)
{
    return SetEntry(*m_pImpl, signature, kBrenikTagIntArray,
                    [&](STag& e) { return FillArray<int>(e, e.ints, values, count); });
}

bool FBrenikTag::SetTag(BrenikSignature signature, double* values, int count)
{
    return SetEntry(*m_pImpl, signature, kBrenikTagDoubleArray,
                    [&](STag& e) { return FillArray<double>(e, e.doubles, values, count); });
}

bool FBrenikTag::GetTag(BrenikSignature signature, int& value) const
{
    return GetValue(*m_pImpl, signature, kBrenikTagInt, value, [](const STag& e) { return e.intValue; });
}

bool FBrenikTag::GetTag(BrenikSignature signature, double& value) const
{
    return GetValue(*m_pImpl, signature, kBrenikTagDouble, value, [](const STag& e) { return e.doubleValue; });
}

bool FBrenikTag::GetTag(BrenikSignature signature, FString& text) const
{
    // The copy is always zero-terminated.
    return GetValue(*m_pImpl, signature, kBrenikTagString, text, [](const STag& e) { return e.text.data(); });
}

bool FBrenikTag::GetTag(BrenikSignature signature, int*& values, int& bytes)
{
    return GetArray(*m_pImpl, signature, kBrenikTagIntArray, &STag::ints, values, bytes);
}

bool FBrenikTag::GetTag(BrenikSignature signature, double*& values, int& bytes)
{
    return GetArray(*m_pImpl, signature, kBrenikTagDoubleArray, &STag::doubles, values, bytes);
}

bool FBrenikTag::TagExists(BrenikSignature signature) const
{
    return m_pImpl->Find(signature) != nullptr;
}

// Joins the strings with one separator byte between neighbours. That byte is not escaped, so the
// strings themselves must not contain it.
FString FBrenikTag::StringJam(int count, const FString* list)
{
    FString jammed;
    if (count < 1 || list == nullptr)
        return jammed;
    jammed = list[0];
    for (int i = 1; i < count; ++i)
    {
        jammed += kJamSeparator;
        jammed += static_cast<const char*>(list[i]);
    }
    return jammed;
}

// Splits at separators and returns how many strings were stored, at most max; text beyond that is
// ignored.
int FBrenikTag::StringUnJam(const char* text, FString* out, int max)
{
    if (text == nullptr || out == nullptr || max < 1)
        return 0;
    int stored = 0;
    const char* piece = text;
    for (const char* at = text;; ++at)
    {
        if (*at != kJamSeparator && *at != '\0')
            continue;
        // Empty pieces are dropped, so positions can shift after a round trip: "a", "" and "b"
        // jammed together come back as two strings, with "b" at index 1.
        if (at > piece)
        {
            out[stored++] = std::string(piece, at).c_str();
            if (stored == max)
                break;
        }
        if (*at == '\0')
            break;
        piece = at + 1;
    }
    return stored;
}

// On success the caller owns the new[] array put in buffer; on failure both output arguments stay
// untouched.
bool FBrenikTag::GetBuffer(char*& buffer, int& size, bool scramble)
{
    std::vector<STag>& entries = m_pImpl->m_Entries;
    // Summed in 64 bits so that many or long entries cannot wrap before the limit is tested. One
    // int entry gives 68 + 12 + 4 = 84 bytes.
    std::uint64_t total = kEntriesStart + std::uint64_t(kEntryBytes) * entries.size();
    for (const STag& entry : entries)
        total += entry.length;
    if (total > kMaxBufferBytes)
        return false;
    std::unique_ptr<unsigned char[]> data(new (std::nothrow) unsigned char[total]);
    if (!data)
        return false;
    std::memset(data.get(), 0, total);

    std::uint32_t* header = m_pImpl->m_Header;
    std::fill(header, header + FBrenikTagImpl::kHeaderWords, 0u);
    // SetBuffer depends on these three words: it checks the version and the total size, and the
    // flag tells it whether to unscramble.
    header[0] = kVersionTag;
    header[1] = static_cast<std::uint32_t>(total);
    header[2] = scramble ? 1 : 0;
    for (int i = 0; i < FBrenikTagImpl::kHeaderWords; ++i)
        PutU32(data.get() + 4 * i, header[i]);
    PutU32(data.get() + kHeaderBytes, static_cast<std::uint32_t>(entries.size()));

    // Values follow the table without gaps. Each offset is the previous one plus that entry's
    // length, so the lengths set by the fillers must match the bytes written below.
    std::uint32_t offset = static_cast<std::uint32_t>(kEntriesStart + kEntryBytes * entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
    {
        STag& entry = entries[i];
        unsigned char* slot = data.get() + kEntriesStart + kEntryBytes * i;
        PutU32(slot, entry.signature);
        PutU32(slot + 4, offset);
        PutU32(slot + 8, entry.length);
        entry.offset = offset;

        unsigned char* at = data.get() + offset;
        switch (BrenikSignatureType(entry.signature))
        {
        case kBrenikTagInt:
            PutU32(at, static_cast<std::uint32_t>(entry.intValue));
            break;
        case kBrenikTagDouble:
            PutDouble(at, entry.doubleValue);
            break;
        case kBrenikTagString:
            std::memcpy(at, entry.text.data(), entry.text.size());
            break;
        case kBrenikTagIntArray:
            for (size_t k = 0; k < entry.ints.size(); ++k)
                PutU32(at + 4 * k, static_cast<std::uint32_t>(entry.ints[k]));
            break;
        case kBrenikTagDoubleArray:
            for (size_t k = 0; k < entry.doubles.size(); ++k)
                PutDouble(at + 8 * k, entry.doubles[k]);
            break;
        default:
            // SetTag and SetBuffer let only the five types above into the list. If another one
            // turns up, data frees the half-written buffer as the exception leaves.
            throw FExceptionFTUnknownTag("FBrenikTag GetBuffer()");
        }
        offset += entry.length;
    }

    // Must come last, as it changes the count, table and values in place. The header stays plain
    // so that a reader can find the flag and the size the key is derived from.
    if (scramble)
        brenik_tag_scrambler::Scramble(data.get(), static_cast<std::uint32_t>(total));
    buffer = reinterpret_cast<char*>(data.release());
    size = static_cast<int>(total);
    return true;
}

// The unnamed flag has no effect; the header says whether the data is scrambled. A null buffer
// leaves the present entries alone, but a failure after that point leaves the record without
// entries.
bool FBrenikTag::SetBuffer(char* buffer, int size, bool)
{
    if (buffer == nullptr)
        return false;
    m_pImpl->Clear();
    // At least 68 bytes are needed to read the header and the count, and scrambling works on whole
    // 4-byte words.
    if (size < static_cast<int>(kEntriesStart) || size % 4 != 0)
        return false;

    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(buffer);
    std::uint32_t* header = m_pImpl->m_Header;
    for (int i = 0; i < FBrenikTagImpl::kHeaderWords; ++i)
        header[i] = GetU32(bytes + 4 * i);
    // The header has been copied into m_Header by now, so it keeps the refused values when either
    // check throws.
    if (header[1] != static_cast<std::uint32_t>(size))
        throw FException("BrenikTag SetBuffer() header size mismatch");
    if (header[0] != kVersionTag)
        throw FException("BrenikTag SetBuffer() Unknown version");

    try
    {
        // Unscramble a copy: the caller's buffer (often a TIFF directory's
        // own copy of the field) stays as it was.
        std::vector<unsigned char> data(bytes, bytes + size);
        if (header[2] != 0)
            brenik_tag_scrambler::Scramble(data.data(), static_cast<std::uint32_t>(size));

        // A count of 2^31 or more turns negative here and, like zero, is accepted as an empty
        // record.
        const int count = static_cast<int>(GetU32(&data[kHeaderBytes]));
        if (count < 1)
            return true;
        // Entry slots beyond the end of the buffer do not exist.
        const std::uint32_t slots =
            std::min<std::uint32_t>(count, (static_cast<std::uint32_t>(size) - kEntriesStart) / kEntryBytes);
        // A count too large for the buffer is cut down: with 100 bytes there is room for (100 -
        // 68) / 12 = 2 slots, even if the count says 5.
        for (std::uint32_t i = 0; i < slots; ++i)
        {
            const unsigned char* slot = &data[kEntriesStart + kEntryBytes * i];
            STag entry;
            entry.signature = GetU32(slot);
            entry.offset = GetU32(slot + 4);
            const std::uint32_t length = GetU32(slot + 8);
            const int type = BrenikSignatureType(entry.signature);
            // Added in 64 bits because a 32-bit sum could wrap and pass: offset 0xFFFFFFFC plus
            // length 8 would come out as 4. Such an entry is skipped and the rest are still read.
            if (type == kBrenikTagUnknown || std::uint64_t(entry.offset) + length > std::uint64_t(size))
                continue;
            const unsigned char* at = data.data() + entry.offset;
            switch (type)
            {
            case kBrenikTagInt:
                // A continue inside this switch moves on to the next slot, so a number of the
                // wrong length is dropped without failing the whole read.
                if (length != 4)
                    continue;
                FillInt(entry, static_cast<int>(GetU32(at)));
                break;
            case kBrenikTagDouble:
                if (length != 8)
                    continue;
                FillDouble(entry, GetDouble(at));
                break;
            case kBrenikTagString:
            {
                // The text ends at its zero byte or at the end of its data.
                const char* text = reinterpret_cast<const char*>(at);
                // The filler terminates and pads the text afresh, so the length may differ from
                // the slot's: four characters without a zero byte become an entry of 8 bytes.
                FillString(entry, text, strnlen(text, length));
                break;
            }
            case kBrenikTagIntArray:
            {
                // Trailing bytes that do not fill an element are dropped: a length of 10 gives two
                // integers and an entry length of 8.
                std::vector<int> values(length / 4);
                for (size_t k = 0; k < values.size(); ++k)
                    values[k] = static_cast<int>(GetU32(at + 4 * k));
                FillArray<int>(entry, entry.ints, values.data(), static_cast<int>(values.size()));
                break;
            }
            case kBrenikTagDoubleArray:
            {
                std::vector<double> values(length / 8);
                for (size_t k = 0; k < values.size(); ++k)
                    values[k] = GetDouble(at + 8 * k);
                FillArray<double>(entry, entry.doubles, values.data(), static_cast<int>(values.size()));
                break;
            }
            default:
                // Unlike kBrenikTagUnknown, which is skipped above, any other unhandled type
                // rejects the whole record.
                m_pImpl->Clear();
                return false;
            }
            // Repeated signatures are not merged. Find returns the first of them, yet GetBuffer
            // writes them all back.
            m_pImpl->m_Entries.push_back(std::move(entry));
        }
    }
    catch (const std::bad_alloc&)
    {
        // Drops the entries read so far, so that the caller never sees half a record.
        m_pImpl->Clear();
        return false;
    }
    return true;
}
