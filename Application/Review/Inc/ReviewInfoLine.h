// The information line under a review window's picture, built from the
// file's properties (the "ImageProps" of a properties request) without any
// window: the file name, capture date and time, aperture, shutter speed,
// sensitivity, exposure program with its compensation, focal length with the
// lens's range, resolution, file size, white balance and colour mode.
//
// Property texts go in through their 8-bit form (code units from 127 on
// become "?"), as the file's own labels are plain ASCII. Numbers shown to
// the user take the decimal separator of the user's locale (FNumberFormat);
// the numbers read from the properties are read the same in every locale.
#pragma once

#include <optional>
#include <string>

class FPropList;
class FUnicodeStr;

class ReviewInfoLine
{
public:
    ReviewInfoLine() = delete;

    // The whole line for the file at `path` (a native path; its last
    // component leads the line). The file size is read from the file
    // system, links followed; a file whose size cannot be read leaves it out.
    static std::u16string Build(const FPropList& props, const std::string& path);
    // The same with the size given: none leaves it out.
    static std::u16string Build(const FPropList& props, const std::string& path, std::optional<long long> fileSize);

    // The compensation that follows the exposure program: "(+0.3)" for an
    // "EXPNET" of 0.333 (the nearest sixth of a stop, one decimal, in the
    // locale's separator), nothing for 0 or a blank text; a text that reads
    // as no number shows as "(+0.0)".
    static std::u16string ExposureCompensation(const FUnicodeStr& expnet);
    // The focal length part: "50 mm (18-50)" for "50" and "18 to 50", "50 mm"
    // when the range is missing or equal to the length.
    static std::u16string FocalLength(const FUnicodeStr& length, const FUnicodeStr* lensRange);
    // The file size part: "512B", "1.50 MB" with the locale's separator
    // ("1,50 MB" in de_DE).
    static std::u16string FileSize(long long bytes);
    // The file's "MARKBITS" (false when missing).
    static bool IsMarked(const FPropList& props);
};
