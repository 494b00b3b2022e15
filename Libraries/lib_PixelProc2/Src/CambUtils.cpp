/*
 * Reads typed values out of calibration data by block name. The scalar, colour, rectangle and
 * matrix getters ask for a block of one exact element type and shape and copy its elements into a
 * value; when there is no such block, or no camdata at all, they give a default instead of
 * failing. The text, vector and table getters accept varying lengths and hand out pointers into
 * the block's own storage, so those results must not outlive the camdata they came from. Nothing
 * here changes the calibration data or keeps state between calls.
 */
#include "CambUtils.h"

#include <bit>
#include <climits>
#include <cstring>

#include "FCamdata.h"

namespace FPixelProc2
{
namespace
{
// The number of entries in sizes is also the dimension count asked for: {3} is a vector of three,
// {3, 3} a two-dimensional matrix. A null camdata gives the same null as a missing block, so
// callers need only one check.
const FCamMatrix* Find(const char* name, const FCamdata* camdata, FCamMatrix::Type type,
                       std::initializer_list<unsigned int> sizes)
{
    if (camdata == nullptr)
        return nullptr;
    return camdata->FindMatrix(name, type, static_cast<unsigned int>(sizes.size()), sizes.begin());
}

// A matrix of the type and dimension count, of any sizes.
const FCamMatrix* FindShape(const char* name, const FCamdata* camdata, FCamMatrix::Type type, unsigned int dims)
{
    if (camdata == nullptr)
        return nullptr;
    return camdata->FindMatrix(name, type, dims, nullptr);
}

// Element i of a matrix found with its type (elements lie aligned).
template <class T>
T At(const FCamMatrix* matrix, std::size_t i)
{
    // Neither T nor i is checked here: T must be the C++ type of the element type the matrix was
    // found with, and i must lie within the sizes asked for.
    return static_cast<const T*>(matrix->GetData())[i];
}

// The result points at the matrix's elements, not at a copy. On failure count is left untouched,
// so callers must test the pointer before they read count.
template <class T>
const T* Vector(const char* name, const FCamdata* camdata, FCamMatrix::Type type, unsigned int& count)
{
    const FCamMatrix* matrix = FindShape(name, camdata, type, 1);
    if (matrix == nullptr)
        return nullptr;
    count = matrix->GetDimSize(0);
    return static_cast<const T*>(matrix->GetData());
}
} // namespace

const char* GetTextFromCamfile(const char* name, const FCamdata* camdata, unsigned int& length)
{
    // Cleared first, so that a null camdata also reports length 0.
    length = 0;
    return camdata != nullptr ? camdata->FindTextBlock(name, length) : nullptr;
}

// A missing block and a stored 0 both return 0; only found tells them apart.
unsigned short GetUint16FromCamfile(const char* name, const FCamdata* camdata, bool* found)
{
    const FCamMatrix* matrix = Find(name, camdata, FCamMatrix::kUInt16, {1});
    if (found != nullptr)
        *found = matrix != nullptr;
    return matrix != nullptr ? At<uint16_t>(matrix, 0) : 0;
}

unsigned int GetUint32FromCamfile(const char* name, const FCamdata* camdata)
{
    const FCamMatrix* matrix = Find(name, camdata, FCamMatrix::kUInt32, {1});
    return matrix != nullptr ? At<uint32_t>(matrix, 0) : 0;
}

int GetInt32FromCamfile(const char* name, const FCamdata* camdata)
{
    const FCamMatrix* matrix = Find(name, camdata, FCamMatrix::kInt32, {1});
    return matrix != nullptr ? At<int32_t>(matrix, 0) : 0;
}

// The default is an int, so a caller can pass a value no 16-bit element can hold, such as 40000,
// to recognise a missing block.
int GetInt16FromCamfile(const char* name, const FCamdata* camdata, int defaultValue)
{
    const FCamMatrix* matrix = Find(name, camdata, FCamMatrix::kInt16, {1});
    return matrix != nullptr ? At<int16_t>(matrix, 0) : defaultValue;
}

float GetFloatFromCamfile(const char* name, const FCamdata* camdata, float defaultValue)
{
    const FCamMatrix* matrix = Find(name, camdata, FCamMatrix::kFloat32, {1});
    return matrix != nullptr ? At<float>(matrix, 0) : defaultValue;
}

float GetFloatFromCamfile(const char* name, const FCamdata* camdata)
{
    return GetFloatFromCamfile(name, camdata, 0.0f);
}

FColorFloat GetFColorFloatFromCamfile(const char* name, const FCamdata* camdata)
{
    return GetFColorFloatFromCamfile(name, camdata, FColorFloat{});
}

FColorFloat GetFColorFloatFromCamfile(const char* name, const FCamdata* camdata, const FColorFloat& defaultValue)
{
    const FCamMatrix* matrix = Find(name, camdata, FCamMatrix::kFloat32, {3});
    if (matrix == nullptr)
        return defaultValue;
    return FColorFloat{At<float>(matrix, 0), At<float>(matrix, 1), At<float>(matrix, 2)};
}

FColorInt GetFColorInt32FromCamfile(const char* name, const FCamdata* camdata)
{
    const FCamMatrix* matrix = Find(name, camdata, FCamMatrix::kInt32, {3});
    if (matrix == nullptr)
        return FColorInt{};
    return FColorInt{At<int32_t>(matrix, 0), At<int32_t>(matrix, 1), At<int32_t>(matrix, 2)};
}

FColorInt GetFColorInt16FromCamfile(const char* name, const FCamdata* camdata)
{
    const FCamMatrix* matrix = Find(name, camdata, FCamMatrix::kInt16, {3});
    if (matrix == nullptr)
        return FColorInt{};
    return FColorInt{At<int16_t>(matrix, 0), At<int16_t>(matrix, 1), At<int16_t>(matrix, 2)};
}

// The right and bottom edges become exclusive: stored 10, 20, 109, 219 gives 10, 20, 110, 220.
// INT_MAX stays as it is, because adding 1 would overflow.
FRect GetRectFromCamfile(const char* name, const FCamdata* camdata)
{
    const FCamMatrix* matrix = Find(name, camdata, FCamMatrix::kInt32, {4});
    if (matrix == nullptr)
        return FRect{};
    // The stored rectangle names its last column and row.
    auto beyond = [](int32_t last) { return last == INT_MAX ? INT_MAX : last + 1; };
    return FRect{At<int32_t>(matrix, 0), At<int32_t>(matrix, 1), beyond(At<int32_t>(matrix, 2)),
                 beyond(At<int32_t>(matrix, 3))};
}

// The elements are stored row by row: element 5 goes to m[1][2]. Without the block the matrix
// stays as default-constructed.
FColorMatrix GetColorMatrixFromCamfile(const char* name, const FCamdata* camdata)
{
    FColorMatrix result;
    const FCamMatrix* matrix = Find(name, camdata, FCamMatrix::kFloat32, {3, 3});
    if (matrix != nullptr)
        for (int i = 0; i < 9; ++i)
            result.m[i / 3][i % 3] = At<float>(matrix, std::size_t(i));
    return result;
}

FPostPolyMatrix GetPostPolyFromCamfile(const char* name, const FCamdata* camdata)
{
    FPostPolyMatrix result;
    const FCamMatrix* matrix = Find(name, camdata, FCamMatrix::kFloat32, {3, FPostPolyMatrix::kTermCount});
    // The length comes from the destination, so it fits the block only while m_fCoef holds exactly
    // 3 × kTermCount 32-bit floats.
    if (matrix != nullptr)
        std::memcpy(result.m_fCoef, matrix->GetData(), sizeof(result.m_fCoef));
    return result;
}

FDriftCorrection<FColorFloat> GetDarkDriftFromCamfile(const char* name, const FCamdata* camdata)
{
    FDriftCorrection<FColorFloat> result;
    const FCamMatrix* matrix = Find(name, camdata, FCamMatrix::kFloat32, {2, 3, 2});
    if (matrix == nullptr)
        return result;
    // Element (line, channel, k) at line·6 + channel·2 + k.
    auto line = [matrix](std::size_t l) {
        // For example, the offset (k = 1) of the second channel on the bottom line is element 1·6
        // + 1·2 + 1 = 9.
        auto e = [matrix, l](std::size_t c, std::size_t k) { return double(At<float>(matrix, l * 6 + c * 2 + k)); };
        FDriftCorrection<FColorFloat>::LineDef def;
        def.m_Slope = FColorFloat{e(0, 0), e(1, 0), e(2, 0)};
        def.m_Offset = FColorFloat{e(0, 1), e(1, 1), e(2, 1)};
        return def;
    };
    result.m_Top = line(0);
    result.m_Bottom = line(1);
    return result;
}

const float* GetVectorFloatFromCamfile(const char* name, const FCamdata* camdata, unsigned int& count)
{
    return Vector<float>(name, camdata, FCamMatrix::kFloat32, count);
}

const uint32_t* GetVectorUINT32FromCamfile(const char* name, const FCamdata* camdata, unsigned int& count)
{
    return Vector<uint32_t>(name, camdata, FCamMatrix::kUInt32, count);
}

const uint8_t* GetVectorUINT8FromCamfile(const char* name, const FCamdata* camdata, unsigned int& count)
{
    return Vector<uint8_t>(name, camdata, FCamMatrix::kUInt8, count);
}

// The block is stored as 32-bit integers and reread as FBadPixel. Since count is the number of
// integers, it equals the number of pixels only while FBadPixel is 4 bytes wide.
const FBadPixel* GetBadPixelPtrFromCamfile(const char* name, const FCamdata* camdata, unsigned int& count)
{
    return Vector<FBadPixel>(name, camdata, FCamMatrix::kUInt32, count);
}

std::unique_ptr<FCLUT> CreateCLUTFromCamfile(const char* name, const FCamdata* camdata)
{
    const FCamMatrix* matrix = FindShape(name, camdata, FCamMatrix::kInt16, 2);
    if (matrix == nullptr || matrix->GetDimSize(0) != 3)
        return nullptr;
    const uint32_t n = matrix->GetDimSize(1);
    // The power-of-two test already refuses 0 but lets 1 through, hence the separate lower bound.
    if (n < 2 || !std::has_single_bit(n))
        return nullptr;
    // The table borrows the block's entries and never writes them.
    short* red = const_cast<short*>(static_cast<const short*>(matrix->GetData()));
    // The three channels lie one after the other, n entries each: with n = 4096 they start at 0,
    // 4096 and 8192.
    return std::make_unique<FCLUT>(red, red + n, red + 2 * std::size_t(n), n);
}

// The dimensions are rows, columns, then three floats per cell, which are read in place as one
// FColorFloat32; that type must therefore stay three packed floats. The caller owns the table
// object but not its cells. An empty grid is refused like a missing block.
std::unique_ptr<F2DTable<FColorFloat32>> CreateSpatialGainFromCamfile(const char* name, const FCamdata* camdata)
{
    const FCamMatrix* matrix = FindShape(name, camdata, FCamMatrix::kFloat32, 3);
    if (matrix == nullptr || matrix->GetDimSize(2) != 3 || matrix->GetDimSize(0) == 0 || matrix->GetDimSize(1) == 0)
        return nullptr;
    auto table = std::make_unique<F2DTable<FColorFloat32>>();
    table->m_pData = static_cast<const FColorFloat32*>(matrix->GetData());
    table->m_uiCols = matrix->GetDimSize(1);
    table->m_uiRows = matrix->GetDimSize(0);
    return table;
}
} // namespace FPixelProc2
