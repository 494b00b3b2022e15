// JPEGMemoryDestination: a JPEG data destination that collects the stream
// in a byte vector. The vector grows by doubling; a failed allocation
// leaves the library call like any other failure. Unlike the library's own
// memory destination, the bytes always belong to the vector, so nothing
// leaks or is freed twice when compression fails half-way.
#pragma once

#include <cstdio>
#include <vector>

#include <jpeglib.h>

// `output` receives the stream when compression finishes (emptied when it
// starts) and must outlive the compression. Call inside
// FJPEGErrorManager::Run.
void JPEGMemoryDestination(j_compress_ptr cinfo, std::vector<unsigned char>* output);
