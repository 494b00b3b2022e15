// The do-nothing folder base.
#pragma once

#include "FNullFolder.h"
