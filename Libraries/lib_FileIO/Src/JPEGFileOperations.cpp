/*
 * Lets the JPEG library read and write through file handles by supplying its source and
 * destination callbacks. JPEGFileSource and JPEGFileDestination set up a record in the permanent
 * pool and fill in its callback table; after that the library drives everything, refilling the
 * input buffer or emptying the output buffer as coding proceeds. A callback gets back to its
 * handle and buffer by casting the library's own pointer, which works because the library's
 * structure is the first member. Calls on the handle made from callbacks run inside
 * FJPEGErrorManager::Contain.
 */
#include "JPEGFileOperations.h"

#include <jerror.h>

#include "FDebug.h"
#include "FIFile.h"
#include "FJPEGErrorManager.h"

FIFile* jfio_tmpfile()
{
    FDebugPrintf("JPEGIO: no backing-store file; the library keeps its buffers in memory\n");
    return nullptr;
}

std::uint32_t jfio_fread(FIFile* file, void* buffer, std::uint32_t count)
{
    return static_cast<std::uint32_t>(file->ReadUpTo(buffer, count));
}

std::uint32_t jfio_fwrite(FIFile* file, const void* buffer, std::uint32_t count)
{
    file->Write(buffer, count);
    return count;
}

int jfio_fseek_set(FIFile* file, std::int32_t offset)
{
    // The offset is widened as a signed number first, so -1 reaches Seek as 0xFFFFFFFFFFFFFFFF and
    // not as 0xFFFFFFFF.
    file->Seek(static_cast<std::uint64_t>(static_cast<std::int64_t>(offset)));
    return 0;
}

int jfio_fflush(FIFile* file)
{
    file->Flush();
    return 0;
}

int jfio_ferror(FIFile*)
{
    return 0;
}

int jfio_fclose(FIFile* file)
{
    file->Close();
    return 0;
}

namespace
{
j_common_ptr Common(j_decompress_ptr cinfo)
{
    return reinterpret_cast<j_common_ptr>(cinfo);
}

j_common_ptr Common(j_compress_ptr cinfo)
{
    return reinterpret_cast<j_common_ptr>(cinfo);
}

// The library's source record first, so that the library's pointer to it is
// a pointer to the whole.
struct FileSource
{
    jpeg_source_mgr pub;
    FIFile* file;
    JOCTET* buffer;
    // TRUE until a fill succeeds; tells an empty file from one that merely ran out.
    boolean startOfFile;
    boolean ended; // the file has no more bytes: the buffer holds an end marker
};

FileSource* SourceOf(j_decompress_ptr cinfo)
{
    return reinterpret_cast<FileSource*>(cinfo->src);
}

void InitSource(j_decompress_ptr cinfo)
{
    // Only the flags are reset: bytes already buffered stay for the image about to be read.
    SourceOf(cinfo)->startOfFile = TRUE;
    SourceOf(cinfo)->ended = FALSE;
}

boolean FillInputBuffer(j_decompress_ptr cinfo)
{
    FileSource* src = SourceOf(cinfo);
    std::uint32_t got = 0;
    FJPEGErrorManager::Contain(Common(cinfo), [&] {
        got = jfio_fread(src->file, src->buffer, static_cast<std::uint32_t>(kJPEGFileBufferBytes));
    });
    if (got == 0)
    {
        // ERREXIT does not return, so the code below runs only when an earlier fill has succeeded.
        if (src->startOfFile)
            ERREXIT(cinfo, JERR_INPUT_EMPTY);
        WARNMS(cinfo, JWRN_JPEG_EOF);
        src->buffer[0] = 0xFF;
        src->buffer[1] = JPEG_EOI;
        got = 2;
        src->ended = TRUE;
    }
    src->pub.next_input_byte = src->buffer;
    src->pub.bytes_in_buffer = got;
    src->startOfFile = FALSE;
    return TRUE;
}

// Uses up whole buffers until the rest of the skip lies inside the current one. Skipping 100000
// bytes with 20000 buffered leaves 80000, a full refill of 65536 leaves 14464, and after one more
// refill the read pointer moves on by those 14464.
void SkipInputData(j_decompress_ptr cinfo, long count)
{
    if (count <= 0)
        return;
    jpeg_source_mgr* src = cinfo->src;
    while (static_cast<unsigned long>(count) > src->bytes_in_buffer)
    {
        count -= static_cast<long>(src->bytes_in_buffer);
        (void)(*src->fill_input_buffer)(cinfo);
        // Past the end of the file there is nothing left to skip: the end
        // marker the fill supplied stays, rather than being skipped two bytes
        // at a time for the rest of a length read from the file.
        if (SourceOf(cinfo)->ended)
            return;
    }
    src->next_input_byte += count;
    src->bytes_in_buffer -= static_cast<std::size_t>(count);
}

void TermSource(j_decompress_ptr)
{
}

struct FileDestination
{
    jpeg_destination_mgr pub;
    FIFile* file;
    JOCTET* buffer;
};

FileDestination* DestinationOf(j_compress_ptr cinfo)
{
    return reinterpret_cast<FileDestination*>(cinfo->dest);
}

void InitDestination(j_compress_ptr cinfo)
{
    FileDestination* dest = DestinationOf(cinfo);
    // Taken from the image pool, which the library frees when the image is finished or aborted, so
    // each compression gets a new buffer here.
    dest->buffer = static_cast<JOCTET*>(
        (*cinfo->mem->alloc_small)(Common(cinfo), JPOOL_IMAGE, kJPEGFileBufferBytes * sizeof(JOCTET)));
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = kJPEGFileBufferBytes;
}

// Writes the first `count` bytes of the buffer; a short write is fatal.
void WriteBuffer(j_compress_ptr cinfo, std::size_t count)
{
    FileDestination* dest = DestinationOf(cinfo);
    std::uint32_t written = 0;
    FJPEGErrorManager::Contain(Common(cinfo), [&] {
        written = jfio_fwrite(dest->file, dest->buffer, static_cast<std::uint32_t>(count));
    });
    if (written != count)
        ERREXIT(cinfo, JERR_FILE_WRITE);
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo)
{
    // The whole buffer is written whatever free_in_buffer says, because the library does not keep
    // that field current when it makes this call.
    WriteBuffer(cinfo, kJPEGFileBufferBytes);
    FileDestination* dest = DestinationOf(cinfo);
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = kJPEGFileBufferBytes;
    return TRUE;
}

void TermDestination(j_compress_ptr cinfo)
{
    FileDestination* dest = DestinationOf(cinfo);
    // Only the used part is left to write: with 65000 bytes still free, 536.
    const std::size_t count = kJPEGFileBufferBytes - dest->pub.free_in_buffer;
    if (count > 0)
        WriteBuffer(cinfo, count);
    FJPEGErrorManager::Contain(Common(cinfo), [&] { jfio_fflush(dest->file); });
    if (jfio_ferror(dest->file) != 0)
        ERREXIT(cinfo, JERR_FILE_WRITE);
}
} // namespace

void JPEGFileSource(j_decompress_ptr cinfo, FIFile* file)
{
    // The record and its buffer live in the permanent pool: a second call
    // on the same object reuses them.
    if (cinfo->src == nullptr)
    {
        auto* src = static_cast<FileSource*>(
            (*cinfo->mem->alloc_small)(Common(cinfo), JPOOL_PERMANENT, sizeof(FileSource)));
        src->buffer = static_cast<JOCTET*>(
            (*cinfo->mem->alloc_small)(Common(cinfo), JPOOL_PERMANENT, kJPEGFileBufferBytes * sizeof(JOCTET)));
        // Set only after both allocations succeeded, so a failed one leaves no half-made record
        // behind.
        cinfo->src = &src->pub;
    }
    FileSource* src = SourceOf(cinfo);
    src->pub.init_source = InitSource;
    src->pub.fill_input_buffer = FillInputBuffer;
    src->pub.skip_input_data = SkipInputData;
    src->pub.resync_to_restart = jpeg_resync_to_restart;
    src->pub.term_source = TermSource;
    // An empty buffer makes the library's first read call FillInputBuffer, and drops what was left
    // of an earlier file.
    src->pub.bytes_in_buffer = 0;
    src->pub.next_input_byte = nullptr;
    src->file = file;
    src->startOfFile = TRUE;
    src->ended = FALSE;
}

void JPEGFileDestination(j_compress_ptr cinfo, FIFile* file)
{
    if (cinfo->dest == nullptr)
    {
        cinfo->dest = static_cast<jpeg_destination_mgr*>(
            (*cinfo->mem->alloc_small)(Common(cinfo), JPOOL_PERMANENT, sizeof(FileDestination)));
    }
    FileDestination* dest = DestinationOf(cinfo);
    dest->pub.init_destination = InitDestination;
    dest->pub.empty_output_buffer = EmptyOutputBuffer;
    dest->pub.term_destination = TermDestination;
    dest->file = file;
    // InitDestination supplies the buffer when compression starts; an old pointer would refer to a
    // freed image pool.
    dest->buffer = nullptr;
}
