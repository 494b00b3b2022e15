// The program's resources (pictures, texts, string tables, the manual) and
// its version.
//
// The resources folder is $LUMIVANE_RESOURCES when set, else
// <program folder>/../share/lumivane, else <program folder>/share/lumivane
// (the build stages share/lumivane into each build tree, beside the test
// programs and one level above the program). The environment is read at
// each call.
#pragma once

#include <string>
#include <string_view>

namespace FBundle
{
// The resources folder, or "" when none exists.
std::string ResourcesFolder();

// The path of the resource `name`.`type` ("png" pictures lie in the folder
// "png", everything else at the top; an empty type adds no extension), or ""
// when it is missing or when the name or type holds "/", ".." or NUL.
std::string ResourcePath(std::string_view name, std::string_view type);

// The program's version ("0.1").
std::string Version();

// The get-info text: "LumiVane ", the version, ", " and the copyright line.
std::string GetInfoString();
}
