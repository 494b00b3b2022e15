// Shared pieces of the fuzz targets (fuzz/<target>.cpp): the outcome rules,
// bounded pixmaps and in-memory files opened by URL.
//
// A target feeds one input to one parser through its public interface. The
// exceptions the parser documents for malformed input are a normal outcome;
// anything else (another exception, a wrong result caught by the target's own
// checks) is a finding: the target prints what it saw and aborts, which both
// libFuzzer and the regression driver report with the input that caused it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <typeinfo>
#include <vector>

#include "FException.h"
#include "FImage.h"
#include "FUnicodeStr.h"

namespace lvfuzz
{
// Reports a finding and stops the process.
[[noreturn]] void Finding(const char* target, const char* what, const char* why);

// True when `e` belongs to one of the families.
template <class... Families>
bool IsOneOf(const FException& e)
{
    return (... || (dynamic_cast<const Families*>(&e) != nullptr));
}

// Runs `body`; an FException of one of `Families` ends it quietly, any other
// exception is a finding.
template <class... Families, class Body>
void Guard(const char* target, Body&& body)
{
    try
    {
        body();
    }
    catch (const FException& e)
    {
        if (!IsOneOf<Families...>(e))
            Finding(target, (std::string(typeid(e).name()) + ": " + e.What()).c_str(), e.Why());
    }
    catch (const std::bad_alloc&)
    {
        Finding(target, "std::bad_alloc", "an allocation failed");
    }
    catch (const std::exception& e)
    {
        Finding(target, typeid(e).name(), e.what());
    }
    catch (...)
    {
        Finding(target, "unknown exception", "");
    }
}

// Checks a condition that must hold for every input.
inline void Expect(bool condition, const char* target, const char* what)
{
    if (!condition)
        Finding(target, "check failed", what);
}

// Keeps a value computed from what a parser delivered, so that reading it
// is not optimised away (and the sanitizers see every byte read).
void Consume(unsigned value);

// Pixmaps the targets decode into are limited to this many bytes: images
// reported larger are skipped, so that an input cannot make the target itself
// allocate beyond the fuzzer's memory limit, and so that an input stays fast.
constexpr std::size_t kMaxPixmapBytes = std::size_t{8} << 20;

// Bytes per pixel of pixmap type 1 to 17; 0 for any other type.
int PixelBytes(int type);

// An image of `cols` x `rows` pixels of `type` with packed rows, or null when
// the type is unknown, a side is not positive or the pixels would pass
// kMaxPixmapBytes. The image is freed with the holder.
struct ImageRelease
{
    void operator()(FImage* image) const { image->RemoveRef(); }
};
using ImageHolder = std::unique_ptr<FImage, ImageRelease>;
ImageHolder MakeImage(int cols, int rows, int type);

// Puts the bytes in memory under `name` (replacing what was there) and
// returns the URL that opens them through the file space.
FUnicodeStr MemoryFile(const char* name, const uint8_t* data, std::size_t size);

// Reads a little-endian field from the input, 0 past its end, and moves the
// cursor on.
struct InputReader
{
    const uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;

    uint32_t Byte() { return pos < size ? data[pos++] : 0; }
    uint32_t U16() { uint32_t v = Byte(); return v | Byte() << 8; }
    uint32_t U32() { uint32_t v = U16(); return v | U16() << 16; }
    const uint8_t* Rest() const { return data + (pos < size ? pos : size); }
    std::size_t RestSize() const { return pos < size ? size - pos : 0; }
};
} // namespace lvfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size);
