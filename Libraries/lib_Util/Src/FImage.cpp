/*
 * Creates an image whose pixel memory comes from an allocator and is seen through a pixmap of the
 * class that matches a run-time type number. A table built at compile time turns the type number
 * into pixel size and bit depth; the constructor uses it to settle row and total sizes before it
 * allocates. The image itself returns the buffer to the allocator when it is destroyed.
 */
#include "FImage.h"

#include "FException.h"
#include "FString.h"

#include <array>
#include <climits>
#include <type_traits>

namespace
{
struct PixelInfo
{
    int bytes;  // 0 for numbers without a class
    int bits;
};

constexpr FPixmap::Type kLastImageType = 17;

template <class C>
constexpr PixelInfo InfoOf()
{
    return PixelInfo{static_cast<int>(sizeof(C)), C::BitsPerChannel()};
}

// The fold expression fills one entry per listed class at that class's own type number, so the
// order of the list does not matter. Numbers that no class claims stay zero, which FindInfo reads
// as unknown.
template <class... C>
constexpr std::array<PixelInfo, kLastImageType + 1> MakeTable()
{
    std::array<PixelInfo, kLastImageType + 1> table{};
    ((table[C::Type()] = InfoOf<C>()), ...);
    return table;
}

// Bytes and bits per pixel class, indexed by type number.
constexpr auto kPixelInfo =
    MakeTable<FPixelClass8Mono, FPixelClass12Mono, FPixelClass16Mono, FPixelClass16SMono, FPixelClass32Mono,
              FPixelClass24BGR, FPixelClass24RGB, FPixelClass30RGBL, FPixelClass30BGRL, FPixelClass30RGB,
              FPixelClass32ARGB, FPixelClass32ABGR, FPixelClass32BGRA, FPixelClass32RGBA, FPixelClass48RGB,
              FPixelClass48SRGB, FPixelClass48BGR>();

const PixelInfo* FindInfo(FPixmap::Type type)
{
    // The range test has to come first, as it keeps the table index valid.
    if (type < 1 || type > kLastImageType || kPixelInfo[type].bytes == 0)
        return nullptr;
    return &kPixelInfo[type];
}

FPixmap* MakePixmap(FPixmap::Type type, void* buffer, int cols, int rows, int rowBytes)
{
    FPixmap* pixmap = nullptr;
    // The tag serves only for its type, which selects the pixmap class to construct.
    const bool known = FPixmapClassForType(type, [&](auto* tag) {
        pixmap = new std::remove_pointer_t<decltype(tag)>(buffer, cols, rows, rowBytes);
    });
    if (!known)
        throw FExceptionUnknownPixelType("FImage::FImage()");
    return pixmap;
}
}  // namespace

FImage::FImage(int cols, int rows, FPixmap::Type type, int rowAlign)
    : m_pAllocator(nullptr), m_pPixmap(nullptr), m_eType(type)
{
    // An unknown type throws here, before there is anything to release.
    const std::size_t bytesPerPixel = static_cast<std::size_t>(GetBytesPerPixel());
    if (cols < 1 || rows < 1)
        throw FExceptionPixmap(FString("FImage::FImage() invalid size %d x %d", cols, rows));

    std::size_t rowBytes = bytesPerPixel * static_cast<std::size_t>(cols);
    if (rowAlign > 1)
    {
        const std::size_t align = static_cast<std::size_t>(rowAlign);
        // Rounds up to a multiple of the alignment: 15 bytes aligned to 4 give 18 / 4 * 4 = 16.
        rowBytes = (rowBytes + align - 1) / align * align;
    }
    // The row size is later passed as an int, hence INT_MAX. Dividing the limit avoids an overflow
    // in rows * rowBytes, and rowBytes is at least 1 here.
    if (rowBytes > static_cast<std::size_t>(INT_MAX) || static_cast<std::size_t>(rows) > kMaxImageBytes / rowBytes)
        throw FExceptionPixmap(
            FString("FImage::FImage() image of %d x %d pixels of type %d is too large", cols, rows, type));
    const std::size_t totalBytes = rowBytes * static_cast<std::size_t>(rows);

    m_pAllocator = FIMemoryAllocator::Create(nullptr);
    void* buffer = nullptr;
    try
    {
        buffer = m_pAllocator->AllocMemory(totalBytes);
        m_pPixmap = MakePixmap(type, buffer, cols, rows, static_cast<int>(rowBytes));
    }
    catch (...)
    {
        // The destructor does not run when a constructor throws, so the buffer and allocator are
        // released here.
        m_pAllocator->FreeMemory(buffer);
        FIMemoryAllocator::Destroy(m_pAllocator);
        throw;
    }
}

FImage::~FImage()
{
    // The buffer's address is read from the pixmap, so the pixmap must be deleted after this.
    m_pAllocator->FreeMemory(m_pPixmap->GetBuffer());
    FIMemoryAllocator::Destroy(m_pAllocator);
    delete m_pPixmap;
}

bool FImage::IsCompatible(const FImage& other) const
{
    return GetCols() == other.GetCols() && GetRows() == other.GetRows() && GetPixelType() == other.GetPixelType();
}

int FImage::GetBytesPerPixel() const
{
    const PixelInfo* info = FindInfo(m_eType);
    if (info == nullptr)
        throw FExceptionUnknownPixelType("FImage::GetBytesPerPixel()");
    return info->bytes;
}

int FImage::GetBitsPerChannel() const
{
    const PixelInfo* info = FindInfo(m_eType);
    if (info == nullptr)
        throw FExceptionUnknownPixelType("FImage::GetBitsPerChannel()");
    return info->bits;
}
