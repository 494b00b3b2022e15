// Argument checks of the pixel passes: each refusal is an
// FExceptionPixelProc2 whose message names the function and the fault.
#pragma once

#include <string>

#include "FExceptionPixelProc2.h"
#include "FPixmap.h"

namespace FPixelProc2
{
[[noreturn]] inline void RefuseInput(const char* function, const char* fault)
{
    throw FExceptionPixelProc2((std::string(function) + ": " + fault).c_str());
}

// A pixmap that exists, has no negative side and has a buffer unless empty.
inline void CheckPixmap(const FPixmap* image, const char* function)
{
    if (image == nullptr || image->GetCols() < 0 || image->GetRows() < 0 ||
        (image->GetBuffer() == nullptr && image->GetCols() != 0 && image->GetRows() != 0))
        RefuseInput(function, "no image.");
}

inline bool SameSize(const FPixmap* a, const FPixmap* b)
{
    return a->GetCols() == b->GetCols() && a->GetRows() == b->GetRows();
}

inline bool IsEmpty(const FPixmap* image)
{
    return image->GetCols() == 0 || image->GetRows() == 0;
}

// Rows first .. last of a non-empty image.
inline void CheckRows(const FPixmap* image, unsigned int first, unsigned int last, const char* function)
{
    if (first > last || last >= static_cast<unsigned int>(image->GetRows()))
        RefuseInput(function, "rows outside the image.");
}
// A pass over rows first .. last from `src` into `dst`, both of one size;
// false when the images are empty and there is nothing to do.
inline bool CheckRowPass(const FPixmap* dst, const FPixmap* src, unsigned int first, unsigned int last,
                         const char* function)
{
    CheckPixmap(dst, function);
    CheckPixmap(src, function);
    if (!SameSize(dst, src))
        RefuseInput(function, "the images differ in size.");
    if (IsEmpty(src))
        return false;
    CheckRows(src, first, last, function);
    return true;
}
} // namespace FPixelProc2
