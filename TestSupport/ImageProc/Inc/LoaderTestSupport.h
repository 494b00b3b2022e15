// Shared pieces of the loader and retriever tests: fixture files in a
// private folder (K7R recipes, TIFF and JPEG pictures written with libtiff
// and libjpeg directly), running requests to their end, and reading lists.
#pragma once

#include "FDataRequest.h"
#include "FIDataRetriever.h"
#include "FILoader.h"
#include "FIPManager.h"
#include "FLoadRequest.h"
#include "FPropList.h"
#include "K7RFixtureGenerator.h"
#include "K7RRecipe.h"
#include "Support/FileTestSupport.h"
#include "Support/JPEGTestSupport.h"
#include "Support/TiffTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <tiffio.h>
#include <vector>

namespace lvtest
{
inline std::string Ascii(const FUnicodeStr& text)
{
    return text.GetASCIIString();
}

// The value of the first pair with the key, or "<none>".
inline std::string Prop(const FPropList& list, const char* key)
{
    const FPropPair* pair = list.GetPropPair(FUnicodeStr(key));
    return pair != nullptr ? Ascii(pair->m_Value) : "<none>";
}

// The ICC profile of a TIFF file at a native path, read with libtiff;
// empty when the file has none or cannot be read.
inline std::vector<uint8_t> TiffICCProfile(const std::string& path)
{
    std::vector<uint8_t> profile;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr)
        return profile;
    uint32_t size = 0;
    const uint8_t* data = nullptr;
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &size, &data) == 1)
        profile.assign(data, data + size);
    TIFFClose(tif);
    return profile;
}

inline int CountKey(const FPropList& list, const char* key)
{
    int n = 0;
    for (const FPropPair* p = list.m_pPropPairs; p != nullptr; p = p->m_pNextPair)
        n += p->m_Key == key;
    return n;
}

struct LoaderDeleter
{
    void operator()(FILoader* loader) const { FILoader::Destroy(loader); }
};
using LoaderPtr = std::unique_ptr<FILoader, LoaderDeleter>;

struct RetrieverDeleter
{
    void operator()(FIDataRetriever* retriever) const { FIDataRetriever::Destroy(retriever); }
};
using RetrieverPtr = std::unique_ptr<FIDataRetriever, RetrieverDeleter>;

struct ManagerDeleter
{
    void operator()(FIPManager* manager) const { FIPManager::Destroy(manager); }
};
using ManagerPtr = std::unique_ptr<FIPManager, ManagerDeleter>;

// Requests, then Idle until the state leaves 1; the final state.
inline FAsync::State RunToEnd(FILoader& loader, FLoadRequest& request)
{
    loader.Request(&request);
    while (request.m_Async.m_eState.load() == FAsync::kStateWorking)
        loader.Idle();
    return request.m_Async.m_eState.load();
}

inline FAsync::State RunToEnd(FIDataRetriever& retriever, FDataRequest& request)
{
    retriever.Request(&request);
    while (request.m_Async.m_eState.load() == FAsync::kStateWorking)
        retriever.Idle();
    return request.m_Async.m_eState.load();
}

class LoaderTest : public DiskFolderTest
{
protected:
    FUnicodeStr MakeK7R(const K7RRecipe& recipe, const std::string& name)
    {
        K7RFixtureGenerator::Write(recipe, Native(name));
        return URL(name);
    }
    FUnicodeStr MakeK7R(const std::string& recipe) { return MakeK7R(K7RRecipe::ByName(recipe), recipe + ".k7r"); }

    // An RGB TIFF of smooth colours (rows per strip 16).
    FUnicodeStr MakeTiff(const std::string& name, uint32_t width, uint32_t height, uint16_t compression,
                         uint16_t bits = 8)
    {
        tifftest::ForeignTiff tiff;
        tiff.width = width;
        tiff.height = height;
        tiff.bits = bits;
        tiff.compression = compression;
        tiff.rowsPerStrip = 16;
        tiff.make = "TORVA";
        tiff.model = "TORVA KR24";
        EXPECT_TRUE(tifftest::WriteForeignTiff(Native(name), tiff)) << name;
        return URL(name);
    }

    FUnicodeStr MakeJpeg(const std::string& name, int width, int height)
    {
        WriteFileBytes(Native(name), EncodeDirect(GradientRGB(width, height), width, height, 3, JCS_RGB, 90));
        return URL(name);
    }

    // A portrait stored on its side, `width` x `height` stored with
    // orientation 6: red on the stored left half and blue on the right, so
    // that upright the red half is on top. As "<base>.jpg" (the orientation
    // in its EXIF block) and "<base>.tif" (in its field); their URLs.
    std::pair<FUnicodeStr, FUnicodeStr> MakeTurnedPortraits(const std::string& base, int width, int height)
    {
        Bytes pixels;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                pixels.insert(pixels.end(), {uint8_t(x < width / 2 ? 220 : 20), 20, uint8_t(x < width / 2 ? 20 : 220)});
        const Bytes stream = EncodeDirect(pixels, width, height, 3, JCS_RGB, 95);
        WriteFileBytes(Native(base + ".jpg"),
                       InsertMarkerAfterSOI(stream, 0xE1, ExifPayload("Exif", false, {{274, 3, 1, U16(6, false)}})));
        tifftest::ForeignTiff fixture;
        fixture.width = static_cast<uint32_t>(width);
        fixture.height = static_cast<uint32_t>(height);
        fixture.orientation = 6;
        fixture.sample = [pixels, width](uint32_t x, uint32_t y, uint32_t s) -> uint32_t {
            return pixels[(y * static_cast<uint32_t>(width) + x) * 3 + s];
        };
        EXPECT_TRUE(tifftest::WriteForeignTiff(Native(base + ".tif"), fixture));
        return {URL(base + ".jpg"), URL(base + ".tif")};
    }
};
}  // namespace lvtest
