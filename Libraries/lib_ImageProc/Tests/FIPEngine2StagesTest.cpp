// The engine's stage procedures run on its worker against the pixel
// functions they call: stage 1 (rows, resume record, column offsets, levels),
// stage 3 (green filtering parameters, active area), stage 4 (saturation
// matrix, working space) and the tone curves (low-ISO flag, sanitised
// settings).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "CambUtils.h"
#include "CropSizeRotate.h"
#include "FCamdata.h"
#include "FIPERequestGenerateToneLUT.h"
#include "FIPERequestStage1.h"
#include "FIPERequestStage3.h"
#include "FIPERequestStage4.h"
#include "FIPEngine2.h"
#include "FToneCurveSettings.h"
#include "GlobalLUTs.h"
#include "Linearize.h"
#include "ProcessToOutput.h"
#include "Retinex.h"
#include "Support/AsyncText.h"
#include "Support/CamdataBuilder.h"
#include "Support/FileTestSupport.h"
#include "Support/TestImages.h"
#include "ToneLUT.h"

namespace
{
using lvtest::CamdataBuilder;
using lvtest::CamElem;
using lvtest::CamOrder;
using namespace FPixelProc2;

template <class C>
using Image = lvtest::TestImage<C>;

// A calibration block parsed from the builder's file.
struct Camdata
{
    // Builds the file bytes first and then parses them; the initialisers run in the order the
    // members are declared, not in the order written here.
    explicit Camdata(const CamdataBuilder& b) : bytes(b.BuildFile(CamOrder::Little)), camdata(bytes.data(), bytes.size())
    {
    }
    // Must stay declared before camdata, whose constructor reads the pointer and size of this
    // vector. Keeping the bytes as a member also keeps that pointer valid as long as the parsed
    // block exists.
    std::vector<uint8_t> bytes;
    FCamdata camdata;
};

// Posts any engine request and calls Idle until its state is no longer kStateWorking, or until 30
// seconds have passed. A failed ASSERT returns from this helper only, which is why the tests check
// the final state themselves afterwards.
void RunEngineToEnd(FIPEngine2& engine, FIPERequest& r)
{
    engine.Request(&r);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (r.m_Async.m_eState.load() == FAsync::kStateWorking && std::chrono::steady_clock::now() < deadline)
        engine.Idle();
    ASSERT_NE(r.m_Async.m_eState.load(), FAsync::kStateWorking);
}

using lvtest::Text;

// --- Stage 1 -------------------------------------------------------------------

constexpr int kCurveEntries = 1024;

// Linearisation curves of 1024 entries: red 2v, green 3v, blue v + 7.
void AddCurves(CamdataBuilder& b)
{
    // The values go in channel by channel, all 1024 of red, then green, then blue, to match the
    // {3, 1024} dimensions. The largest, 3 * 1023 = 3069, fits the Int16 elements.
    std::vector<double> values;
    for (int c = 0; c < 3; ++c)
        for (int v = 0; v < kCurveEntries; ++v)
            values.push_back(c == 0 ? 2 * v : c == 1 ? 3 * v : v + 7);
    b.Matrix("LinLUTs", CamElem::Int16, {3, kCurveEntries}, values);
}

// Raw, dark and output images for the stage-1 tests, with the same contents for each fixture, so
// that the expected pixels can be computed from raw and dark directly.
struct Stage1Fixture
{
    // 450 rows: more than one chunk of bands.
    static constexpr int kCols = 5;
    static constexpr int kRows = 450;

    Stage1Fixture() : raw(kCols, kRows), dark(kCols, kRows), out(kCols, kRows)
    {
        for (int y = 0; y < kRows; ++y)
            for (int x = 0; x < kCols; ++x)
            {
                // Dark stays at or below 16, 24 and 8 in red, green and blue, while raw starts at
                // 100, 400 and 50 and stays below 1024. Each difference is therefore positive, and
                // each value is a valid index into the 1024-entry curves.
                dark.At(x, y) = FPixelClass48RGB{uint16_t(10 + (x * 3 + y) % 7), uint16_t(20 + x), uint16_t(5 + y % 4)};
                raw.At(x, y) = FPixelClass48RGB{uint16_t(100 + x + y % 300), uint16_t(400 + y % 500),
                                                uint16_t(50 + (x * y) % 900)};
            }
        // -1 marks a pixel that was not written. Without column offsets a processed pixel cannot
        // hold it, because raw is above dark everywhere; the resume test relies on this.
        for (auto& p : out.Pixels())
            p = FPixelClass48SRGB{-1, -1, -1};
    }

    // The request gets pointers to the fixture's images and to the calibration block, so both must
    // outlive the run of the request.
    void Point(FIPERequestStage1& r, FCamdata* camdata)
    {
        r.m_pRawImage = raw.Pixmap();
        r.m_pDarkImage = dark.Pixmap();
        r.m_pOutImage = out.Pixmap();
        r.m_pCambData = camdata;
    }

    // The output of the rows by the row function itself.
    Image<FPixelClass48SRGB> Expected(const FCLUT* curves, const FPixelClass48SRGB* offsets)
    {
        // Calls the row function once for each row on the test's own thread, so a difference from
        // the engine's output points at how the stage splits the rows or picks curves and offsets.
        // Null offsets select the overload without them, and null curves are passed through as
        // they are.
        Image<FPixelClass48SRGB> expected(kCols, kRows);
        for (int y = 0; y < kRows; ++y)
        {
            if (offsets != nullptr)
                LinearizeAndDarkSubtractRow(dark.Row(y), raw.Row(y), kCols, curves,
                                            expected.Row(y), offsets);
            else
                LinearizeAndDarkSubtractRow(dark.Row(y), raw.Row(y), kCols, curves,
                                            expected.Row(y));
        }
        return expected;
    }

    Image<FPixelClass48RGB> raw;
    Image<FPixelClass48RGB> dark;
    Image<FPixelClass48SRGB> out;
};

TEST(FIPEngine2StagesTest, Stage1LinearisesEveryRowAndRecordsItsPosition)
{
    Stage1Fixture f;
    CamdataBuilder b;
    AddCurves(b);
    Camdata cam(b);
    FIPERequestStage1 r;
    f.Point(r, &cam.camdata);
    FIPEngine2 engine;
    RunEngineToEnd(engine, r);
    ASSERT_EQ(r.m_Async.m_eState.load(), FAsync::kStateDone) << Text(r.m_Async);
    EXPECT_EQ(r.m_Async.m_fProgress.load(), 1.0);
    // Slot 0 of the resume record holds the tag that makes the record valid, and slot 2 the next
    // row to process, which equals the row count once the stage has finished.
    EXPECT_EQ(r.m_StageResume[0], FIPERequest::kStage1ResumeTag);
    EXPECT_EQ(r.m_StageResume[2], uint32_t(Stage1Fixture::kRows));
    for (int y = 0; y < Stage1Fixture::kRows; ++y)
        for (int x = 0; x < Stage1Fixture::kCols; ++x)
        {
            const FPixelClass48RGB& raw = f.raw.At(x, y);
            const FPixelClass48RGB& dark = f.dark.At(x, y);
            const FPixelClass48SRGB& out = f.out.At(x, y);
            // The curves are applied to raw and dark before the subtraction, so the factors 2 and
            // 3 remain, while the 7 added by the blue curve cancels out: (raw + 7) - (dark + 7).
            ASSERT_EQ(out.R, 2 * (raw.R - dark.R)) << x << " " << y;
            ASSERT_EQ(out.G, 3 * (raw.G - dark.G));
            ASSERT_EQ(out.B, raw.B - dark.B);
        }
    // No "RawSaturationLevel": both levels stay 0.
    EXPECT_EQ(r.m_iSaturationLevel, FColorInt{});
    EXPECT_EQ(r.m_iDarkShieldLevel, FColorInt{});
}

TEST(FIPEngine2StagesTest, Stage1ResumesAtTheRecordedRow)
{
    Stage1Fixture f;
    CamdataBuilder b;
    AddCurves(b);
    Camdata cam(b);
    FIPEngine2 engine;
    // 450 leaves no row to do, 300 leaves rows 300 to 449, and 1000 lies beyond the image. In the
    // last case nothing may be written, yet the request still ends as done.
    for (uint32_t next : {uint32_t(Stage1Fixture::kRows), 300u, 1000u})
    {
        // The fixture is shared by the passes, so the marks are set again each time; otherwise the
        // rows written by the pass for 300 would look processed in the pass for 1000.
        for (auto& p : f.out.Pixels())
            p = FPixelClass48SRGB{-1, -1, -1};
        FIPERequestStage1 r;
        f.Point(r, &cam.camdata);
        r.m_StageResume[0] = FIPERequest::kStage1ResumeTag;
        r.m_StageResume[2] = next;
        RunEngineToEnd(engine, r);
        ASSERT_EQ(r.m_Async.m_eState.load(), FAsync::kStateDone) << Text(r.m_Async);
        // The record is brought to the row count even when it began beyond it: 1000 becomes 450.
        EXPECT_EQ(r.m_StageResume[2], uint32_t(Stage1Fixture::kRows));
        // A row keeps its -1 exactly when it lies before the recorded row: for 300, row 299 must
        // be untouched and row 300 written.
        for (int y = 0; y < Stage1Fixture::kRows; ++y)
            ASSERT_EQ(f.out.At(0, y).R == -1, uint32_t(y) < next) << next << " " << y;
    }
    // Without the tag the record starts over.
    FIPERequestStage1 r;
    // The output still holds -1 everywhere, since the last pass of the loop wrote no row. A
    // changed row 0 thus proves that the stage began at the top and ignored the 400 in slot 2.
    f.Point(r, &cam.camdata);
    r.m_StageResume[1] = 7;
    r.m_StageResume[2] = 400;
    RunEngineToEnd(engine, r);
    // The leftover 7 must be cleared as well, so the whole record is started over and not just the
    // row position.
    EXPECT_EQ(r.m_StageResume[1], 0u);
    EXPECT_NE(f.out.At(0, 0).R, -1);
}

TEST(FIPEngine2StagesTest, Stage1ColumnOffsetsAndInvalidSourceRows)
{
    Stage1Fixture f;
    FIPEngine2 engine;
    // The three numbers are first row, last row and step. A last row of 450 is refused in an image
    // of 450 rows, as are a first row after the last and a step of 0.
    const struct
    {
        const char* what;
        std::vector<double> rows;
        bool valid;
    } cases[] = {
        {"valid", {10, 400, 3}, true},
        {"last row at the row count", {10, 450, 3}, false},
        {"first after last", {300, 200, 1}, false},
        {"step 0", {10, 400, 0}, false},
    };
    for (const auto& c : cases)
    {
        CamdataBuilder b;
        AddCurves(b);
        b.Matrix("RawOffsetSourceRows", CamElem::UInt32, {3}, c.rows);
        b.Scalar("RawOffsetFilterShift", CamElem::UInt32, 2);
        Camdata cam(b);
        const std::unique_ptr<FCLUT> curves = CreateCLUTFromCamfile("LinLUTs", &cam.camdata);
        std::vector<FPixelClass48SRGB> offsets(Stage1Fixture::kCols);
        PrepareDarkColumnOffsets(f.dark.Pixmap(), offsets.data(), int(c.rows[0]), int(c.rows[1]), int(c.rows[2]), 2);
        // Invalid rows do not fail the request: the stage must give the result of a run without
        // any offsets, so null is passed for those cases.
        const Image<FPixelClass48SRGB> expected = f.Expected(curves.get(), c.valid ? offsets.data() : nullptr);

        // Created after the reference image and anew for each case, so only the lines logged from
        // here on in this case are counted.
        lvtest::DebugCapture capture;
        FIPERequestStage1 r;
        f.Point(r, &cam.camdata);
        RunEngineToEnd(engine, r);
        ASSERT_EQ(r.m_Async.m_eState.load(), FAsync::kStateDone) << c.what;
        EXPECT_TRUE(lvtest::SamePixels(f.out.Pixels(), expected.Pixels())) << c.what;
        const auto lines = capture.LinesStartingWith("Camdata raw offset row parameters");
        // A valid setting must log nothing, an invalid one exactly one line. The warning is the
        // only sign of the fallback, as the request ends as done either way.
        if (c.valid)
        {
            EXPECT_TRUE(lines.empty()) << c.what;
        }
        else
        {
            ASSERT_EQ(lines.size(), 1u) << c.what;
            EXPECT_EQ(lines[0], "Camdata raw offset row parameters 'RawOffsetSourceRows' invalid.\n");
        }
    }
    // The valid case does use offsets: they are not all zero here.
    std::vector<FPixelClass48SRGB> offsets(Stage1Fixture::kCols);
    PrepareDarkColumnOffsets(f.dark.Pixmap(), offsets.data(), 10, 400, 3, 2);
    bool any = false;
    for (const auto& o : offsets)
        any = any || o.R != 0 || o.G != 0 || o.B != 0;
    EXPECT_TRUE(any);
}

// The shield rectangle is given in sensor coordinates, moved by the origin of the kept area and
// clipped to the image. The mean of the dark image over what remains gives the shield level;
// curves, if present, are applied to that mean.
TEST(FIPEngine2StagesTest, Stage1LevelsOfTheShieldArea)
{
    Stage1Fixture f;
    // The shield: columns 1..3 and rows 440..460 of the kept image, which
    // starts at (2, 5): rows 435 .. 449 after the move and the clip below.
    const auto shieldMean = [&](int c) {
        double sum = 0;
        int n = 0;
        // Columns 1 to 3 minus 2 give -1 to 1, clipped to 0 and 1; rows from 440 minus 5 give 435,
        // and the end is clipped to 449. That leaves 2 * 15 = 30 pixels.
        for (int y = 435; y < 450; ++y)
            for (int x = 0; x < 2; ++x)
            {
                const FPixelClass48RGB& p = f.dark.At(x, y);
                sum += c == 0 ? p.R : c == 1 ? p.G : p.B;
                ++n;
            }
        // Rounds to the nearest integer. Green averages 20.5 and becomes 21; the three means are
        // 13, 21 and 6.
        return int(sum / n + 0.5);
    };
    const FColorInt mean{shieldMean(0), shieldMean(1), shieldMean(2)};
    // A level that the stage never set would be 0, so a zero mean would let the comparisons below
    // pass without proving anything.
    ASSERT_NE(mean, FColorInt{});
    FIPEngine2 engine;
    for (bool withCurves : {true, false})
    {
        CamdataBuilder b;
        if (withCurves)
            AddCurves(b);
        b.Matrix("RawSaturationLevel", CamElem::Int16, {3}, {1000, 900, 800});
        b.Matrix("KeepImageArea", CamElem::Int32, {4}, {2, 5, 2000, 2000});
        // Left 1, top 440, last column 3, last row 2000: beyond the image on
        // the right and at the bottom.
        b.Matrix("DarkShieldTop", CamElem::Int32, {4}, {1, 440, 3, 2000});
        Camdata cam(b);
        FIPERequestStage1 r;
        f.Point(r, &cam.camdata);
        // Starts from a wrong level, so the check also shows that the stage overwrites what the
        // caller left in the request.
        r.m_iSaturationLevel = {5, 5, 5};
        RunEngineToEnd(engine, r);
        ASSERT_EQ(r.m_Async.m_eState.load(), FAsync::kStateDone) << Text(r.m_Async);
        if (withCurves)
        {
            // The curves act on the rounded mean: 13, 21 and 6 become 2 * 13 = 26, 3 * 21 = 63 and
            // 6 + 7 = 13.
            EXPECT_EQ(r.m_iDarkShieldLevel, (FColorInt{2 * mean.R, 3 * mean.G, mean.B + 7}));
            // The mask keeps an index inside the 1024-entry curves. All three levels are below
            // 1024, so it changes nothing here and the results are 2000, 2700 and 807.
            EXPECT_EQ(r.m_iSaturationLevel, (FColorInt{2 * (1000 & 1023), 3 * (900 & 1023), (800 & 1023) + 7}));
        }
        else
        {
            // Without curves both levels come out in raw units, just as they were measured or
            // read.
            EXPECT_EQ(r.m_iDarkShieldLevel, mean);
            EXPECT_EQ(r.m_iSaturationLevel, (FColorInt{1000, 900, 800}));
        }
    }
}

// The cancel flag is set before the request is posted. The rows are still processed, down to the
// last pixel (4, 449), and the request then ends as cancelled instead of done.
TEST(FIPEngine2StagesTest, Stage1CancelledAfterItsRows)
{
    Stage1Fixture f;
    CamdataBuilder b;
    Camdata cam(b);
    FIPERequestStage1 r;
    f.Point(r, &cam.camdata);
    r.m_Async.m_bCancel = true;
    FIPEngine2 engine;
    RunEngineToEnd(engine, r);
    EXPECT_EQ(r.m_Async.m_eState.load(), FAsync::kStateCancelled);
    EXPECT_EQ(f.out.At(4, 449).G, f.raw.At(4, 449).G - f.dark.At(4, 449).G);  // rows run without curves
}

// --- Stage 3 -------------------------------------------------------------------

struct Stage3Fixture
{
    // The 24 x 18 input is exactly twice the 12 x 9 output on each axis, so with the whole image
    // active the stage halves it.
    static constexpr int kCols = 24;
    static constexpr int kRows = 18;

    Stage3Fixture() : image(kCols, kRows), rtnx(kCols, kRows), temp(1, 1), out(12, 9), luma(12, 9), outRtnx(12, 9)
    {
        // Green well above red and blue: the green filter shows.
        for (int y = 0; y < kRows; ++y)
            for (int x = 0; x < kCols; ++x)
            {
                // Green runs from 2500 to 3382 while red stays at or below 760 and blue at 200,
                // all well inside int16_t.
                image.At(x, y) = FPixelClass48SRGB{int16_t(300 + 20 * x), int16_t(2500 + 37 * y + 11 * x), int16_t(200)};
                rtnx.At(x, y).V = int16_t(x * 50 - y * 30);
            }
    }

    // The crop rectangle covers the whole output, and the input size is the full image, so the
    // active area from the calibration is the only thing that changes which pixels are read.
    void Point(FIPERequestStage3& r, FCamdata* camdata)
    {
        r.m_pStage2Image = image.Pixmap();
        r.m_pStage2ImageRtnx = rtnx.Pixmap();
        r.m_pCambData = camdata;
        r.m_pTempData = temp.Pixmap();
        r.m_pOutImage = out.Pixmap();
        r.m_pOutImageL = luma.Pixmap();
        r.m_pOutImageRtnx = outRtnx.Pixmap();
        r.m_OutSize = {12, 9};
        r.m_CropRect = {0, 0, 12, 9};
        r.m_InSize = {kCols, kRows};
    }

    // What the stage must write for an active area and green parameters.
    void ExpectOutputs(const FRect& active, double weight, int high, int low)
    {
        Image<FPixelClass48SRGB> eOut(12, 9);
        Image<FPixelClass16SMono> eLuma(12, 9), eRtnx(12, 9);
        // Fills the colour and luminance images in one call and returns the scale that the
        // high-pass filter needs, so it has to come first.
        const double scale = CropSizeRotateMore(image.Pixmap(), active, {kCols, kRows}, {12, 9}, {0, 0, 12, 9}, 0,
                                                GetCubeRootLUT(), eOut.Pixmap(), eLuma.Pixmap(), weight, high, low);
        // Filters the luminance in place. The Retinex image below is only cropped and resized; it
        // gets neither this filter nor the green parameters.
        HiPassFilterMono(eLuma.Pixmap(), scale);
        CropSizeRotateMono(rtnx.Pixmap(), active, {kCols, kRows}, {12, 9}, {0, 0, 12, 9}, 0, eRtnx.Pixmap());
        // One index serves all three images because each of them is 12 x 9.
        for (std::size_t i = 0; i < eOut.Pixels().size(); ++i)
        {
            ASSERT_EQ(out.Pixels()[i].R, eOut.Pixels()[i].R) << i;
            ASSERT_EQ(out.Pixels()[i].G, eOut.Pixels()[i].G) << i;
            ASSERT_EQ(out.Pixels()[i].B, eOut.Pixels()[i].B) << i;
            ASSERT_EQ(luma.Pixels()[i].V, eLuma.Pixels()[i].V) << i;
            ASSERT_EQ(outRtnx.Pixels()[i].V, eRtnx.Pixels()[i].V) << i;
        }
    }

    Image<FPixelClass48SRGB> image;
    Image<FPixelClass16SMono> rtnx;
    Image<FPixelClass48SRGB> temp;
    Image<FPixelClass48SRGB> out;
    Image<FPixelClass16SMono> luma;
    Image<FPixelClass16SMono> outRtnx;
};

TEST(FIPEngine2StagesTest, Stage3GreenFilterParameters)
{
    const FRect whole{0, 0, Stage3Fixture::kCols, Stage3Fixture::kRows};
    // The defaults make a difference on this image.
    {
        // Two equal fixtures are rendered with weights 0.001 and 0.0. The brighter green at (6, 4)
        // shows that the image reacts to the weight; otherwise the cases below could not tell a
        // filter that is on from one that is off.
        Stage3Fixture a, b;
        Image<FPixelClass16SMono> la(12, 9), lb(12, 9);
        CropSizeRotateMore(a.image.Pixmap(), whole, {24, 18}, {12, 9}, {0, 0, 12, 9}, 0, GetCubeRootLUT(),
                           a.out.Pixmap(), la.Pixmap(), 0.001, 200, -120);
        CropSizeRotateMore(b.image.Pixmap(), whole, {24, 18}, {12, 9}, {0, 0, 12, 9}, 0, GetCubeRootLUT(),
                           b.out.Pixmap(), lb.Pixmap(), 0.0, 200, -120);
        EXPECT_GT(a.out.At(6, 4).G, b.out.At(6, 4).G);
    }

    // Without keys the weight is 0.001 at ISO 100 but 0 at ISO 3200, with limits 200 and -120 in
    // both. Skip flags 2 | 8 also bring the weight to 0, while 1 | 4 leave it alone. Once a single
    // green key is present, the defaults are dropped and the missing keys count as 0, as the last
    // case shows.
    const struct
    {
        const char* what;
        // Adds the calibration keys of the case to an otherwise empty builder, so a key that is
        // not added is truly absent from the block.
        std::function<void(CamdataBuilder&)> keys;
        double iso;
        double weight;
        int high, low;
    } cases[] = {
        {"no keys", [](CamdataBuilder&) {}, 100, 0.001, 200, -120},
        {"no keys at ISO 3200", [](CamdataBuilder&) {}, 3200, 0.0, 200, -120},
        {"skip flag", [](CamdataBuilder& b) { b.Scalar("SkipStepFlags", CamElem::UInt32, 2 | 8); }, 100, 0.0, 200,
         -120},
        {"other skip flags", [](CamdataBuilder& b) { b.Scalar("SkipStepFlags", CamElem::UInt32, 1 | 4); }, 100, 0.001,
         200, -120},
        {"own keys",
         [](CamdataBuilder& b) {
             // Stored as Float32, so the stage reads back the nearest float; the expected weight
             // is therefore double(0.004f) and not 0.004.
             b.Scalar("GreenWeight", CamElem::Float32, 0.004);
             b.Scalar("GreenHighLimit", CamElem::Int32, 300);
             b.Scalar("GreenLowLimit", CamElem::Int32, -50);
         },
         400, double(0.004f), 300, -50},
        {"a limit alone", [](CamdataBuilder& b) { b.Scalar("GreenHighLimit", CamElem::Int32, 150); }, 100, 0.0, 150,
         0},
    };
    FIPEngine2 engine;
    for (const auto& c : cases)
    {
        // The helpers called below report failures without naming the case, so the trace adds it
        // to each message.
        SCOPED_TRACE(c.what);
        Stage3Fixture f;
        CamdataBuilder b;
        c.keys(b);
        Camdata cam(b);
        FIPERequestStage3 r;
        f.Point(r, &cam.camdata);
        r.m_fISO = c.iso;
        RunEngineToEnd(engine, r);
        ASSERT_EQ(r.m_Async.m_eState.load(), FAsync::kStateDone) << Text(r.m_Async);
        f.ExpectOutputs(whole, c.weight, c.high, c.low);
    }
}

TEST(FIPEngine2StagesTest, Stage3ActiveArea)
{
    // The calibration rectangles name the last column and row, the expected ones end one past
    // them, and the kept area's origin is subtracted. Moved: 12 - 10 = 2, 23 - 20 = 3, 31 - 10 + 1
    // = 22, 36 - 20 + 1 = 17. Clipped: 5 - 10 = -5 becomes 0, and the right and bottom ends, both
    // 51, become 24 and 18. A left edge of 30 in 24 columns leaves nothing.
    const struct
    {
        const char* what;
        std::vector<double> keep;    // empty: absent
        std::vector<double> active;  // empty: absent
        FRect expected;              // empty: refused
    } cases[] = {
        {"absent: the whole image", {}, {}, {0, 0, 24, 18}},
        {"moved by the kept area", {10, 20, 100, 100}, {12, 23, 31, 36}, {2, 3, 22, 17}},
        {"clipped to the image", {10, 20, 100, 100}, {5, 21, 60, 70}, {0, 1, 24, 18}},
        {"outside the image", {0, 0, 100, 100}, {30, 0, 40, 10}, {}},
    };
    FIPEngine2 engine;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Stage3Fixture f;
        CamdataBuilder b;
        // An empty vector leaves the key out of the block altogether, which is what the first case
        // tests.
        if (!c.keep.empty())
            b.Matrix("KeepImageArea", CamElem::Int32, {4}, c.keep);
        if (!c.active.empty())
            b.Matrix("ActiveImageArea", CamElem::Int32, {4}, c.active);
        Camdata cam(b);
        FIPERequestStage3 r;
        f.Point(r, &cam.camdata);
        RunEngineToEnd(engine, r);
        // The zero rectangle stands for a refused area: the request must fail with an internal
        // error, and there is no output to compare.
        if (c.expected == FRect{})
        {
            EXPECT_EQ(r.m_Async.m_eState.load(), FAsync::kStateFailed);
            EXPECT_EQ(r.m_Async.m_eError.load(), FAsync::kErrInternalError);
            EXPECT_NE(Text(r.m_Async).find("active image area is empty"), std::string::npos) << Text(r.m_Async);
            continue;
        }
        ASSERT_EQ(r.m_Async.m_eState.load(), FAsync::kStateDone) << Text(r.m_Async);
        // The block holds no green keys, so the default weight and limits apply.
        f.ExpectOutputs(c.expected, 0.001, 200, -120);
    }
}

// --- Stage 4 -------------------------------------------------------------------

struct Stage4Fixture
{
    static constexpr int kCols = 10;
    static constexpr int kRows = 6;

    // Each table has 65536 entries, one for each 16-bit value; the tone table holds three such
    // planes, red, green and blue, one after the other.
    Stage4Fixture()
        : image(kCols, kRows), detail(kCols, kRows), gain(kCols, kRows), tone(3 * 65536), rtnx(65536), gamma(65536)
    {
        for (int y = 0; y < kRows; ++y)
            for (int x = 0; x < kCols; ++x)
            {
                // Red rises from 1500 to 5100 and blue falls from 5000 to 2300 along a row, while
                // green changes only from row to row, so mixing the channels by a saturation
                // matrix alters the pixels.
                image.At(x, y) = FPixelClass48SRGB{int16_t(1500 + 400 * x), int16_t(3000 + 200 * y),
                                                   int16_t(5000 - 300 * x)};
                // Detail and gain take both signs, from -200 to 360 and from -300 to 600, so
                // sharpening and the Retinex gain are exercised in both directions.
                detail.At(x, y).V = int16_t((x - y) * 40);
                gain.At(x, y).V = int16_t(x * 100 - 300);
            }
        // The view writes into the vector, with the planes starting at 0, 65536 and 131072. The
        // stage later gets only the pointer to the start, so it must assume the same layout.
        FCLUT view(tone.data(), tone.data() + 65536, tone.data() + 131072, 65536);
        GenerateFinalToneCurve(0, 0, 0, 0, FColorFloat{1, 1, 1}, *GetCubeExpLUT(), &view, false, false);
        FLUTTemplate<short> rtnxView(rtnx.data(), 65536);
        GenerateRetinexGainLUT(&rtnxView, 0.5, 256);
        FLUTTemplate<unsigned short> gammaView(gamma.data(), 65536);
        CreateGammaLUT(&gammaView, kColorSpaceROMMRGB, 16);
    }

    // The output is passed in by the caller, so the engine can write into one image and Render
    // into another with the same inputs and tables.
    void Point(FIPERequestStage4& r, FPixmap* out)
    {
        r.m_pStage3Image = image.Pixmap();
        r.m_pStage3ImageL = detail.Pixmap();
        r.m_pStage3ImageRtnx = gain.Pixmap();
        r.m_pToneLUT = tone.data();
        r.m_pRtnxLUT = rtnx.data();
        r.m_pGammaLUT = gamma.data();
        r.m_pOutImage = out;
    }

    // ProcessToOutput as the stage must call it.
    void Render(double sharpness, const FColorMatrix& matrix, FColorSpace working, FColorSpace out, FPixmap* pixmap)
    {
        // The views are laid over the same vectors that the request points to, so both renderings
        // use identical tables and can differ only in the arguments the stage derives.
        FCLUT view(tone.data(), tone.data() + 65536, tone.data() + 131072, 65536);
        FLUTTemplate<short> rtnxView(rtnx.data(), 65536);
        FLUTTemplate<unsigned short> gammaView(gamma.data(), 65536);
        ProcessToOutput(image.Pixmap(), detail.Pixmap(), gain.Pixmap(), sharpness, &view, &rtnxView, matrix, &gammaView,
                        working, out, pixmap);
    }

    Image<FPixelClass48SRGB> image;
    Image<FPixelClass16SMono> detail;
    Image<FPixelClass16SMono> gain;
    std::vector<short> tone;
    std::vector<short> rtnx;
    std::vector<unsigned short> gamma;
};

// Builds a matrix with one value on the diagonal and another everywhere else. In the cases below
// each row adds up to 1, such as 2.0 - 0.5 - 0.5, so equal red, green and blue stay equal and
// unchanged.
FColorMatrix Saturation(double diagonal, double other)
{
    FColorMatrix m;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m.m[i][j] = i == j ? diagonal : other;
    return m;
}

TEST(FIPEngine2StagesTest, Stage4SaturationSharpnessAndWorkingSpace)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The matrices follow 1 + s / 3 on the diagonal and -s / 6 beside it: 3 gives 2.0 and -0.5,
    // -1.5 gives 0.5 and 0.25, and 0 gives the identity. Saturation and sharpness that are not
    // finite count as 0. The ROMM flag selects the working space, with sRGB used when it is off.
    const struct
    {
        const char* what;
        double saturation, sharpness;
        bool romm;
        FColorMatrix matrix;
        double expectedSharpness;
        FColorSpace working;
    } cases[] = {
        {"saturation 0", 0.0, 0.5, true, FColorMatrix::Identity(), 0.5, kColorSpaceROMMRGB},
        {"saturation 3", 3.0, 0.5, true, Saturation(2.0, -0.5), 0.5, kColorSpaceROMMRGB},
        {"saturation -1.5", -1.5, 1.0, false, Saturation(0.5, 0.25), 1.0, kColorSpaceSRGB},
        {"not finite", nan, nan, true, FColorMatrix::Identity(), 0.0, kColorSpaceROMMRGB},
    };
    FIPEngine2 engine;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Stage4Fixture f;
        Image<FPixelClass24RGB> out(Stage4Fixture::kCols, Stage4Fixture::kRows), expected(Stage4Fixture::kCols,
                                                                                          Stage4Fixture::kRows);
        FIPERequestStage4 r;
        f.Point(r, out.Pixmap());
        r.m_fSaturation = c.saturation;
        r.m_fSharpness = c.sharpness;
        r.m_bROMMSpace = c.romm;
        r.m_eOutColorSpace = kColorSpaceAdobeRGB;
        RunEngineToEnd(engine, r);
        ASSERT_EQ(r.m_Async.m_eState.load(), FAsync::kStateDone) << Text(r.m_Async);
        // The output space is Adobe RGB in all cases, different from both working spaces, so
        // swapping the two arguments would show.
        f.Render(c.expectedSharpness, c.matrix, c.working, kColorSpaceAdobeRGB, expected.Pixmap());
        for (std::size_t i = 0; i < out.Pixels().size(); ++i)
        {
            ASSERT_EQ(out.Pixels()[i].R, expected.Pixels()[i].R) << i;
            ASSERT_EQ(out.Pixels()[i].G, expected.Pixels()[i].G) << i;
            ASSERT_EQ(out.Pixels()[i].B, expected.Pixels()[i].B) << i;
        }
    }
}

// XYZ is not accepted as an output space for this request, and the refusal reaches the caller as a
// failed state with an internal error.
TEST(FIPEngine2StagesTest, Stage4IntoXYZFailsWithAnInternalError)
{
    Stage4Fixture f;
    Image<FPixelClass24RGB> out(Stage4Fixture::kCols, Stage4Fixture::kRows);
    FIPERequestStage4 r;
    f.Point(r, out.Pixmap());
    r.m_eOutColorSpace = kColorSpaceXYZ;
    FIPEngine2 engine;
    RunEngineToEnd(engine, r);
    EXPECT_EQ(r.m_Async.m_eState.load(), FAsync::kStateFailed);
    EXPECT_EQ(r.m_Async.m_eError.load(), FAsync::kErrInternalError);
}

// --- Tone curves ---------------------------------------------------------------

std::vector<short> ToneCurves(double exposure, double shadow, double contrast, double highlight, FColorFloat gains,
                              bool lowISO, bool neutral)
{
    // The reference table, made by calling the curve generator directly with settings that are
    // already limited. It has the same three planes as the table the engine fills.
    std::vector<short> table(3 * 65536);
    FCLUT view(table.data(), table.data() + 65536, table.data() + 131072, 65536);
    GenerateFinalToneCurve(exposure, shadow, contrast, highlight, gains, *GetCubeExpLUT(), &view, lowISO, neutral);
    return table;
}

std::vector<short> EngineToneCurves(FIPEngine2& engine, FIPERequestGenerateToneLUT& r)
{
    // Prefilled with 77, while the reference starts at 0, so entries the engine leaves unwritten
    // do not pass as correct by chance.
    std::vector<short> table(3 * 65536, 77);
    r.m_pToneLUT = table.data();
    RunEngineToEnd(engine, r);
    EXPECT_EQ(r.m_Async.m_eState.load(), FAsync::kStateDone) << Text(r.m_Async);
    return table;
}

TEST(FIPEngine2StagesTest, ToneCurvesWithTheLowISOFlagAndSanitisedSettings)
{
    FIPEngine2 engine;
    const FColorFloat gains{1.1, 1.0, 0.9};
    // The two values lie on either side of the rule: the low-ISO flag is set at 50 and below, and
    // not at 100.
    for (double iso : {50.0, 100.0})
    {
        FIPERequestGenerateToneLUT r;
        r.m_fExposure = 0.5;
        r.m_fContrast = 0.2;
        r.m_fHighlight = -0.4;
        r.m_cfColorGain = gains;
        r.m_fISO = iso;
        // Local to the pass, so each request must log the line with its gains exactly once.
        lvtest::DebugCapture capture;
        EXPECT_EQ(EngineToneCurves(engine, r), ToneCurves(0.5, 0, 0.2, -0.4, gains, iso <= 50, false)) << iso;
        EXPECT_EQ(capture.LinesStartingWith("priProcessGenerateToneLUT: Calling GenerateFinalToneCurve; ColorGain = "
                                            "1.1 1 0.9\n")
                      .size(),
                  1u);
    }
    // The flag changes the curves for these settings; without this the comparisons in the loop
    // could pass whichever way the engine set it.
    EXPECT_NE(ToneCurves(0.5, 0, 0.2, -0.4, gains, true, false), ToneCurves(0.5, 0, 0.2, -0.4, gains, false, false));

    // Contrast and compensation are each limited to -2 .. 2 before they are added, and the sum has
    // a floor of -3.5. So 2.7 and -0.5 give 2 - 0.5 = 1.5, 1.0 and 5.0 give 1 + 2 = 3.0, and -2
    // with -2 gives -4, raised to -3.5.
    const struct
    {
        const char* what;
        double contrast, compensation;
        double expected;
    } cases[] = {
        {"in range", 2.0, 0.3, 2.3},
        {"contrast beyond the slider", 2.7, -0.5, 1.5},
        {"sum below the floor", -2.0, -2.0, -3.5},
        {"compensation beyond the slider", 1.0, 5.0, 3.0},
    };
    for (const auto& c : cases)
    {
        FIPERequestGenerateToneLUT r;
        r.m_fContrast = c.contrast;
        r.m_fContrastCompensation = c.compensation;
        r.m_cfColorGain = {1, 1, 1};
        r.m_fISO = 200;
        r.m_bNeutralMode = true;
        const std::vector<short> table = EngineToneCurves(engine, r);
        EXPECT_EQ(table, ToneCurves(0, 0, c.expected, 0, {1, 1, 1}, false, true)) << c.what;
        if (c.expected == -3.5)
        {
            // At the floor black still renders black.
            EXPECT_EQ(table[0], 0);
            // The first entries of the green and blue planes; red's is at index 0.
            EXPECT_EQ(table[65536], 0);
            EXPECT_EQ(table[131072], 0);
        }
    }

    // Settings that are not finite count as 0, gains of 0 or less as 1.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The highlight of -7 is finite, so it is limited to -2 and not reset to 0. The contrast stays
    // 0.4 because the compensation that is not a number adds nothing.
    FIPERequestGenerateToneLUT r;
    r.m_fExposure = nan;
    r.m_fBlackness = std::numeric_limits<double>::infinity();
    r.m_fContrast = 0.4;
    r.m_fContrastCompensation = nan;
    r.m_fHighlight = -7;
    r.m_cfColorGain = {0.0, nan, -2.0};
    r.m_fISO = 400;
    EXPECT_EQ(EngineToneCurves(engine, r), ToneCurves(0, 0, 0.4, -2, {1, 1, 1}, false, false));
}

// Checks the limits directly, without an engine or tables. The expected settings have no
// compensation field, since it is folded into the contrast.
TEST(FToneCurveSettingsTest, SanitizeLimitsEachSettingAndTheContrastSum)
{
    const double inf = std::numeric_limits<double>::infinity();
    // In the second row contrast and compensation of 3 each count as 2 and add up to 4, while a
    // highlight of -inf becomes 0, not -2. In the third the sum lies exactly on the floor of -3.5,
    // and a gain of 1e-9 is kept because it is positive, whereas -1e-9 and inf become 1. In the
    // last an infinite contrast counts as 0, which leaves the compensation of 0.25.
    const struct
    {
        double exposure, shadow, contrast, compensation, highlight;
        FColorFloat gains;
        FToneCurveSettings expected;
    } cases[] = {
        {0.3, -0.2, 1.0, 0.5, 1.9, {1.2, 1, 0.8}, {0.3, -0.2, 1.5, 1.9, {1.2, 1, 0.8}}},
        {5, -5, 3, 3, -inf, {2, 2, 2}, {2, -2, 4, 0, {2, 2, 2}}},
        {-2, 2, -2, -1.5, 2, {1e-9, -1e-9, inf}, {-2, 2, -3.5, 2, {1e-9, 1, 1}}},
        {inf, -inf, -inf, 0.25, 0, {1, 1, 1}, {0, 0, 0.25, 0, {1, 1, 1}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FToneCurveSettings::Sanitize(c.exposure, c.shadow, c.contrast, c.compensation, c.highlight, c.gains),
                  c.expected);
}
} // namespace
