// The decimal-comma test locale of the string tests, compiled into this test
// program as well.
#include "../../lib_Strings/Tests/Support/DecimalCommaLocale.cpp"
