// k7r_fixture <recipe> <out> [<columns>x<rows>]
// k7r_fixture --camfile <out>
// Writes the K7R fixture of a recipe (F-basic, F-darksub, F-rawonly, F-rot90,
// F-hiso, F-v20, F-v22, F-plaincal, F-lists, F-lists-noauto, F-previews,
// F-preview390, F-preview391, F-nopreview, F-jpeg, F-bench) to the
// file <out>. The size applies to F-bench (default 5472x3648). With
// --camfile it writes the minimal calibration set of F-basic as an external
// calibration file.
#include "FException.h"
#include "K7RCalibration.h"
#include "K7RFixtureGenerator.h"
#include "K7RRecipe.h"

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4)
    {
        std::fprintf(stderr, "usage: k7r_fixture <recipe> <out> [<columns>x<rows>]\n"
                             "       k7r_fixture --camfile <out>\nrecipes:");
        for (const std::string& name : lvtest::K7RRecipe::Names())
            std::fprintf(stderr, " %s", name.c_str());
        std::fprintf(stderr, "\n");
        return 2;
    }
    std::string recipe = argv[1];
    const bool camfile = recipe == "--camfile";
    if (argc == 4)
    {
        if (recipe != "F-bench")
        {
            std::fprintf(stderr, "k7r_fixture: only F-bench takes a size\n");
            return 2;
        }
        recipe += std::string("-") + argv[3];
    }
    try
    {
        if (camfile)
            lvtest::K7RCalibration::WriteFile(lvtest::K7RRecipe::ByName("F-basic"), argv[2]);
        else
            lvtest::K7RFixtureGenerator::Write(recipe, argv[2]);
    }
    catch (const FException& e)
    {
        std::fprintf(stderr, "k7r_fixture: %s (%s)\n", e.What(), e.Why());
        return 1;
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "k7r_fixture: %s\n", e.what());
        return 1;
    }
    return 0;
}
