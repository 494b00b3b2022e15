// The storage-class interface and the handles it makes.
#pragma once

#include "FIFile.h"
#include "FIFolder.h"
#include "FIStorageClass.h"
