// The program's entry: everything LumiVane's main does, from its arguments
// to its exit status. The journeys' test host runs it too, so that they
// drive the program as it ships.
#pragma once

int LumiVaneMain(int argc, char** argv);
