/*
 * Cuts UTF-16 text into parts at a separator, joins parts back together, and handles file name
 * extensions. Splitting searches for each separator with FindFrom and copies the text between hits
 * with Slice.
 */
#include "PathUtils.h"

#include "FPlatformPath.h"
#include "UnicodeText.h"

namespace
{
// Position of the first occurrence of `separator` (of length sepLength) in
// text[from, length), or length.
unsigned int FindFrom(const unsigned short* text, unsigned int length, unsigned int from,
                      const unsigned short* separator, unsigned int sepLength)
{
    // A hit always lies below length as long as sepLength is above zero, so returning length can
    // only mean "not found".
    for (unsigned int i = from; i + sepLength <= length; ++i)
    {
        if (FUnicodeStr::StrNCmp(text + i, separator, sepLength) == 0)
            return i;
    }
    return length;
}

FUnicodeStr Slice(const unsigned short* text, unsigned int from, unsigned int to)
{
    FUnicodeStr out;
    // Set takes a pointer to the last unit, not one past it, so an empty range must leave out
    // untouched.
    if (to > from)
        out.Set(text + from, text + to - 1);
    return out;
}
}

void PathSplit(const unsigned short* text, FArray<FUnicodeStr>& parts, const unsigned short* separator)
{
    parts.m_Vector.clear();
    const unsigned int length = FUnicodeStr::StrLen(text);
    const unsigned int sepLength = FUnicodeStr::StrLen(separator);
    if (length == 0)
        return;
    // An empty separator would match at every position without advancing start, and the loop below
    // would never end.
    if (sepLength == 0)
    {
        parts.m_Vector.push_back(FUnicodeStr(text));
        return;
    }
    unsigned int start = 0;
    for (;;)
    {
        const unsigned int hit = FindFrom(text, length, start, separator, sepLength);
        if (hit == length)
            break;
        parts.m_Vector.push_back(Slice(text, start, hit));
        start = hit + sepLength;
    }
    // A trailing separator adds no empty part, while leading and doubled ones do: "/a//b/" gives
    // "", "a", "", "b".
    if (start < length)
        parts.m_Vector.push_back(Slice(text, start, length));
}

void PathJoin(const FArray<FUnicodeStr>& parts, FUnicodeStr& out, const unsigned short* separator)
{
    out.Empty();
    bool first = true;
    for (const auto& part : parts.m_Vector)
    {
        if (!first)
            out += separator;
        out += part;
        first = false;
    }
}

bool GetFilenameExt(const FUnicodeStr& name, FUnicodeStr& ext)
{
    const std::u16string extension = FPlatformPath::Extension(UnicodeText::ToU16(name));
    if (extension.empty())
    {
        ext.Empty();
        return false;
    }
    ext = UnicodeText::FromU16(u"." + extension);
    return true;
}

void RemoveFilenameExt(FUnicodeStr& name)
{
    name = UnicodeText::FromU16(FPlatformPath::WithoutExtension(UnicodeText::ToU16(name)));
}
