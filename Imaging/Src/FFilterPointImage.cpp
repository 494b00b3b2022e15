/*
 * Runs a list of point operations over the rows of a source image. Making a point image from
 * another one extends the list instead of nesting, so a chain of operations has a single reader
 * over the first source. That reader fetches a source row and changes it in place.
 */
#include "FFilterPointImage.h"

#include <algorithm>

namespace
{
// Pixels per step of the operations: small enough that the step stays in
// the first-level cache between operations.
constexpr int kChunk = 256;

class PointReader final : public FFilterRowImage::Reader
{
public:
    PointReader(std::unique_ptr<FFilterRowImage::Reader> source, const FFilterPointImage::Ops& ops, int count)
        : m_pSource(std::move(source)), m_Ops(ops), m_iCount(count)
    {
    }

    float* Row(long y) override
    {
        float* row = m_pSource->Row(y);
        // A row of 600 pixels is done in steps of 256, 256 and 88. Each step goes through the
        // whole list in order before the next step begins.
        for (int first = 0; first < m_iCount; first += kChunk)
        {
            const int n = std::min(kChunk, m_iCount - first);
            for (const auto& op : m_Ops)
                op->Apply(row + static_cast<std::size_t>(first) * 4, n);
        }
        return row;
    }

private:
    std::unique_ptr<FFilterRowImage::Reader> m_pSource;
    // This refers to the list inside the image, so the image has to outlive its readers.
    const FFilterPointImage::Ops& m_Ops;
    int m_iCount;
};
} // namespace

std::shared_ptr<const FFilterImage> FFilterPointImage::Make(std::shared_ptr<const FFilterImage> input,
                                                            std::shared_ptr<const FFilterPointOp> op)
{
    if (!input || !op)
        return nullptr;
    if (const auto* point = dynamic_cast<const FFilterPointImage*>(input.get()))
    {
        // The list is copied because the input image is const and may have other holders.
        Ops ops = point->m_Ops;
        ops.push_back(std::move(op));
        return std::make_shared<FFilterPointImage>(point->m_pSource, std::move(ops));
    }
    return std::make_shared<FFilterPointImage>(std::move(input), Ops{std::move(op)});
}

FFilterPointImage::FFilterPointImage(std::shared_ptr<const FFilterImage> source, Ops ops)
    : FFilterRowImage(source->Extent()), m_pSource(std::move(source)), m_Ops(std::move(ops))
{
}

std::unique_ptr<FFilterRowImage::Reader> FFilterPointImage::MakeReader(long x, int count) const
{
    return std::make_unique<PointReader>(ReaderOf(*m_pSource, x, count), m_Ops, std::max(count, 1));
}
