#include "FMeasurementSystem.h"

#include <string>

#include <unicode/ulocdata.h>

#include "LocaleEnvironment.h"

namespace FMeasurementSystem
{
bool IsUS()
{
    const std::string locale = LocaleFromEnvironment({"LC_ALL", "LC_MEASUREMENT", "LANG"});
    // The plain locale measures in metric units (ICU would take its root
    // locale for the United States).
    if (locale.empty())
        return false;
    UErrorCode status = U_ZERO_ERROR;
    const UMeasurementSystem system = ulocdata_getMeasurementSystem(locale.c_str(), &status);
    return U_SUCCESS(status) && system == UMS_US;
}
}
