// The output of a point filter. A point filter over another point filter's
// output takes that output's source and operations with its own added, so
// that a chain of point filters runs as one pass over each row.
#pragma once

#include <memory>
#include <vector>

#include "FFilterPointOp.h"
#include "FFilterRowImage.h"

class FFilterPointImage final : public FFilterRowImage
{
public:
    using Ops = std::vector<std::shared_ptr<const FFilterPointOp>>;

    // The image of `op` over `input`; null without an input or an operation.
    static std::shared_ptr<const FFilterImage> Make(std::shared_ptr<const FFilterImage> input,
                                                    std::shared_ptr<const FFilterPointOp> op);

    FFilterPointImage(std::shared_ptr<const FFilterImage> source, Ops ops);

    const std::shared_ptr<const FFilterImage>& Source() const { return m_pSource; }
    const Ops& Operations() const { return m_Ops; }

    std::unique_ptr<Reader> MakeReader(long x, int count) const override;

private:
    std::shared_ptr<const FFilterImage> m_pSource;
    Ops m_Ops;
};
