// Row converters between pixel classes.
//
// FPixmapConvertLineShiftBits<Src, Dst>(count, src, dst) converts `count`
// pixels of class Src into class Dst. The rows must not overlap; a count of 0
// (or less) writes nothing. Nothing is allocated and nothing is thrown.
//
// Rules, per channel:
//   - 8 to 16 bits: shifted left by 8 (255 becomes 65280).
//   - 16 to 8 bits: the high byte (shifted right by 8, no rounding).
//   - same depth: copied, reordered as the classes require.
//   - a destination alpha is 255; a source alpha is dropped.
//   - FPixelClass48SRGB receives the 16-bit patterns unchanged (32768 and
//     above read as negative there).
//   - into the packed classes (30RGBL, 30BGRL, 30RGB): the top 11 bits of red
//     and green and the top 10 of blue, placed as the class's layout says;
//     8-bit sources leave the extra low bits 0.
//   - out of the packed classes: to 8 bits the high bytes; to 16 bits the 11
//     (or 10) bits back in their places with the bits below them 0.
//
// Only the pairs listed in FPixmapLineConversions exist; any other pair fails
// to compile. Callers that choose classes at run time refuse the missing pairs
// before converting.
#pragma once

#include "FPixmap.h"

#include <tuple>
#include <type_traits>

template <class Src, class Dst>
struct FPixmapLineConversion
{
    using Source = Src;
    using Destination = Dst;
};

using FPixmapLineConversions = std::tuple<
    FPixmapLineConversion<FPixelClass24RGB, FPixelClass48RGB>,
    FPixmapLineConversion<FPixelClass24RGB, FPixelClass24RGB>,
    FPixmapLineConversion<FPixelClass48RGB, FPixelClass48RGB>,
    FPixmapLineConversion<FPixelClass48RGB, FPixelClass24RGB>,
    FPixmapLineConversion<FPixelClass32ARGB, FPixelClass48RGB>,
    FPixmapLineConversion<FPixelClass32ARGB, FPixelClass24RGB>,
    FPixmapLineConversion<FPixelClass48RGB, FPixelClass30RGBL>,
    FPixmapLineConversion<FPixelClass32ARGB, FPixelClass30RGBL>,
    FPixmapLineConversion<FPixelClass24RGB, FPixelClass30RGBL>,
    FPixmapLineConversion<FPixelClass30RGBL, FPixelClass32ARGB>,
    FPixmapLineConversion<FPixelClass30RGBL, FPixelClass48RGB>,
    FPixmapLineConversion<FPixelClass30RGBL, FPixelClass30RGBL>,
    FPixmapLineConversion<FPixelClass30RGBL, FPixelClass24RGB>,
    FPixmapLineConversion<FPixelClass48RGB, FPixelClass32RGBA>,
    FPixmapLineConversion<FPixelClass48RGB, FPixelClass32ABGR>,
    FPixmapLineConversion<FPixelClass48RGB, FPixelClass32ARGB>,
    FPixmapLineConversion<FPixelClass24RGB, FPixelClass32ARGB>,
    FPixmapLineConversion<FPixelClass48RGB, FPixelClass32BGRA>,
    FPixmapLineConversion<FPixelClass48RGB, FPixelClass48BGR>,
    FPixmapLineConversion<FPixelClass48RGB, FPixelClass48SRGB>,
    FPixmapLineConversion<FPixelClass48RGB, FPixelClass24BGR>,
    FPixmapLineConversion<FPixelClass48RGB, FPixelClass30RGB>,
    FPixmapLineConversion<FPixelClass48RGB, FPixelClass30BGRL>,
    FPixmapLineConversion<FPixelClass30RGBL, FPixelClass48BGR>>;

template <class Src, class Dst, class List = FPixmapLineConversions>
struct FPixmapLineConversionListed;

template <class Src, class Dst, class... Pairs>
struct FPixmapLineConversionListed<Src, Dst, std::tuple<Pairs...>>
    : std::bool_constant<(std::is_same_v<Pairs, FPixmapLineConversion<Src, Dst>> || ...)>
{
};

template <class Src, class Dst>
concept FPixmapLineConvertible = FPixmapLineConversionListed<Src, Dst>::value;

template <class Src, class Dst>
    requires FPixmapLineConvertible<Src, Dst>
void FPixmapConvertLineShiftBits(int count, const Src* src, Dst* dst);
