// The rules of the review window that need no window: its loupe and zoom
// ratio lists, how it tells a raw or JPEG file by its path, how it names a
// file to the engine, the names of request errors in its error sheet, and
// the rules of the main window's shared request slot.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "FUnicodeStr.h"

class FIPManagerRequest;

namespace ReviewWindowRules
{
// "100%" to "800%".
std::vector<std::u16string> LoupeRatioTitles();
// The 27 zoom ratios: eleven below 100 % with one decimal written with
// `decimalSeparator` ("8.3%" ... "50.0%"), then "100%" to "1600%" in steps
// of 100.
std::vector<std::u16string> ZoomRatioTitles(std::u16string_view decimalSeparator);
// The same with the user's locale's separator.
std::vector<std::u16string> ZoomRatioTitles();

// The zoom factor of a ratio title: its number without the last character
// ("%"), either decimal separator, divided by 100; 0 for no number.
double ZoomFactorOfTitle(std::u16string_view title);
// The title of a fit factor: "%.1f%%" of factor x 100, with
// `decimalSeparator`.
std::u16string FitRatioTitle(double factor, std::u16string_view decimalSeparator);
std::u16string FitRatioTitle(double factor);
// Where a fit factor goes into the fixed list: before the first entry whose
// factor is not below it.
std::size_t FitRatioIndex(const std::vector<std::u16string>& fixedTitles, double factor);
// The rulers' step-up factor at `pointsPerPixel`: 10 above 1.0, 100 above
// 0.4, 200 above 0.23, 500 above 0.1, else 1000.
double RulerStepUp(double pointsPerPixel);
// The margin that centres a side of `frame` in `visible`; 0 when it does
// not fit.
double CentringMargin(double visible, double frame);
// The scroll position that keeps the relative centre `centre` of a side of
// `frame` in the middle of `clip`, kept inside the frame unless centred.
double ScrollForCentre(double centre, double frame, double clip, bool centred);

// The path's extension is "k7r", ignoring case.
bool IsK7RPath(std::string_view path);
// The path's extension is "jpg", ignoring case (".jpeg" counts as TIFF).
bool IsJPEGPath(std::string_view path);
// The path is the camera's: its first 9 characters are "camera://". The one
// test of a camera path, for every window and road.
bool IsCameraPath(std::string_view path);
// The same test of an engine URL (UTF-16), whose camera URLs begin alike.
bool IsCameraPath(std::u16string_view url);
// The engine's URL of a shown item's path: a camera path as it is, any
// other through convertPathToBrenikURLString; whole, however long.
FUnicodeStr RequestURL(const std::string& path, bool isCameraImage);
// A request without a URL (the shown file's folder is gone, so no URL
// names it) is never sent: it fails at once, as the engine fails a read of
// a missing file (kErrFileNotFound), and the caller takes its failure road.
// True when the request had no URL.
bool FailWithoutURL(FIPManagerRequest& request);

// "kNoError" to "kErrOSError" for 0 to 15, "UnknownError" otherwise: the
// debug output's names (alerts say what went wrong in words, ErrorSentences).
const char* ErrorName(int code);

// A caller whose own records are `own` must wait before submitting: the
// slot holds another caller's record whose request is working (state 1).
bool MustWaitForSlot(const FIPManagerRequest* slot, std::initializer_list<const FIPManagerRequest*> own);
// The slot holds one of `own` (a window that goes away then clears it).
bool HoldsSlot(const FIPManagerRequest* slot, std::initializer_list<const FIPManagerRequest*> own);
} // namespace ReviewWindowRules
