// Engine request of kind 6: rotates a pixmap by any angle into another.
#pragma once

#include "FIPERequest.h"
#include "FPixmap.h"

class FIPERequestRotate : public FIPERequest
{
public:
    int32_t Type() const override { return kRotate; }

    FPixmap* m_pInImage = nullptr;   // in
    int32_t m_iAngle = 0;            // in: degrees
    FPixmap* m_pOutImage = nullptr;  // in: receives the rotated image
};
