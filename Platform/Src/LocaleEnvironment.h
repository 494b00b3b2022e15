// The locale the user asked for through the environment, as the C library
// reads it: the first of the given variables that is set and not empty.
#pragma once

#include <cstdlib>
#include <initializer_list>
#include <string>

// The language and region of the first set variable ("de_DE" from
// "de_DE.UTF-8@euro"); "" for "C", "POSIX" or none set.
inline std::string LocaleFromEnvironment(std::initializer_list<const char*> variables)
{
    std::string value;
    for (const char* name : variables)
    {
        const char* env = std::getenv(name);
        if (env != nullptr && env[0] != '\0')
        {
            value = env;
            break;
        }
    }
    value = value.substr(0, value.find_first_of(".@"));
    if (value == "C" || value == "POSIX")
        return "";
    return value;
}
