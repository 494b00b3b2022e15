#pragma once

// Suspends the calling thread for `ms` milliseconds (at most 4294967295
// microseconds in all).
void FSleep(unsigned int ms);
