// JPEGFileOperations: how the JPEG library reads and writes file-space
// handles (FIFile) instead of C-library files: the seven file operations and
// the data source and destination built on them.
//
// Counts and results are 32-bit. The operations let the handle's exceptions
// through; the source and destination catch them inside the library's
// callbacks (FJPEGErrorManager::Contain) so that they reach the caller of the
// reader or writer operation unchanged.
//
// Whole-image buffers of the library stay in memory: there is no
// backing-store file, so jfio_tmpfile opens nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

class FIFile;

// Always null: the library build keeps its buffers in memory.
FIFile* jfio_tmpfile();
// ReadUpTo: the bytes read, fewer than asked at the end, 0 at the end.
std::uint32_t jfio_fread(FIFile* file, void* buffer, std::uint32_t count);
// Write: `count` (the handle throws when it cannot write them all).
std::uint32_t jfio_fwrite(FIFile* file, const void* buffer, std::uint32_t count);
// Seek to the absolute position (widened with its sign): 0.
int jfio_fseek_set(FIFile* file, std::int32_t offset);
// Flush: 0.
int jfio_fflush(FIFile* file);
// No error state is kept: 0.
int jfio_ferror(FIFile* file);
// Close (the handle is released): 0.
int jfio_fclose(FIFile* file);

// Bytes of the source's input buffer and of the destination's output buffer:
// large enough that the calls into the file handle (each a system call or
// more) cost little beside the coding.
constexpr std::size_t kJPEGFileBufferBytes = 65536;

// A data source reading the handle from its current position in pieces of
// kJPEGFileBufferBytes. An empty file is the fatal error "empty input"; the
// end of a non-empty file gives the library's end-of-file warning and an
// inserted end-of-image marker, so a truncated stream decodes to its end.
// The handle stays the caller's. Call inside FJPEGErrorManager::Run.
void JPEGFileSource(j_decompress_ptr cinfo, FIFile* file);
// A data destination writing the handle in pieces of kJPEGFileBufferBytes;
// finishing the compression writes the rest and flushes the handle. The
// handle stays the caller's. Call inside FJPEGErrorManager::Run.
void JPEGFileDestination(j_compress_ptr cinfo, FIFile* file);
