// The shared header name of the reference-counted base.
#pragma once

#include "FRefCountable.h"
