// The engine's rotate request: a display pixmap turned on the worker, and the
// failures a rotate request can end in.
#include "FIPEngine2.h"

#include "FIPERequestRotate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace
{
// Posts the request and calls Idle until its state leaves kStateWorking, for at most 10 seconds,
// so a request that never ends fails here instead of hanging the run. The ASSERT leaves only this
// helper; the calling test goes on and its own state checks fail as well.
void RunRotateToEnd(FIIPEngine2& engine, FIPERequestRotate& r)
{
    engine.Request(&r);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (r.m_Async.m_eState.load() == FAsync::kStateWorking && std::chrono::steady_clock::now() < deadline)
        engine.Idle();
    ASSERT_NE(r.m_Async.m_eState.load(), FAsync::kStateWorking);
}
}  // namespace

TEST(FIPEngine2Rotate, ADisplayPixmapIsTurnedOnTheWorker)
{
    // 3 x 2 ARGB, pixel (x, y) = (255, x, y, 9); turned by 90 degrees it
    // lands at (1 - y, x) of a 2 x 3 destination.
    std::vector<uint8_t> in(3 * 2 * 4), out(2 * 3 * 4, 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
        {
            // Rows lie without padding, four bytes a pixel: (2, 1) starts at byte (1 * 3 + 2) * 4
            // = 20, the last pixel of the 24 bytes.
            uint8_t* p = &in[size_t(y * 3 + x) * 4];
            p[0] = 255;
            p[1] = uint8_t(x);
            p[2] = uint8_t(y);
            p[3] = 9;
        }
    FPixmap_Display source(in.data(), 3, 2, 0);
    FPixmap_Display turned(out.data(), 2, 3, 0);

    FIPEngine2 engine;
    FIPERequestRotate r;
    r.m_pInImage = &source;
    r.m_pOutImage = &turned;
    r.m_iAngle = 90;
    RunRotateToEnd(engine, r);
    EXPECT_EQ(r.m_Async.m_eState.load(), FAsync::kStateDone);
    EXPECT_EQ(r.m_Async.m_eError.load(), FAsync::kNoError);
    EXPECT_EQ(r.m_Async.m_fProgress.load(), 1.0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
        {
            // Row x, column 1 - y of a destination two pixels wide: source (2, 0) is expected at
            // (2 * 2 + 1) * 4 = byte 20.
            const uint8_t* p = &out[size_t(x * 2 + (1 - y)) * 4];
            EXPECT_EQ(std::vector<uint8_t>(p, p + 4), (std::vector<uint8_t>{255, uint8_t(x), uint8_t(y), 9}))
                << x << ", " << y;
        }
}

TEST(FIPEngine2Rotate, MissingImagesAndForeignTypesFailTheRequest)
{
    // Both pixmaps lie over these 16 bytes, so the one comparison after the loop shows that no
    // failed request wrote into either of them.
    std::vector<uint8_t> buffer(16, 0);
    FPixmap_Display display(buffer.data(), 2, 2, 0);
    FPixmapTemplate<FPixelClass16Mono> mono(buffer.data(), 2, 2, 0);

    struct Case
    {
        FPixmap* in;
        FPixmap* out;
        const char* text;
    };
    // The texts are looked for as parts of the error string, so whatever the engine puts around
    // them does not matter.
    const Case cases[] = {
        {nullptr, &display, "r->m_pInImage != nullptr"},
        {&display, nullptr, "r->m_pOutImage != nullptr"},
        {&display, &mono, "FIPEngine2: Unknown Pixel Type (Rotate: output image buffer is not display, 24 RGB, or 48 RGB)"},
    };
    FIPEngine2 engine;
    for (const Case& c : cases)
    {
        FIPERequestRotate r;
        r.m_pInImage = c.in;
        r.m_pOutImage = c.out;
        RunRotateToEnd(engine, r);
        EXPECT_EQ(r.m_Async.m_eState.load(), FAsync::kStateFailed) << c.text;
        EXPECT_EQ(r.m_Async.m_eError.load(), FAsync::kErrInternalError) << c.text;
        const std::string text = r.m_Async.m_sErrorStr.GetASCIIString();
        EXPECT_NE(text.find(c.text), std::string::npos) << text;
    }
    EXPECT_EQ(buffer, std::vector<uint8_t>(16, 0));
}
