/*
 * Turns a file index counted from 1 and that file's percentage into the percentage of the whole
 * run.
 */
#include "RunProgress.h"

#include <algorithm>

// File 2 of 4 at 50 percent gives (1 + 0.5) / 4 * 100 = 37.5.
double RunProgressPercent(int index, int count, double filePercent)
{
    // A count of 0 is taken as 1, which avoids a division by zero.
    const double files = std::max(1, count);
    const double done = std::max(0, index - 1);
    return std::clamp((done + std::clamp(filePercent, 0.0, 100.0) / 100.0) / files * 100.0, 0.0, 100.0);
}
