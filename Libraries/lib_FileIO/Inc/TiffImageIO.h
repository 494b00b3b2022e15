// The TIFF reader and writers.
#pragma once

#include "FExceptionTIFF.h"
#include "FTiffImageReader.h"
#include "FTiffImageWriter.h"
#include "FTiffLineWriter.h"
