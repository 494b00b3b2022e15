/*
 * Public face of the JPEG reader: its methods forward to FJPEGImageReaderImpl, which owns the
 * decoder and opens the stream during construction. Any downscale has to be set before the first
 * row is read, because that starts decompression.
 */
#include "FJPEGImageReader.h"

#include "Exif.h"
#include "FJPEGImageReaderImpl.h"

FJPEGImageReader::FJPEGImageReader(const unsigned short* path)
    : m_pImpl(std::make_unique<FJPEGImageReaderImpl>(path))
{
}

FJPEGImageReader::FJPEGImageReader(const char* buffer, unsigned int size)
    : m_pImpl(std::make_unique<FJPEGImageReaderImpl>(reinterpret_cast<const unsigned char*>(buffer), size))
{
}

FJPEGImageReader::~FJPEGImageReader() = default;

void FJPEGImageReader::SetDownscaleFactor(eDownscaleFactor n)
{
    // The value is an exponent: 2 gives 1/4 size, and anything outside 0 to 3 gives full size.
    m_pImpl->SetScale(static_cast<int>(n));
}

void FJPEGImageReader::GetDimensions(int& width, int& height, FPixmap::Type& type)
{
    // Fills in the width and type returned below.
    m_pImpl->EnsureOutputFormat();
    width = m_pImpl->OutputWidth();
    height = m_pImpl->OutputHeight();
    type = m_pImpl->ReaderType();
}

void FJPEGImageReader::ReadImage(FPixmap& pixmap)
{
    m_pImpl->ReadImage(pixmap);
}

void FJPEGImageReader::ReadImageLine(int row, void* line, FPixmap::Type type)
{
    // Rows arrive in stream order; the row number serves only the error message.
    m_pImpl->ReadLine(row, line, type);
}

void FJPEGImageReader::ReadEXIFData(FPropList* props)
{
    m_pImpl->ReadExif(props);
}

void FJPEGImageReader::ReadProperties(FPropList* props)
{
    ReadEXIFData(props);
}

std::vector<std::uint8_t> FJPEGImageReader::GetExifBlock() const
{
    const std::span<const unsigned char> block = m_pImpl->ExifBlock();
    // Copied, because the span points into memory the decoder owns.
    return std::vector<std::uint8_t>(block.begin(), block.end());
}

int FJPEGImageReader::GetOrientation() const
{
    const std::span<const unsigned char> block = m_pImpl->ExifBlock();
    return GetExifImageFacts(block.data(), block.size()).orientation;
}

int FJPEGImageReader::GetExifColorSpace() const
{
    const std::span<const unsigned char> block = m_pImpl->ExifBlock();
    return GetExifImageFacts(block.data(), block.size()).colorSpace;
}

std::vector<std::uint8_t> FJPEGImageReader::GetICCProfile() const
{
    return m_pImpl->ICCProfile();
}
