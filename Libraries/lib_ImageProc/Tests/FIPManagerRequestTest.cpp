/*
 * Pins down the request record: what it holds when new, which fields Clear resets or keeps, and
 * who gives up its property lists and result image. Dirty moves a record away from its defaults,
 * and ExpectDefaults then serves both the new and the cleared record, so the two cannot drift
 * apart unnoticed. The ownership tests count live property lists and look into the image cache,
 * since a lost or doubled reference would not show in the record's fields. The plain settings and
 * noise values are checked at the end.
 */
#include "FIPManagerRequest.h"

#include "FICache.h"
#include "FIPMCommon.h"
#include "FIPMCommonImage.h"
#include "FIPSettings.h"
#include "FNoiseSettings.h"
#include "FPropList.h"

#include <gtest/gtest.h>

namespace
{
// Leaves out m_fProgress because the two callers expect different values: 0.0 in a new record,
// -1.0 after Clear. The property lists and the fields that Clear keeps are also left to the
// callers.
void ExpectDefaults(const FIPManagerRequest& r)
{
    EXPECT_TRUE(r.m_usURL.IsEmpty());
    EXPECT_EQ(r.m_eType, 0);
    EXPECT_EQ(r.m_Async.m_eState, FAsync::kStateIdle);
    EXPECT_EQ(r.m_Async.m_eError, FAsync::kNoError);
    EXPECT_TRUE(r.m_Async.m_sErrorStr.IsEmpty());
    EXPECT_FALSE(r.m_Async.m_bCancel);
    // The extra parentheses keep the commas inside the braces from being read as separators of
    // macro arguments.
    EXPECT_EQ(r.m_OutputSize, (FSize{0, 0}));
    EXPECT_EQ(r.m_CropRect, (FRect{0, 0, 0, 0}));
    EXPECT_EQ(r.m_eOutputFormat, 0);
    for (double v : {r.m_fExposure, r.m_fBlackness, r.m_fContrast, r.m_fHighlight, r.m_fSaturation,
                     r.m_fSharpness, r.m_fRetinex})
        EXPECT_EQ(v, 0.0);
    EXPECT_EQ(r.m_fChromaNoise, 0.5);
    EXPECT_EQ(r.m_fLumaNoise, 0.5);
    EXPECT_EQ(r.m_cfColorAdjust, (FColorFloat{0.0, 0.0, 0.0}));
    EXPECT_EQ(r.m_ColorSpace, 4);
    EXPECT_EQ(r.m_cfWBGains, (FColorFloat{-1.0, -1.0, -1.0}));
    EXPECT_TRUE(r.m_usWBDesc.IsEmpty());
    EXPECT_FALSE(r.m_bDumpStages);
    EXPECT_TRUE(r.m_usOutputPath.IsEmpty());
    EXPECT_EQ(r.m_eFileKind, 0);
    EXPECT_EQ(r.m_uiQuality, 10u);
    EXPECT_FALSE(r.m_bWriteExif);
    EXPECT_TRUE(r.m_bAllowNoProfile);
    EXPECT_TRUE(r.m_usCamfileURL.IsEmpty());
    EXPECT_EQ(r.m_pResultImage, nullptr);
    EXPECT_EQ(r.m_pOwner, nullptr);
    EXPECT_EQ(r.m_uiPipeFlags, 0u);
    for (uint32_t word : r.m_uiReserved)
        EXPECT_EQ(word, 0u);
}

// The ASSERT leaves only this helper when the list is null, which spares the lines below a null
// dereference; the calling test carries on with its next check.
void ExpectEmptyList(const FPropList* list, const char* name)
{
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->m_Name, name);
    EXPECT_EQ(list->m_pPropPairs, nullptr);
    EXPECT_EQ(list->m_pFirstChild, nullptr);
    EXPECT_EQ(list->m_pParent, nullptr);
}

// Sets every field to something other than its default.
void Dirty(FIPManagerRequest& r)
{
    r.m_usURL = "disk:///photos/a.k7r";
    r.m_eType = FIPManagerRequest::kRequestSave;
    r.m_Async.m_fProgress = 0.7;
    r.m_Async.Fail(FAsync::kErrFileWriteError, FUnicodeStr("disk full"));
    r.m_Async.m_bCancel = true;
    r.m_OutputSize = FSize{640, 480};
    r.m_CropRect = FRect{1, 2, 3, 4};
    r.m_eOutputFormat = FIPManagerRequest::kRGB48;
    r.m_pImageProps->AddPropPair("COLS", "4000");
    // The pointer is dropped on purpose: the parent list takes the child and deletes it with
    // itself, which the list count in the Clear test relies on.
    new FPropList(r.m_pImageProps, "child");
    r.m_fExposure = r.m_fBlackness = r.m_fContrast = r.m_fHighlight = 1.5;
    r.m_fSaturation = r.m_fSharpness = r.m_fRetinex = -0.25;
    r.m_fChromaNoise = r.m_fLumaNoise = 0.9;
    r.m_cfColorAdjust = FColorFloat{1.1, 1.0, 0.9};
    r.m_ColorSpace = kColorSpaceSRGB;
    r.m_cfWBGains = FColorFloat{2.0, 1.0, 1.5};
    r.m_usWBDesc = "Daylight";
    r.m_bDumpStages = true;
    r.m_usOutputPath = "disk:///out/a.jpg";
    r.m_eFileKind = FIPManagerRequest::kFileKindJPEG;
    r.m_uiQuality = 12;
    r.m_bWriteExif = true;
    r.m_bAllowNoProfile = false;
    r.m_usCamfileURL = "disk:///cal.bin";
    // Only a non-null value for Clear to reset. The address is that of the record, not of a
    // manager, so nothing may be called through it.
    r.m_pOwner = reinterpret_cast<FIPManager*>(&r);
    r.m_pManagerData->AddPropPair("k", "v");
    r.m_uiPipeFlags = 5;
    // One changed word is enough, as ExpectDefaults goes through the whole array.
    r.m_uiReserved[3] = 9;
    // Kept by Clear:
    r.m_AppVersion = FAppVersion{2, 3, 4, 5};
    r.m_usSoftware = "LumiVane";
    r.m_eSettingMode = FIPManagerRequest::kSettingModeCustom;
    r.m_usSettingName = "Portrait";
    r.m_bReserved = true;
    r.m_GrayPoint = FPoint{12, 34};
}
}  // namespace

TEST(FIPManagerRequest, NewRecordDefaults)
{
    FIPManagerRequest r;
    ExpectDefaults(r);
    EXPECT_EQ(r.m_Async.m_fProgress, 0.0);
    EXPECT_EQ(r.m_AppVersion, (FAppVersion{1, 0, 0, 0}));
    EXPECT_TRUE(r.m_usSoftware.IsEmpty());
    EXPECT_TRUE(r.m_usSettingName.IsEmpty());
    // Copied to an int to compare with the bare numbers of the three setting modes. A new record
    // holds none of them, so code that reads the mode has to expect a value outside the enum's
    // named ones.
    const int mode = r.m_eSettingMode;
    EXPECT_TRUE(mode != 969421 && mode != 974586 && mode != 962000);
    ExpectEmptyList(r.m_pImageProps, "ImageProps");
    ExpectEmptyList(r.m_pManagerData, "IPManagerData");
}

// The literals are deliberate: comparing names with names would still pass after someone inserts
// or reorders an enumerator. The widths are held at four bytes for the same reason, to catch a
// changed underlying type.
TEST(FIPManagerRequest, CodesKeepTheirValuesAndWidths)
{
    EXPECT_EQ(sizeof(FIPManagerRequest::RequestType), 4u);
    EXPECT_EQ(sizeof(FIPManagerRequest::SettingMode), 4u);
    EXPECT_EQ(sizeof(FIPManagerRequest::OutputFormat), 4u);
    EXPECT_EQ(sizeof(FIPManagerRequest::FileKind), 4u);
    EXPECT_EQ(sizeof(FColorSpace), 4u);
    EXPECT_EQ(FIPManagerRequest::kRequestSave, 6);
    EXPECT_EQ(FIPManagerRequest::kRequestColorModes, 12);
    EXPECT_EQ(FIPManagerRequest::kSettingModeCustom, 969421);
    EXPECT_EQ(FIPManagerRequest::kSettingModeFile, 974586);
    EXPECT_EQ(FIPManagerRequest::kSettingModeAuto, 962000);
    EXPECT_EQ(FIPManagerRequest::kDisplay, 1);
    EXPECT_EQ(FIPManagerRequest::kRGB48, 3);
}

TEST(FIPManagerRequest, ClearResetsAllButTheWindowsOwnFields)
{
    FIPManagerRequest r;
    Dirty(r);
    // Taken after Dirty, so it counts the record's two lists and the added child. If those three
    // were the only ones alive, Clear would bring the count from 3 to 2.
    const long listsBefore = FPropList::GetNumAllocedPropLists();
    r.Clear();

    ExpectDefaults(r);
    EXPECT_EQ(r.m_Async.m_fProgress, -1.0);
    ExpectEmptyList(r.m_pImageProps, "ImageProps");
    ExpectEmptyList(r.m_pManagerData, "IPManagerData");
    EXPECT_EQ(FPropList::GetNumAllocedPropLists(), listsBefore - 1);  // the child went with its list

    EXPECT_EQ(r.m_AppVersion, (FAppVersion{2, 3, 4, 5}));
    EXPECT_EQ(r.m_usSoftware, "LumiVane");
    EXPECT_EQ(r.m_eSettingMode, FIPManagerRequest::kSettingModeCustom);
    EXPECT_EQ(r.m_usSettingName, "Portrait");
    EXPECT_TRUE(r.m_bReserved);
    EXPECT_EQ(r.m_GrayPoint, (FPoint{12, 34}));
}

TEST(FIPManagerRequest, ClearKeepsDetachedListsDetached)
{
    FIPManagerRequest r;
    // Once the record's pointers are nulled these locals are the only way to the lists, and the
    // test has to delete them itself.
    FPropList* props = r.m_pImageProps;
    FPropList* data = r.m_pManagerData;
    r.m_pImageProps = nullptr;  // the caller took them over
    r.m_pManagerData = nullptr;
    // A null list pointer means the lists belong to someone else; Clear leaves it null instead of
    // making a new list.
    r.Clear();
    EXPECT_EQ(r.m_pImageProps, nullptr);
    EXPECT_EQ(r.m_pManagerData, nullptr);
    FPropList::DeleteFPropList(props);
    FPropList::DeleteFPropList(data);

    // A detached list can be given back; Clear replaces it again.
    r.m_pImageProps = new FPropList(nullptr, "ImageProps");
    r.m_pImageProps->AddPropPair("a", "b");
    // Each pointer is treated by itself: the list given back comes out empty, while the other one
    // stays null.
    r.Clear();
    ExpectEmptyList(r.m_pImageProps, "ImageProps");
    EXPECT_EQ(r.m_pManagerData, nullptr);
}

namespace
{
// Whether the block under `label` survives the cache dropping everything it
// may: only a referenced block does.
bool StillHeld(const FUnicodeStr& label)
{
    FICache* cache = FICache::Create();
    const unsigned limit = cache->GetCacheMaxSize();
    // A limit of 0 makes the cache drop every unreferenced block, not just the labelled one. The
    // old limit is put back before returning, or later blocks would have no room.
    cache->SetCacheMaxSize(0);
    const bool held = cache->Exists(label.GetUnicodeString(), 0);
    cache->SetCacheMaxSize(limit);
    return held;
}

// Hands the caller an image with one reference, or null when the cache gives no block. Storing it
// in m_pResultImage passes that reference to the record.
FIPMImage* NewResultImage(FUnicodeStr& label)
{
    FICacheObject* object = FIPMCommon::GetCacheImage(label, 11, 2, 2);
    if (object == nullptr)
        return nullptr;
    FIPMImage* image = new FIPMCommon::Image(object);
    // The image holds its own reference to the cache block by now. Keeping this one as well would
    // leave StillHeld true after the image is gone.
    object->RemoveRef();
    return image;
}
}  // namespace

TEST(FIPManagerRequest, ResultImageReleasedByClearAndDestructor)
{
    FUnicodeStr label("test-request-result");
    FIPMImage* kept = nullptr;
    {
        FIPManagerRequest r;
        r.m_pResultImage = NewResultImage(label);
        ASSERT_NE(r.m_pResultImage, nullptr);
        EXPECT_TRUE(StillHeld(label));
        r.Clear();
        EXPECT_EQ(r.m_pResultImage, nullptr);
        EXPECT_FALSE(StillHeld(label));

        r.m_pResultImage = NewResultImage(label);
        ASSERT_NE(r.m_pResultImage, nullptr);
        kept = r.m_pResultImage;
        // Raises the count from 1 to 2. The record's destructor takes one away at the end of the
        // scope, so the block lives until the RemoveRef below.
        kept->AddRef();  // a window keeps the image beyond the record
    }
    EXPECT_TRUE(StillHeld(label));
    EXPECT_EQ(kept->GetPixmapPtr()->GetCols(), 2);
    kept->RemoveRef();
    EXPECT_FALSE(StillHeld(label));

    {
        // No second reference this time, so the destructor alone has to free the block.
        FIPManagerRequest r;
        r.m_pResultImage = NewResultImage(label);
    }
    EXPECT_FALSE(StillHeld(label));
}

TEST(FIPSettings, DefaultsAndReset)
{
    FIPSettings s;
    // Neutral here is 1.0 for each channel, unlike the request record, whose colour adjustment
    // starts at 0.0.
    EXPECT_EQ(s.m_cfColorAdjust, (FColorFloat{1.0, 1.0, 1.0}));
    EXPECT_EQ(s.m_ColorSpace, kColorSpaceAppleRGB);
    for (double v : {s.m_fExposure, s.m_fBlackness, s.m_fContrast, s.m_fHighlight, s.m_fSaturation,
                     s.m_fSharpness, s.m_fRetinex})
        EXPECT_EQ(v, 0.0);
    s.m_fExposure = 2.0;
    s.m_fRetinex = 0.3;
    s.m_cfColorAdjust = FColorFloat{0.5, 0.5, 0.5};
    s.m_ColorSpace = kColorSpaceXYZ;
    // Taken after the changes, so it must carry 0.3 and not the default.
    FIPSettings copy = s;  // a plain value
    EXPECT_EQ(copy.m_fRetinex, 0.3);
    s.Default();
    EXPECT_EQ(s.m_fExposure, 0.0);
    EXPECT_EQ(s.m_fRetinex, 0.0);
    EXPECT_EQ(s.m_cfColorAdjust, (FColorFloat{1.0, 1.0, 1.0}));
    EXPECT_EQ(s.m_ColorSpace, kColorSpaceAppleRGB);

    FNoiseSettings noise;
    EXPECT_EQ(noise.m_fChroma, 0.5);
    EXPECT_EQ(noise.m_fLuma, 0.5);
}
