// A colour of three 32-bit floats: the entries of the spatial-gain tables
// that the calibration block carries.
#pragma once

struct FColorFloat32
{
    float R = 0.0f;
    float G = 0.0f;
    float B = 0.0f;

    bool operator==(const FColorFloat32&) const = default;
};

static_assert(sizeof(FColorFloat32) == 12, "the calibration block stores three packed floats");
