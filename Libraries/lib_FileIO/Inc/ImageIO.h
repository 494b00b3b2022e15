// The common header of the image writers: the row-by-row and whole-image
// writer interfaces and the row converters between pixel classes.
#pragma once

#include "FImageLineWriter.h"
#include "FImageWriter.h"
#include "FPixmapConvertLineShiftBits.h"
