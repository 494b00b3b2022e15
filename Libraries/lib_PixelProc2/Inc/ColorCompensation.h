// Colour-compensation values: a colour balance written as the densities of
// cyan, magenta and yellow filters, in hundredths (CC values), as in film
// photography. Cyan acts on red, magenta on green, yellow on blue. Texts such
// as "9C+4Y" carry them between raw files, windows and saved files; "0" is no
// filter at all.
//
// The functions keep no state and may be called from any thread.
#pragma once

#include "ColorTypes.h"

// The largest CC value a text yields; RGBGainsToCMYFilter stays within it too.
inline constexpr int kMaxCCValue = 9999;

// The filter values (C, M, Y) that turn the gains into a neutral balance: the
// strongest channel gets 0, the others trunc(-100 * log10(gain / strongest) + 0.3).
// A gain of 0 or less, or one that is not finite, counts as 1.0.
FColorInt RGBGainsToCMYFilter(FColorFloat gains);

// The gains (10^(-C/100), 10^(-M/100), 10^(-Y/100)).
FColorFloat CMYFilterToRGBGains(FColorInt filter);

// Writes the text of the gains' filter values into `text` (at least 26 bytes):
// at most two of "<C>C", "<M>M", "<Y>Y" joined by "+" (cyan and magenta win
// over yellow), or "0" when all three are 0.
void RGBGainsToCCString(FColorFloat gains, char* text);

// Reads a text: digits build a number, 'C', 'M' and 'Y' take the number so far
// and only '+' starts a new one ("12C5M" is C 12, M 125). Other characters are
// read as digits too (their code minus that of '0'); the number saturates at
// kMaxCCValue, so every text gives finite gains in (0, 1]. Null reads as "".
FColorFloat CCStringToRGBGains(const char* text);
