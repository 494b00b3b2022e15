// The work of a point filter: each output pixel from the same input pixel
// alone. Runs on the rows of a rendering on any thread, so it keeps no
// state that changes.
#pragma once

class FFilterPointOp
{
public:
    virtual ~FFilterPointOp() = default;
    // Changes `count` pixels in place: linear RGBA floats, premultiplied.
    // A pixel of alpha 0 stays (0, 0, 0, 0).
    virtual void Apply(float* rgba, int count) const = 0;
};
