/*
 * Collects compressed output in a caller's vector that doubles as the library's output buffer. The
 * library writes straight into the vector's bytes; Reserve enlarges it and hands the library the
 * free part, and TermDestination cuts off what stayed unused.
 */
#include "JPEGMemoryDestination.h"

#include "FJPEGErrorManager.h"

namespace
{
constexpr std::size_t kInitialBytes = 4096;

struct MemoryDestination
{
    jpeg_destination_mgr pub;
    std::vector<unsigned char>* output;
};

MemoryDestination* DestinationOf(j_compress_ptr cinfo)
{
    return reinterpret_cast<MemoryDestination*>(cinfo->dest);
}

// Makes the vector `size` bytes long and points the library at the bytes
// from `used` on.
void Reserve(j_compress_ptr cinfo, std::size_t used, std::size_t size)
{
    MemoryDestination* dest = DestinationOf(cinfo);
    FJPEGErrorManager::Contain(reinterpret_cast<j_common_ptr>(cinfo), [&] { dest->output->resize(size); });
    // Resizing may move the bytes, so the library's write pointer is set anew after each resize.
    dest->pub.next_output_byte = dest->output->data() + used;
    dest->pub.free_in_buffer = size - used;
}

void InitDestination(j_compress_ptr cinfo)
{
    DestinationOf(cinfo)->output->clear();
    Reserve(cinfo, 0, kInitialBytes);
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo)
{
    // Called with the whole vector full.
    const std::size_t used = DestinationOf(cinfo)->output->size();
    // A full 4096 bytes become 8192, with writing resumed at 4096 and 4096 free; InitDestination
    // starts above 0, so doubling gives room.
    Reserve(cinfo, used, used * 2);
    return TRUE;
}

void TermDestination(j_compress_ptr cinfo)
{
    MemoryDestination* dest = DestinationOf(cinfo);
    // With 8192 bytes and 3000 free the stream is 5192 bytes long.
    dest->output->resize(dest->output->size() - dest->pub.free_in_buffer);
}
} // namespace

void JPEGMemoryDestination(j_compress_ptr cinfo, std::vector<unsigned char>* output)
{
    if (cinfo->dest == nullptr)
    {
        cinfo->dest = static_cast<jpeg_destination_mgr*>((*cinfo->mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(MemoryDestination)));
    }
    MemoryDestination* dest = DestinationOf(cinfo);
    dest->pub.init_destination = InitDestination;
    dest->pub.empty_output_buffer = EmptyOutputBuffer;
    dest->pub.term_destination = TermDestination;
    dest->output = output;
}
