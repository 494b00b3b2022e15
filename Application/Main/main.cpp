// LumiVane [--screenshot=<png>] [file ...]: see LumiVaneMain.cpp.
#include "LumiVaneMain.h"

int main(int argc, char** argv)
{
    return LumiVaneMain(argc, argv);
}
