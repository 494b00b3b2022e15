// Preview requests in tests: a preview manager over a real manager's
// properties (its adapter), with a retriever and an engine of its own, and
// the pictures that previews are compared with, made independently of the
// preview manager: the scene's pixels, a decode through a retriever, the
// chroma softening, turns by the engine's pixel mapping and blits.
#pragma once

#include "ChromaBlur.h"
#include "ConvertColorPixmap.h"
#include "FIDataObject.h"
#include "FIPEngine2.h"
#include "FIPManagerPrivate.h"
#include "IPManager2.h"
#include "IPPreviewManager.h"
#include "K7RScene.h"
#include "LoaderTestSupport.h"
#include "PixmapBlt.h"
#include "Support/DevelopHarness.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace lvtest
{
// Packed ARGB pixels (bytes A, R, G, B).
struct Picture
{
    int cols = 0;
    int rows = 0;
    std::vector<uint8_t> bytes;

    Picture() = default;
    Picture(int c, int r) : cols(c), rows(r), bytes(std::size_t(c) * std::size_t(r) * 4, 0) {}

    FPixmap_Display Pixmap() { return FPixmap_Display(bytes.data(), cols, rows, cols * 4); }
    uint8_t* At(int x, int y) { return bytes.data() + (std::size_t(y) * std::size_t(cols) + std::size_t(x)) * 4; }
};

// The pixels of a pixmap of type 11.
inline Picture PictureOf(FPixmap* pixmap)
{
    Picture picture(pixmap->GetCols(), pixmap->GetRows());
    for (int y = 0; y < picture.rows; ++y)
        std::copy(pixmap->GetRow(y), pixmap->GetRow(y) + std::size_t(picture.cols) * 4, picture.At(0, y));
    return picture;
}

inline Picture ResultPicture(const FIPManagerRequest& r)
{
    return r.m_pResultImage != nullptr ? PictureOf(r.m_pResultImage->GetPixmapPtr()) : Picture();
}

// The number of pixels that differ (every pixel when the sizes differ).
inline std::size_t Mismatches(const Picture& a, const Picture& b)
{
    if (a.cols != b.cols || a.rows != b.rows)
        return std::max(a.bytes.size(), b.bytes.size()) / 4 + 1;
    std::size_t n = 0;
    for (std::size_t i = 0; i < a.bytes.size(); i += 4)
        n += !std::equal(a.bytes.begin() + std::ptrdiff_t(i), a.bytes.begin() + std::ptrdiff_t(i + 4),
                         b.bytes.begin() + std::ptrdiff_t(i));
    return n;
}

// A preview of the recipe's scene as the file stores it, opaque.
inline Picture ScenePreview(const K7RRecipe& recipe, uint32_t cols, uint32_t rows)
{
    const K7RScene scene(recipe);
    Picture picture{int(cols), int(rows)};
    for (uint32_t y = 0; y < rows; ++y)
        for (uint32_t x = 0; x < cols; ++x)
        {
            uint8_t* p = picture.At(int(x), int(y));
            p[0] = 255;
            for (int c = 0; c < 3; ++c)
                p[1 + c] = scene.Preview(cols, rows, x, y, c);
        }
    return picture;
}

// Image `index` of a file decoded through a retriever of its own, in ARGB.
inline Picture DecodedPicture(const FUnicodeStr& url, uint32_t index)
{
    RetrieverPtr retriever(FIDataRetriever::Create());
    FDataRequest request;
    request.m_usURL = url;
    request.m_eKind = FDataRequest::kData;
    request.m_uiSubKind = FDataRequest::kDataImage;
    request.m_uiParam = index;
    if (RunToEnd(*retriever, request) != FAsync::kStateDone)
    {
        ADD_FAILURE() << "decode of image " << index << " failed";
        return Picture();
    }
    FPixmap* decoded = request.m_pDataObject->GetImagePixmapPtr();
    Picture picture(decoded->GetCols(), decoded->GetRows());
    FPixmap_Display pixmap = picture.Pixmap();
    FPixelProc2::ConvertColorPixmap(decoded, &pixmap, nullptr);
    request.m_pDataObject->RemoveRef();
    return picture;
}

// The chroma softening of small raw-file previews.
inline Picture Softened(Picture picture)
{
    FPixmap_Display pixmap = picture.Pixmap();
    FPixelProc2::ChromaBlur8b(&pixmap, FColorInt{1200, 1200, 1200}, 12);
    return picture;
}

// Turned by the engine's pixel mapping: 90 degrees puts (x, y) at
// (rows - 1 - y, x).
inline Picture Turned(Picture from, int degrees)
{
    const bool quarter = degrees == 90 || degrees == 270;
    Picture to(quarter ? from.rows : from.cols, quarter ? from.cols : from.rows);
    for (int y = 0; y < from.rows; ++y)
        for (int x = 0; x < from.cols; ++x)
        {
            int tx = x, ty = y;
            if (degrees == 90)
                tx = from.rows - 1 - y, ty = x;
            else if (degrees == 180)
                tx = from.cols - 1 - x, ty = from.rows - 1 - y;
            else if (degrees == 270)
                tx = y, ty = from.cols - 1 - x;
            std::copy(from.At(x, y), from.At(x, y) + 4, to.At(tx, ty));
        }
    return to;
}

// The `source` rectangle of a picture blitted into a new cols x rows one.
inline Picture Blitted(Picture from, FRect source, int cols, int rows)
{
    Picture to(cols, rows);
    FPixmap_Display src = from.Pixmap();
    FPixmap_Display dst = to.Pixmap();
    FRect whole{0, 0, cols, rows};
    PixmapBlt(&dst, &whole, &src, &source);
    return to;
}

inline void MakePreviewRequest(FIPManagerRequest& r, const FUnicodeStr& url, int cols, int rows)
{
    r.Clear();
    r.m_eType = FIPManagerRequest::kRequestPreview;
    r.m_usURL = url;
    r.m_eOutputFormat = FIPManagerRequest::kDisplay;
    r.m_OutputSize = FSize{cols, rows};
    r.m_CropRect = FRect{0, 0, cols, rows};
}

// A preview manager whose owner is a real manager's adapter, with a
// retriever and an engine of its own, in a private folder.
class PreviewTest : public LoaderTest
{
protected:
    // Request, then Idle until the request ends; its final state.
    FAsync::State Run(FIPManagerRequest& r, IPPreviewManager* preview = nullptr)
    {
        IPPreviewManager& manager = preview != nullptr ? *preview : *m_Preview;
        manager.Request(&r);
        EXPECT_TRUE(RunToCompletion(manager, r, 60.0)) << "the preview request did not end";
        return r.m_Async.m_eState.load();
    }

    IPManager2 m_Owner;
    FIPManagerPrivate m_Adapter{&m_Owner};
    RetrieverPtr m_Retriever{FIDataRetriever::Create()};
    std::unique_ptr<FIPEngine2> m_Engine{new FIPEngine2};
    // Goes first, before the retriever and the engine it uses.
    std::unique_ptr<IPPreviewManager> m_Preview{new IPPreviewManager(&m_Adapter, m_Retriever.get(), m_Engine.get())};
};
}  // namespace lvtest
