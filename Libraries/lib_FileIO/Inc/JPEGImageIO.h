// The JPEG reader and writers with their exceptions.
#pragma once

#include "FExceptionJPEG.h"
#include "FJPEGImageReader.h"
#include "FJPEGImageWriter.h"
#include "FJPEGLineWriter.h"
