// Fuzz target of URL texts and path conversions of the file space.
//
// Input: byte 0 picks the restricted character set (0 to 2) and whether the
// rest is 8-bit text (one byte per unit) or UTF-16 (two bytes per unit, low
// byte first); zero units separate up to eight texts. Each text goes through:
//   - URLEncode then URLDecode, which must give the text back, with nothing
//     of the restricted set left unescaped;
//   - URLSplitPath, URLJoinPath and a second split, which must give the
//     same parts; PathSplit and PathJoin likewise; the file name extension
//     taken off and put back;
//   - the "disk" conversions: a name escaped and decoded again; the text as
//     a disk path converted to a native path and back to a URL, and as a
//     native path converted to a URL and back, each of which must be stable.
// None of these documents an exception, so any exception is a finding.
#include <string>
#include <vector>

#include "FFileSpace.h"
#include "FuzzTarget.h"
#include "PathUtils.h"
#include "SCDiskPosix.h"

namespace
{
constexpr const char* kTarget = "url_paths";
const unsigned short kSlash[] = {'/', 0};
constexpr int kMaxTexts = 8;

const char16_t* SetUnits(int set)
{
    switch (set)
    {
    case 1: return u"%/:";
    case 2: return u"%/:\\'\"?*#";
    default: return u"%*|\\/:\"<>?";
    }
}

bool IsHex(unsigned short c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

void EncodeDecode(const FUnicodeStr& text, int set)
{
    FFileSpace::SetRestrictedCharacterSet(set);
    FUnicodeStr encoded, decoded;
    FFileSpace::URLEncode(text.GetUnicodeString(), encoded);
    FFileSpace::SetRestrictedCharacterSet(FFileSpace::kCharacterSetDefault);
    const unsigned short* e = encoded.GetUnicodeString();
    for (unsigned i = 0; i < encoded.GetLength(); ++i)
    {
        if (e[i] == '%')
        {
            lvfuzz::Expect(i + 4 < encoded.GetLength() && IsHex(e[i + 1]) && IsHex(e[i + 2]) &&
                               IsHex(e[i + 3]) && IsHex(e[i + 4]),
                           kTarget, "URLEncode wrote a % that starts no escape");
            i += 4;
            continue;
        }
        for (const char16_t* r = SetUnits(set); *r != 0; ++r)
            lvfuzz::Expect(e[i] != *r, kTarget, "URLEncode left a restricted character");
    }
    FFileSpace::URLDecode(encoded.GetUnicodeString(), decoded);
    lvfuzz::Expect(decoded == text, kTarget, "URLDecode did not undo URLEncode");
    // Any text decodes; a decoded text encodes and decodes back to itself
    // (unless "%0000" made a zero unit, where the zero-terminated text ends;
    // the disk class refuses names holding one).
    FFileSpace::URLDecode(text.GetUnicodeString(), decoded);
    if (FUnicodeStr::StrLen(decoded.GetUnicodeString()) != decoded.GetLength())
        return;
    FFileSpace::URLEncode(decoded.GetUnicodeString(), encoded);
    FUnicodeStr again;
    FFileSpace::URLDecode(encoded.GetUnicodeString(), again);
    lvfuzz::Expect(again == decoded, kTarget, "URLDecode did not undo URLEncode of a decoded text");
}

bool SameParts(const FArray<FUnicodeStr>& a, const FArray<FUnicodeStr>& b)
{
    return a.m_Vector == b.m_Vector;
}

void SplitJoin(const FUnicodeStr& text)
{
    FArray<FUnicodeStr> parts, again;
    FFileSpace::URLSplitPath(text.GetUnicodeString(), parts);
    FUnicodeStr url;
    const bool joined = FFileSpace::URLJoinPath(parts, url, text.GetLength() % 2 == 1);
    lvfuzz::Expect(joined == !parts.m_Vector.empty(), kTarget, "URLJoinPath refused a split URL");
    // (The empty text is one empty part, which joins to the bare "://".)
    if (joined && !text.IsEmpty())
    {
        FFileSpace::URLSplitPath(url.GetUnicodeString(), again);
        lvfuzz::Expect(SameParts(parts, again), kTarget, "a joined URL splits into other parts");
    }

    // A path joined from its parts is the path, less one final separator.
    PathSplit(text.GetUnicodeString(), parts, kSlash);
    FUnicodeStr path;
    PathJoin(parts, path, kSlash);
    FUnicodeStr expected = text;
    if (expected.GetLength() > 0 && expected.GetUnicodeString()[expected.GetLength() - 1] == '/')
        expected.Chop(1);
    lvfuzz::Expect(path == expected, kTarget, "PathJoin did not undo PathSplit");

    FUnicodeStr ext, name = text;
    const bool hasExt = GetFilenameExt(text, ext);
    RemoveFilenameExt(name);
    lvfuzz::Expect(hasExt || ext.IsEmpty(), kTarget, "an extension without a dot");
    name += ext;
    lvfuzz::Expect(name == text, kTarget, "a name and its extension do not make the name");
}

void DiskConversions(const FUnicodeStr& text, const std::string& bytes)
{
    if (!bytes.empty() && bytes.find('/') == std::string::npos && bytes.find('\0') == std::string::npos &&
        bytes != "." && bytes != "..")
    {
        std::string native;
        const FUnicodeStr escaped = EncodeDiskName(bytes);
        lvfuzz::Expect(DecodeDiskName(escaped.GetUnicodeString(), native) && native == bytes, kTarget,
                       "a disk name does not decode to itself");
    }

    // A disk URL that names a native path names it again after a round trip.
    FUnicodeStr url = "disk://";
    url += text;
    FUnicodeStr native, back, native2;
    if (FFileSpace::ConvertURLToNative(url.GetUnicodeString(), native))
    {
        lvfuzz::Expect(FFileSpace::ConvertNativeToURL(native.GetUnicodeString(), back), kTarget,
                       "a native path made from a URL has no URL");
        lvfuzz::Expect(FFileSpace::ConvertURLToNative(back.GetUnicodeString(), native2) && native2 == native,
                       kTarget, "a native path changed on its way through a URL");
    }
    // A native path made into a URL gives a path that gives the same URL.
    if (FFileSpace::ConvertNativeToURL(text.GetUnicodeString(), url) &&
        FFileSpace::ConvertURLToNative(url.GetUnicodeString(), native))
    {
        lvfuzz::Expect(FFileSpace::ConvertNativeToURL(native.GetUnicodeString(), back) && back == url, kTarget,
                       "a URL changed on its way through a native path");
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool registered = [] {
        FUnicodeStr path;
        if (GetSCFromURL(FUnicodeStr("disk://").GetUnicodeString(), path) == nullptr)
            RegisterStorageClassDisk();
        return true;
    }();
    (void)registered;
    if (size == 0 || size > 2048)
        return 0;
    const int set = data[0] % 3;
    const bool wide = (data[0] & 0x80) != 0;
    lvfuzz::Guard<>(kTarget, [&] {
        FUnicodeStr text;
        std::string bytes;
        int texts = 0;
        const auto finish = [&] {
            EncodeDecode(text, set);
            SplitJoin(text);
            DiskConversions(text, bytes);
            text.Empty();
            bytes.clear();
        };
        for (size_t i = 1; i < size; i += wide ? 2 : 1)
        {
            const unsigned short unit =
                wide ? static_cast<unsigned short>(data[i] | (i + 1 < size ? data[i + 1] << 8 : 0)) : data[i];
            if (unit == 0)
            {
                // A handful of texts per input keeps every input fast.
                if (++texts == kMaxTexts)
                    break;
                finish();
                continue;
            }
            text.Append(unit);
            bytes.push_back(static_cast<char>(data[i]));
        }
        finish();
    });
    return 0;
}
