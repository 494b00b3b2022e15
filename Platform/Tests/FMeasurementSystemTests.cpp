/*
 * Checks that the choice between US and metric units follows LC_ALL, then LC_MEASUREMENT, then
 * LANG, and is metric when none of them is set.
 */
#include <gtest/gtest.h>

#include "FMeasurementSystem.h"
#include "TestFolders.h"

namespace
{
// One row: the values of the three variables, nullptr for one that is not set, and the expected
// answer.
struct MeasurementCase
{
    const char* all;
    const char* measurement;
    const char* lang;
    bool us;
};

TEST(FMeasurementSystem, FollowsTheFirstSetVariable)
{
    const MeasurementCase cases[] = {
        {nullptr, nullptr, "en_US.UTF-8", true},
        {nullptr, nullptr, "de_DE.UTF-8", false},
        {nullptr, nullptr, "en_GB.UTF-8", false},
        // LC_MEASUREMENT before LANG, LC_ALL before both.
        {nullptr, "de_DE.UTF-8", "en_US.UTF-8", false},
        {nullptr, "en_US", "de_DE.UTF-8", true},
        {"en_US.UTF-8@euro", "de_DE", "de_DE", true},
        {"de_DE", "en_US", "en_US", false},
        // The plain locales measure in metric units.
        {nullptr, nullptr, "C", false},
        {nullptr, nullptr, nullptr, false},
    };
    for (const MeasurementCase& c : cases)
    {
        // All three are set anew for each row, so that nothing from the environment of the test
        // run decides a result.
        lvtest::ScopedEnv all("LC_ALL", c.all), measurement("LC_MEASUREMENT", c.measurement), lang("LANG", c.lang);
        EXPECT_EQ(FMeasurementSystem::IsUS(), c.us)
            << (c.all ? c.all : "-") << " " << (c.measurement ? c.measurement : "-") << " " << (c.lang ? c.lang : "-");
    }
}
} // namespace
