// Free functions on paths and file names.
#pragma once

#include "FArray.h"
#include "FUnicodeStr.h"

// Empties `parts`, then appends the texts between separators in order
// (empty ones too) and the text after the last separator when it is not
// empty: "a//b/" gives a, "", b; "/x" gives "", x; "" gives nothing.
void PathSplit(const unsigned short* text, FArray<FUnicodeStr>& parts, const unsigned short* separator);

// The parts in order with the separator between neighbours ("" for none).
void PathJoin(const FArray<FUnicodeStr>& parts, FUnicodeStr& out, const unsigned short* separator);

// `ext` becomes "." and the extension of the name's last component
// (FPlatformPath::Extension: none for ".hidden" or "name."), and the result
// is true; without one `ext` is emptied and the result is false.
bool GetFilenameExt(const FUnicodeStr& name, FUnicodeStr& ext);

// Removes "." and the extension (FPlatformPath::WithoutExtension); a name
// without one stays.
void RemoveFilenameExt(FUnicodeStr& name);
