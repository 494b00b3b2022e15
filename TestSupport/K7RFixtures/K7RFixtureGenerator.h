// K7RFixtureGenerator: writes the K7R fixture of a recipe. The sections are
// written by the program's own raw writer (FBrkbImageWriter, new-file mode);
// then the header is laid over the writer's from the test's own description
// of the format (K7RFixtureBuilder): the recipe's version, unique identifier,
// size, rotation, mark bits, labels and slots. Files of versions 2.0 and 2.2
// get the 232-byte header; their sections keep their offsets behind the
// 264 bytes the writer used, the bytes between staying 0. A recipe of the
// JPEG container (F-jpeg) is written as a JPEG picture with libjpeg instead.
//
// Everything but the scrambling seed of the calibration block (which the
// writer draws) is the same in every run.
#pragma once

#include "K7RRecipe.h"

#include <string>

namespace lvtest
{
class K7RFixtureGenerator
{
public:
    // Writes the fixture at the native path (created or replaced). Throws
    // std::invalid_argument for an invalid recipe, std::runtime_error or an
    // FException when the file cannot be written.
    static void Write(const K7RRecipe& recipe, const std::string& nativePath);
    // The same by recipe name.
    static void Write(const std::string& recipeName, const std::string& nativePath);

    // The header bytes (232 or 264) of the recipe, as the generator writes them.
    static std::vector<uint8_t> HeaderBytes(const K7RRecipe& recipe);
};
}  // namespace lvtest
