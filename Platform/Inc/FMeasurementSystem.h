// The measurement system of the user's locale, through ICU, so that no
// installed system locale is needed. The locale comes from LC_ALL,
// LC_MEASUREMENT or LANG (the first that is set; "en_US.UTF-8" is en_US);
// "C", "POSIX" or nothing measure in metric units. The environment is read
// at each call.
#pragma once

namespace FMeasurementSystem
{
// True when the locale measures in U.S. units (inches), as en_US does.
bool IsUS();
}
