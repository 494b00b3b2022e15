// Stage 2 on images of a test's own: a request whose working image, local-
// tone image, pre-matrix image and work pixmap live here, with a calibration
// block made by the builder and capture properties. Run executes the set-up
// and the steps before a chosen one on the test's thread (the engine's
// process-wide turn is not taken: tests run one stage 2 at a time), so that
// the set-up values and the working image can be read at any step.
#pragma once

#include "FCamdata.h"
#include "FIPERequestStage2.h"
#include "FPropList.h"
#include "FStage2Process.h"
#include "Support/CamdataBuilder.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace lvtest
{
// The bits of the steps, as StepsRun and NoiseStepsApplied report them.
constexpr uint32_t StepMask(std::initializer_list<uint32_t> steps)
{
    uint32_t m = 0;
    for (const uint32_t s : steps)
        m |= 1u << s;
    return m;
}

// Two images of the same pixels.
inline bool SameImage(const std::vector<FPixelClass48SRGB>& a, const std::vector<FPixelClass48SRGB>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].R != b[i].R || a[i].G != b[i].G || a[i].B != b[i].B)
            return false;
    return true;
}

class Stage2Harness
{
public:
    // An image of cols x rows with the calibration of `calibration` and the
    // capture properties given (each key once).
    Stage2Harness(int cols, int rows, const CamdataBuilder& calibration,
                  const std::vector<std::pair<std::string, std::string>>& properties = {})
        : m_iCols(cols),
          m_iRows(rows),
          m_Calibration(calibration.BuildFile(CamOrder::Little)),
          m_Camdata(static_cast<const void*>(m_Calibration.data()), m_Calibration.size()),
          m_Props(nullptr, "CaptureProps"),
          m_Image(std::size_t(cols) * rows),
          m_PreMatrix(std::size_t(cols) * rows),
          m_Tone(std::size_t(cols) * rows),
          m_Work(std::size_t(cols) * FIPERequestStage2::WorkPixmapRows(cols, rows)),
          m_ImageMap(m_Image.data(), cols, rows, cols * 6),
          m_PreMatrixMap(m_PreMatrix.data(), cols, rows, cols * 6),
          m_ToneMap(m_Tone.data(), cols, rows, cols * 2),
          m_WorkMap(m_Work.data(), cols, static_cast<int>(FIPERequestStage2::WorkPixmapRows(cols, rows)), cols * 6)
    {
        for (const auto& [key, value] : properties)
            m_Props.AddPropPair(key.c_str(), value.c_str());
        m_Request.m_pStage1Image = &m_ImageMap;
        m_Request.m_pStage2PreMatImage = &m_PreMatrixMap;
        m_Request.m_pRtnxImage = &m_ToneMap;
        m_Request.m_pTempData = &m_WorkMap;
        m_Request.m_pCambData = &m_Camdata;
        m_Request.m_pCaptureProps = &m_Props;
        m_Request.m_Async.m_eState.store(FAsync::kStateWorking);
    }

    // The calibration of a linear camera with no other key.
    static CamdataBuilder PlainCalibration()
    {
        CamdataBuilder b;
        b.Matrix("CamToXYZ", CamElem::Float32, {3, 3}, {1, 0, 0, 0, 1, 0, 0, 0, 1});
        return b;
    }

    FIPERequestStage2& Request() { return m_Request; }
    FPropList& Props() { return m_Props; }
    std::vector<FPixelClass48SRGB>& Image() { return m_Image; }
    std::vector<FPixelClass16SMono>& Tone() { return m_Tone; }
    FPixelClass48SRGB& Pixel(int x, int y) { return m_Image[std::size_t(y) * m_iCols + x]; }

    // Runs stage 2 as the engine does, up to (not including) step `stopAt`;
    // the process holds the set-up values.
    std::unique_ptr<FStage2Process> Run(uint32_t stopAt = FStage2Process::kNoStop)
    {
        auto process = std::make_unique<FStage2Process>(&m_Request);
        process->Run(stopAt);
        return process;
    }

private:
    int m_iCols;
    int m_iRows;
    std::vector<uint8_t> m_Calibration;
    FCamdata m_Camdata;
    FPropList m_Props;
    std::vector<FPixelClass48SRGB> m_Image;
    std::vector<FPixelClass48SRGB> m_PreMatrix;
    std::vector<FPixelClass16SMono> m_Tone;
    std::vector<FPixelClass48SRGB> m_Work;
    FPixmapTemplate<FPixelClass48SRGB> m_ImageMap;
    FPixmapTemplate<FPixelClass48SRGB> m_PreMatrixMap;
    FPixmapTemplate<FPixelClass16SMono> m_ToneMap;
    FPixmapTemplate<FPixelClass48SRGB> m_WorkMap;
    FIPERequestStage2 m_Request;
};
}  // namespace lvtest
