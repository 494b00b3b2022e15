// The save manager against an owner that develops synthetic images: the
// refusals, the sub-requests it sends (properties, thumbnail box, strips with
// their margins), the files it writes (read back with libtiff, the TIFF
// reader, djpeg and exiftool), and every ending that must leave no file.
#include "IPSaveManager.h"

#include "FIPMImage.h"
#include "FInFlightWrites.h"
#include "FIPManagerRequest.h"
#include "FPropList.h"
#include "FTiffImageReader.h"
#include "GatedStorage.h"
#include "ICCProfiles.h"
#include "Support/AsyncText.h"
#include "Support/DevelopHarness.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace lvtest;

namespace
{
// A result image over a buffer of its own, rows padded by 8 bytes. Counts
// the images alive, so that tests see every one released.
class SaveTestImage final : public FIPMImage
{
public:
    // The type is known only at run time, so FPixmapClassForType picks the pixmap class and the
    // lambda uses its pointer argument for the type alone. The new image has one reference, which
    // belongs to whoever created it.
    SaveTestImage(FPixmap::Type type, int cols, int rows)
    {
        FPixmapClassForType(type, [&](auto* p) {
            using P = std::remove_pointer_t<decltype(p)>;
            // The 8 extra bytes make the row stride differ from the packed width: 8 columns of 24
            // bits take 24 bytes but lie 32 apart. Code that takes rows as packed would write
            // shifted pixels and fail the comparisons.
            const int rowBytes = cols * int(sizeof(typename P::PixelClass)) + 8;
            // Filled with a fixed value, so that padding or pixels not yet written do not pass for
            // a black picture.
            m_Buffer.assign(std::size_t(rowBytes) * std::size_t(rows), 0xEE);
            m_pPixmap = std::make_unique<P>(m_Buffer.data(), cols, rows, rowBytes);
        });
        ++s_iLive;
    }

    FPixmap* GetPixmapPtr() override { return m_pPixmap.get(); }
    FPropList* GetPropList() override { return nullptr; }
    // The image keeps no properties, but a list handed to it is its to dispose of, so it is
    // deleted here rather than leaked.
    void SetPropList(FPropList* list) override { FPropList::DeleteFPropList(list); }
    FIHistogram* GetHistogram() override { return nullptr; }
    void SetHistogram() override {}
    void AddRef() override { ++m_iRefs; }
    void RemoveRef() override
    {
        // The object deletes itself with its last reference; nothing may touch it after the
        // RemoveRef that gives that one up.
        if (--m_iRefs == 0)
            delete this;
    }

    static int Live() { return s_iLive; }

private:
    // Private, so that an image cannot live on the stack or be deleted directly through this
    // class, and the live count goes down only when the references run out.
    ~SaveTestImage() override { --s_iLive; }

    static inline int s_iLive = 0;
    int m_iRefs = 1;
    // Declared before the pixmap that points into it, so that the pixmap is destroyed first.
    std::vector<uint8_t> m_Buffer;
    std::unique_ptr<FPixmap> m_pPixmap;
};

// The developed image, pixel (x, y) of the whole fitted output: distinct
// for every pixel of images below 4096 x 4096.
FPixelClass24RGB Pixel24(int x, int y)
{
    // The first two bytes repeat every 256 pixels, and the third tells the repeats apart. Rows 188
    // and 700 share the second byte 188, but at x = 3 their third bytes are 100 and 132. Rows
    // written from the wrong strip therefore show up.
    return {uint8_t(x), uint8_t(y), uint8_t(((y >> 8) << 4) + (x >> 8) + 100)};
}
FPixelClass48RGB Pixel48(int x, int y)
{
    // Below 4096 x 4096 no value exceeds 16 bits: 4095 * 16 + 1 is 65521 and 8190 * 8 + 3 is
    // 65523. Pixel (39, 29) is 625, 466, 547.
    return {uint16_t(x * 16 + 1), uint16_t(y * 16 + 2), uint16_t((x + y) * 8 + 3)};
}

// An owner that answers properties requests at once with "COLS" and "ROWS"
// of a made-up source and develops images in its Idle, as the development
// does: the output size is a box the source is fitted into, and the crop is
// clipped to the fitted size.
class DevelopingOwner : public FIPManager
{
public:
    // A copy of what a request said when it was made. The values are copied because the request
    // changes or goes away while the save runs on.
    struct Asked
    {
        FIPManagerRequest::RequestType type;
        FUnicodeStr url;
        FRect crop;
        FSize size;
        FColorSpace space;
        FIPManagerRequest::OutputFormat format;
        bool cancel;
        double exposure;
        FColorFloat wbGains;
        // Kept for comparing addresses only; the list may be gone by the time a test looks.
        const FPropList* props;
        double callerProgress;  // of the save request, when asked
    };

    DevelopingOwner(int cols, int rows) : m_iCols(cols), m_iRows(rows) {}

    // Only a develop request makes the owner busy, as a properties request is finished before
    // Request returns.
    bool IsBusy() override { return m_pPending != nullptr; }

    void Request(FIPManagerRequest* r) override
    {
        // Recorded before anything is checked or answered, so that m_Asked holds the requests in
        // the order they came. A progress of -2 means that the test named no caller.
        m_Asked.push_back(Asked{r->m_eType, r->m_usURL, r->m_CropRect, r->m_OutputSize, r->m_ColorSpace,
                                r->m_eOutputFormat, r->m_Async.m_bCancel.load(), r->m_fExposure, r->m_cfWBGains,
                                r->m_pImageProps,
                                m_pCaller != nullptr ? m_pCaller->m_Async.m_fProgress.load() : -2.0});
        if (r->m_eType == FIPManagerRequest::kRequestProperties)
        {
            // These two values are what the save manager learns of the source's size; the test's
            // requests do not state it.
            r->m_pImageProps->SetIntPropValue("COLS", unsigned(m_iCols));
            r->m_pImageProps->SetIntPropValue("ROWS", unsigned(m_iRows));
            r->m_pImageProps->SetStrPropValue("CAMMODEL", "Test Model");
            r->m_Async.m_fProgress.store(1.0);
            // The state is stored last, after the properties and the progress, because it is what
            // tells the other side that the answer is complete.
            r->m_Async.m_eState.store(FAsync::kStateDone);
            return;
        }
        ASSERT_EQ(r->m_eType, FIPManagerRequest::kRequestDevelop);
        // The save manager must wait for one develop request before sending the next. A second one
        // fails the test here and is left unanswered, since the assertion returns from the method.
        ASSERT_EQ(m_pPending, nullptr);
        m_pPending = r;
        m_iIdles = 0;
        r->m_Async.m_fProgress.store(0.0);
        r->m_Async.m_eState.store(FAsync::kStateWorking);
    }

    // One step of the pending development for each call. Cancelling is looked at first, then the
    // wait, the planned failure and finally the image.
    void Idle() override
    {
        FIPManagerRequest* r = m_pPending;
        if (r == nullptr)
            return;
        if (r->m_Async.m_bCancel.load())
        {
            m_pPending = nullptr;
            r->m_Async.m_eState.store(FAsync::kStateCancelled);
            return;
        }
        // Counts up before comparing, so a setting of 1 develops in the first Idle, while 3
        // reports half progress twice and delivers in the third.
        if (++m_iIdles < m_iIdlesToDevelop)
        {
            r->m_Async.m_fProgress.store(0.5);
            return;
        }
        // Let go before the request gets its final state, so that the owner is free again as soon
        // as the save manager sees the end.
        m_pPending = nullptr;
        // Numbers the developments that got this far. In a save 0 is the thumbnail and 1 the first
        // strip; cancelled ones are not counted.
        const int index = m_iDeveloped++;
        if (index == m_iFailDevelop)
        {
            r->m_Async.m_fProgress.store(0.25);
            r->m_Async.Fail(FAsync::kErrFileReadError, "DevelopingOwner: the raw file went away");
            return;
        }
        // Uses the save manager's own fitting, so that both sides agree on the size of the whole
        // output in which the crops are given.
        const FSize fitted = IPSaveManager::FitToAspect(r->m_OutputSize, m_iCols, m_iRows);
        FRect crop = r->m_CropRect;
        // Only the right and bottom edges are clipped, so a crop has to start inside the fitted
        // image.
        crop.right = std::min(crop.right, fitted.m_h);
        crop.bottom = std::min(crop.bottom, fitted.m_v);
        const bool wide = r->m_eOutputFormat == FIPManagerRequest::kRGB48;
        const int cols = crop.right - crop.left - (index == m_iNarrowDevelop ? 1 : 0);
        auto* image = new SaveTestImage(wide ? FPixelClass48RGB::Type() : FPixelClass24RGB::Type(), cols,
                                    crop.bottom - crop.top);
        FPixmap& pixmap = *image->GetPixmapPtr();
        for (int y = 0; y < pixmap.GetRows(); ++y)
            for (int x = 0; x < cols; ++x)
            {
                // Pixels are computed from their place in the whole output and not in the strip.
                // Overlapping strips thus agree, and a saved file can be compared with one whole
                // development.
                if (wide)
                    reinterpret_cast<FPixelClass48RGB*>(pixmap.GetRow(y))[x] = Pixel48(x + crop.left, y + crop.top);
                else
                    reinterpret_cast<FPixelClass24RGB*>(pixmap.GetRow(y))[x] = Pixel24(x + crop.left, y + crop.top);
            }
        // The image's only reference passes to the request, and the save manager has to release
        // it; tests check that with SaveTestImage::Live.
        r->m_pResultImage = image;
        r->m_Async.m_fProgress.store(1.0);
        r->m_Async.m_eState.store(FAsync::kStateDone);
    }

    // Leaves out the properties request, so that index 0 is the thumbnail and the strips follow
    // from index 1.
    std::vector<Asked> Developed() const
    {
        std::vector<Asked> developed;
        for (const Asked& a : m_Asked)
            if (a.type == FIPManagerRequest::kRequestDevelop)
                developed.push_back(a);
        return developed;
    }

    int m_iCols;
    int m_iRows;
    // Raised by tests that need a development to be still in flight while they act.
    int m_iIdlesToDevelop = 1;
    int m_iFailDevelop = -1;    // this develop request (from 0) fails
    int m_iNarrowDevelop = -1;  // this one delivers a column too few
    // The save whose progress is noted with each request; it is not owned and may stay null.
    const FIPManagerRequest* m_pCaller = nullptr;
    std::vector<Asked> m_Asked;

private:
    FIPManagerRequest* m_pPending = nullptr;
    int m_iIdles = 0;
    int m_iDeveloped = 0;
};

// The save manager is driven without a real manager: the fixture fills in requests, takes turns
// between owner and save manager, and looks at the files on disk afterwards.
class SaveManagerTest : public DiskFolderTest
{
protected:
    // A save request of the whole `cols` x `rows` output into `name`.
    void Fill(FIPManagerRequest& r, const std::string& name, FIPManagerRequest::FileKind kind,
              FIPManagerRequest::OutputFormat format, FColorSpace space, int cols, int rows)
    {
        FillSaveRequest(r, "disk:///photos/source.k7r", URL(name), kind, format, space, cols, rows);
        // The version and the exposure are unusual on purpose: the first has to appear in the
        // written file and the second in every strip request.
        r.m_AppVersion = FAppVersion{1, 2, 3, 45};
        r.m_fExposure = 0.75;
    }

    // Drives owner and save manager as the owning manager's Idle does.
    static void Run(IPSaveManager& manager, DevelopingOwner& owner, FIPManagerRequest& save)
    {
        // Bounded, so that a save that gets stuck ends in a failed expectation on its state and
        // not in a hanging test.
        for (int i = 0; i < 100000 && save.m_Async.m_eState.load() == FAsync::kStateWorking; ++i)
        {
            // The owner goes first, so that a development finished in this round is picked up by
            // the save manager in the same round.
            owner.Idle();
            manager.Idle();
        }
    }

    // Idles the save manager alone, the owner's work standing still, until
    // `reached` holds or the save ends: how far the slice that Request runs
    // gets depends on the machine's speed.
    static void IdleUntil(IPSaveManager& manager, const FIPManagerRequest& save, const std::function<bool()>& reached)
    {
        for (int i = 0; i < 1000 && !reached() && save.m_Async.m_eState.load() == FAsync::kStateWorking; ++i)
            manager.Idle();
    }

    // Submits and drives a save to its end.
    void Save(DevelopingOwner& owner, FIPManagerRequest& save)
    {
        IPSaveManager manager(&owner);
        // Set before Request, which may already run part of the save and ask the owner for
        // something.
        owner.m_pCaller = &save;
        manager.Request(&save);
        Run(manager, owner, save);
        EXPECT_FALSE(manager.IsBusy());
        // Checked while the save manager still exists, so the images must have been released by
        // the end of the save and not by the destructor.
        EXPECT_EQ(SaveTestImage::Live(), 0);
    }

    bool Exists(const std::string& name) const { return std::filesystem::exists(Native(name)); }

    std::vector<uint8_t> TiffProfile(const std::string& name) const { return TiffICCProfile(Native(name)); }
};

template <std::size_t N>
std::vector<uint8_t> ProfileBytes(const std::array<uint8_t, N>& a)
{
    return std::vector<uint8_t>(a.begin(), a.end());
}
}  // namespace

// Each case starts from a valid 24-bit TIFF save of 40 x 30 and changes what its name says, so the
// error can be put down to that change.
TEST_F(SaveManagerTest, RequestsAreCheckedBeforeAnyFileIsMade)
{
    struct Case
    {
        // Names the case in failure messages, since several cases share an error code and text.
        const char* what;
        std::function<void(FIPManagerRequest&)> change;
        FAsync::ErrorCode error;
        const char* text;
    };
    // Numeric cases sit just outside what is accepted: file kind 3, output format 4, colour space
    // -1 and a crop bottom of 31 for 30 rows. The last case is refused only because
    // m_bAllowNoProfile is off.
    const Case cases[] = {
        {"type", [](FIPManagerRequest& r) { r.m_eType = FIPManagerRequest::kRequestDevelop; },
         FAsync::kErrRequestNotSupported, IPSaveManager::kNotSaveText},
        {"display", [](FIPManagerRequest& r) { r.m_eOutputFormat = FIPManagerRequest::kDisplay; },
         FAsync::kErrInvalidParameters, IPSaveManager::kDisplayFormatText},
        {"kind 0", [](FIPManagerRequest& r) { r.m_eFileKind = FIPManagerRequest::kFileKindNone; },
         FAsync::kErrInvalidParameters, IPSaveManager::kFileKindText},
        {"kind 3", [](FIPManagerRequest& r) { r.m_eFileKind = FIPManagerRequest::FileKind(3); },
         FAsync::kErrInvalidParameters, IPSaveManager::kFileKindText},
        {"format 0", [](FIPManagerRequest& r) { r.m_eOutputFormat = FIPManagerRequest::kOutputNone; },
         FAsync::kErrInvalidParameters, IPSaveManager::kOutputFormatText},
        {"format 4", [](FIPManagerRequest& r) { r.m_eOutputFormat = FIPManagerRequest::OutputFormat(4); },
         FAsync::kErrInvalidParameters, IPSaveManager::kOutputFormatText},
        {"48-bit JPEG",
         [](FIPManagerRequest& r) {
             r.m_eFileKind = FIPManagerRequest::kFileKindJPEG;
             r.m_eOutputFormat = FIPManagerRequest::kRGB48;
         },
         FAsync::kErrInvalidParameters, IPSaveManager::kOutputFormatText},
        {"space -1", [](FIPManagerRequest& r) { r.m_ColorSpace = FColorSpace(-1); }, FAsync::kErrInvalidParameters,
         IPSaveManager::kColorSpaceText},
        {"space 13", [](FIPManagerRequest& r) { r.m_ColorSpace = kColorSpaceXYZ; }, FAsync::kErrInvalidParameters,
         IPSaveManager::kColorSpaceText},
        {"no path", [](FIPManagerRequest& r) { r.m_usOutputPath.Empty(); }, FAsync::kErrInvalidParameters,
         IPSaveManager::kNoPathText},
        {"empty crop", [](FIPManagerRequest& r) { r.m_CropRect = FRect{4, 4, 4, 9}; }, FAsync::kErrInvalidParameters,
         IPSaveManager::kCropText},
        {"crop left", [](FIPManagerRequest& r) { r.m_CropRect.left = -1; }, FAsync::kErrInvalidParameters,
         IPSaveManager::kCropText},
        {"crop bottom", [](FIPManagerRequest& r) { r.m_CropRect.bottom = 31; }, FAsync::kErrInvalidParameters,
         IPSaveManager::kCropText},
        {"no profile",
         [](FIPManagerRequest& r) {
             r.m_ColorSpace = kColorSpaceWideGamutRGB;
             r.m_bAllowNoProfile = false;
         },
         FAsync::kErrMissingICCProfile, IPSaveManager::kMissingProfileText},
    };
    for (const Case& c : cases)
    {
        DevelopingOwner owner(40, 30);
        IPSaveManager manager(&owner);
        FIPManagerRequest save;
        Fill(save, "refused.tif", FIPManagerRequest::kFileKindTIFF, FIPManagerRequest::kRGB24, kColorSpaceSRGB, 40, 30);
        c.change(save);
        manager.Request(&save);
        EXPECT_EQ(save.m_Async.m_eState.load(), FAsync::kStateFailed) << c.what;
        EXPECT_EQ(save.m_Async.m_eError.load(), c.error) << c.what;
        EXPECT_EQ(Text(save.m_Async), c.text) << c.what;
        EXPECT_FALSE(manager.IsBusy()) << c.what;
        // A refusal happens inside Request, before the properties are asked for and before a file
        // is created.
        EXPECT_TRUE(owner.m_Asked.empty()) << c.what;
        EXPECT_FALSE(Exists("refused.tif")) << c.what;
    }
}

TEST_F(SaveManagerTest, AnEightBitTiffHoldsTheRowsOfOneDevelopmentWithProfileAndProperties)
{
    // 1200 rows: three strips with margins between them.
    DevelopingOwner owner(8, 1200);
    FIPManagerRequest save;
    Fill(save, "strips.tif", FIPManagerRequest::kFileKindTIFF, FIPManagerRequest::kRGB24, kColorSpaceSRGB, 8, 1200);
    // The mode and the name are combined into the text "Custom: Studio", which is read back from
    // the file below.
    save.m_eSettingMode = FIPManagerRequest::kSettingModeCustom;
    save.m_usSettingName = "Studio";
    Save(owner, save);
    ASSERT_EQ(save.m_Async.m_eState.load(), FAsync::kStateDone) << Text(save.m_Async);
    EXPECT_EQ(save.m_Async.m_fProgress.load(), 1.0);
    EXPECT_EQ(FInFlightWrites::Count(), 0) << "the finished file is no write in flight";

    // Properties first, then the thumbnail and the strips with margins.
    ASSERT_EQ(owner.m_Asked.size(), 5u);
    // Of the five requests the first is for the properties, because the size of the thumbnail box
    // depends on them; one thumbnail and three strips follow.
    EXPECT_EQ(owner.m_Asked[0].type, FIPManagerRequest::kRequestProperties);
    EXPECT_EQ(owner.m_Asked[0].url, save.m_usURL);
    const std::vector<DevelopingOwner::Asked> developed = owner.Developed();
    // A strip covers 500 rows of its own and takes 2 more from each neighbour. The second owns
    // rows 500 to 1000 and is therefore asked as 498 to 1002; the first has no margin above and
    // the last none below.
    const FRect strips[] = {{0, 0, 8, 502}, {0, 498, 8, 1002}, {0, 998, 8, 1200}};
    // The save's own progress at the moment each strip is asked for: 0.5 for the first and 0.2
    // more for each one after it.
    const double progress[] = {0.5, 0.7, 0.9};
    for (int i = 0; i < 3; ++i)
    {
        const DevelopingOwner::Asked& strip = developed[std::size_t(i) + 1];
        EXPECT_EQ(strip.crop, strips[i]) << i;
        // The output size remains that of the whole picture; only the crop picks out the strip.
        // With the strip's size here the owner would fit the picture to the strip.
        EXPECT_EQ(strip.size, (FSize{8, 1200})) << i;
        EXPECT_EQ(strip.space, kColorSpaceSRGB) << i;
        EXPECT_EQ(strip.format, FIPManagerRequest::kRGB24) << i;
        EXPECT_EQ(strip.url, save.m_usURL) << i;
        EXPECT_EQ(strip.exposure, 0.75) << i;
        EXPECT_EQ(strip.wbGains, save.m_cfWBGains) << i;
        // The sub-requests bring a property list of their own, so that developing a strip does not
        // write into the caller's.
        EXPECT_NE(strip.props, save.m_pImageProps) << i;
        EXPECT_NEAR(strip.callerProgress, progress[i], 1e-12) << i;
    }
    // The thumbnail is developed in sRGB at 24 bits, whatever the file.
    EXPECT_EQ(developed[0].space, kColorSpaceSRGB);
    EXPECT_EQ(developed[0].format, FIPManagerRequest::kRGB24);
    EXPECT_EQ(developed[0].callerProgress, 0.0);

    // Every row is the row of one whole development, byte for byte.
    FTiffImageReader reader(URL("strips.tif").GetUnicodeString());
    int cols = 0, rows = 0;
    FPixmap::Type type = 0;
    reader.GetDimensions(cols, rows, type);
    ASSERT_EQ(cols, 8);
    ASSERT_EQ(rows, 1200);
    EXPECT_EQ(type, FPixelClass24RGB::Type());
    // Room for exactly 8 pixels, which is why the width is asserted before any line is read into
    // it.
    FPixelClass24RGB line[8];
    // Covers the seams at rows 500 and 1000, where a margin row written by mistake, or one left
    // out, would shift all rows after it.
    for (int y = 0; y < rows; ++y)
    {
        reader.ReadImageLine(y, line, FPixelClass24RGB::Type());
        for (int x = 0; x < cols; ++x)
        {
            const FPixelClass24RGB want = Pixel24(x, y);
            ASSERT_EQ(std::memcmp(&line[x], &want, 3), 0) << x << ", " << y;
        }
    }
    FPropList props(nullptr, "ImageProps");
    reader.ReadProperties(&props);
    EXPECT_EQ(Prop(props, "rpSettingMode"), "Custom: Studio");
    EXPECT_EQ(Prop(props, "rpQuality"), "10");
    // The last part of the version is padded to four digits, so 45 becomes 0045.
    EXPECT_EQ(Prop(props, "rpSoftware"), "LumiVane 1.2.3.0045");
    EXPECT_EQ(TiffProfile("strips.tif"), ProfileBytes(ICCProfile_sRGB));
    // A second reader, independent of libtiff, has to find the profile too; wc counts its bytes.
    const ToolResult tool = RunTool("exiftool -b -ICC_Profile " + Quote(Native("strips.tif")) + " | wc -c");
    EXPECT_EQ(std::stoi(tool.out), 3144);
}

// Shows that the file and its thumbnail go separate ways: the strips are developed at 48 bits in
// the requested space, the thumbnail at 24 bits in sRGB.
TEST_F(SaveManagerTest, ASixteenBitTiffInRommCarriesTheRommProfile)
{
    DevelopingOwner owner(40, 30);
    FIPManagerRequest save;
    Fill(save, "romm.tif", FIPManagerRequest::kFileKindTIFF, FIPManagerRequest::kRGB48, kColorSpaceROMMRGB, 40, 30);
    Save(owner, save);
    ASSERT_EQ(save.m_Async.m_eState.load(), FAsync::kStateDone) << Text(save.m_Async);
    EXPECT_EQ(TiffProfile("romm.tif"), ProfileBytes(ICCProfile_ROMMRGB));
    // The thumbnail, which carries no profile, is developed in sRGB.
    ASSERT_FALSE(owner.Developed().empty());
    EXPECT_EQ(owner.Developed()[0].space, kColorSpaceSRGB);
    EXPECT_EQ(owner.Developed()[0].format, FIPManagerRequest::kRGB24);

    FTiffImageReader reader(URL("romm.tif").GetUnicodeString());
    int cols = 0, rows = 0;
    FPixmap::Type type = 0;
    reader.GetDimensions(cols, rows, type);
    EXPECT_EQ(type, FPixelClass48RGB::Type());
    FPixelClass48RGB line[40];
    reader.ReadImageLine(29, line, FPixelClass48RGB::Type());
    // The last pixel of the last row is 625, 466, 547. It comes out wrong if the row stride, the
    // order of the rows or the order of the two bytes of a sample is mistaken.
    const FPixelClass48RGB want = Pixel48(39, 29);
    EXPECT_EQ(std::memcmp(&line[39], &want, 6), 0);
}

// The JPEG is judged by outside tools: djpeg has to decode both the picture and the thumbnail
// taken out by exiftool.
TEST_F(SaveManagerTest, AnExifJpegInSrgbCarriesNoProfileAndASmallThumbnail)
{
    DevelopingOwner owner(320, 240);
    FIPManagerRequest save;
    Fill(save, "basic.jpg", FIPManagerRequest::kFileKindJPEG, FIPManagerRequest::kRGB24, kColorSpaceSRGB, 320, 240);
    Save(owner, save);
    ASSERT_EQ(save.m_Async.m_eState.load(), FAsync::kStateDone) << Text(save.m_Async);
    EXPECT_EQ(save.m_Async.m_fProgress.load(), 1.0);

    const std::string path = Quote(Native("basic.jpg"));
    // djpeg writes a PPM, whose header holds the size; for these sizes the two lines are exactly
    // 11 bytes long.
    EXPECT_EQ(RunTool("djpeg " + path + " | head -c 11").out, "P6\n320 240\n");
    const std::vector<uint8_t> file = ReadFileBytes(Native("basic.jpg"));
    // A JPEG's profile segment is marked with these 11 characters, so not finding them anywhere in
    // the file means that there is no profile.
    EXPECT_EQ(std::search(file.begin(), file.end(), "ICC_PROFILE", "ICC_PROFILE" + 11), file.end());
    EXPECT_EQ(RunTool("exiftool -b -ThumbnailImage " + path + " | djpeg | head -c 11").out, "P6\n160 120\n");
}

// The counterpart of the "no profile" refusal above: the same colour space is saved when the
// caller permits it, and the file simply carries no profile.
TEST_F(SaveManagerTest, AColourSpaceWithoutProfileIsSavedWithoutOneWhenAllowed)
{
    DevelopingOwner owner(40, 30);
    FIPManagerRequest save;
    Fill(save, "wide.tif", FIPManagerRequest::kFileKindTIFF, FIPManagerRequest::kRGB24, kColorSpaceWideGamutRGB, 40, 30);
    ASSERT_TRUE(save.m_bAllowNoProfile);
    Save(owner, save);
    ASSERT_EQ(save.m_Async.m_eState.load(), FAsync::kStateDone) << Text(save.m_Async);
    EXPECT_TRUE(TiffProfile("wide.tif").empty());
}

// Looks at how the crop is cut into strips where it ends just after 500 rows or does not start at
// row 0, and that the rows still join up in the file.
TEST_F(SaveManagerTest, StripsAndMarginsStayInsideTheCrop)
{
    struct Case
    {
        int top, bottom;
        std::vector<FRect> strips;
    };
    // The lower margin is taken whole or not at all. With 501 rows only one row follows the first
    // strip, so it ends at 500; with 502 rows two follow and it reaches 502. For 3 to 1009 the
    // strips own rows from 3, 503 and 1003, and the second is asked as 501 to 1005.
    const Case cases[] = {
        {0, 500, {{0, 0, 4, 500}}},
        {0, 501, {{0, 0, 4, 500}, {0, 498, 4, 501}}},
        {0, 502, {{0, 0, 4, 502}, {0, 498, 4, 502}}},
        // A crop below row 0: margins are counted from its own top.
        {1, 503, {{0, 1, 4, 503}, {0, 499, 4, 503}}},
        {3, 1009, {{0, 3, 4, 505}, {0, 501, 4, 1005}, {0, 1001, 4, 1009}}},
    };
    for (const Case& c : cases)
    {
        DevelopingOwner owner(4, 1100);
        FIPManagerRequest save;
        Fill(save, "crop.tif", FIPManagerRequest::kFileKindTIFF, FIPManagerRequest::kRGB24, kColorSpaceSRGB, 4, 1100);
        save.m_CropRect = FRect{0, c.top, 4, c.bottom};
        Save(owner, save);
        ASSERT_EQ(save.m_Async.m_eState.load(), FAsync::kStateDone) << Text(save.m_Async);
        std::vector<FRect> asked;
        for (const DevelopingOwner::Asked& a : owner.Developed())
            asked.push_back(a.crop);
        asked.erase(asked.begin());  // the thumbnail
        EXPECT_EQ(asked, c.strips) << c.top << " to " << c.bottom;

        FTiffImageReader reader(URL("crop.tif").GetUnicodeString());
        int cols = 0, rows = 0;
        FPixmap::Type type = 0;
        reader.GetDimensions(cols, rows, type);
        // The margins must not reach the file, so its height is that of the crop even though the
        // strips asked for add up to more rows.
        ASSERT_EQ(rows, c.bottom - c.top);
        FPixelClass24RGB line[4];
        for (int y = 0; y < rows; y += 1)
        {
            reader.ReadImageLine(y, line, FPixelClass24RGB::Type());
            // Row 0 of the file is row c.top of the whole output, hence the offset.
            const FPixelClass24RGB want = Pixel24(3, y + c.top);
            ASSERT_EQ(std::memcmp(&line[3], &want, 3), 0) << y;
        }
    }
}

// The largest box is 160 x 160, and it shrinks for sources that are nearly square, whose
// thumbnails would hold the most pixels.
TEST_F(SaveManagerTest, ThumbnailBoxesFitTheWritersLimits)
{
    struct Case
    {
        int cols, rows;
        FSize box;
    };
    // A 3000 x 2000 source fills 160 x 106 of the full box, 50880 bytes at 3 a pixel. A square one
    // gets 147 x 147, or 64827 bytes; 148 x 148 would be 65712, more than 16 bits can count. A
    // source with a side of 0 has no shape to fit and gets the full box.
    const Case cases[] = {
        {3000, 2000, {160, 160}}, {2000, 2000, {147, 147}}, {2000, 1800, {155, 140}},
        // The fitted image of the box 140 x 156 would keep 156 rows.
        {1800, 2000, {140, 155}}, {0, 0, {160, 160}},      {100, 0, {160, 160}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IPSaveManager::ThumbnailBox(c.cols, c.rows), c.box) << c.cols << " x " << c.rows;

    // Through a TIFF save: the box asked, and a thumbnail whose padded rows
    // would not fit the resource is written packed.
    DevelopingOwner owner(1800, 2000);
    FIPManagerRequest save;
    // The file is saved at 18 x 20 while the source is 1800 x 2000: the thumbnail box follows the
    // source's size and not that of the output. A full row of 140 pixels takes 428 bytes with
    // padding, so 155 rows need 66340 bytes padded and 65100 packed.
    Fill(save, "portrait.tif", FIPManagerRequest::kFileKindTIFF, FIPManagerRequest::kRGB24, kColorSpaceSRGB, 18, 20);
    Save(owner, save);
    ASSERT_EQ(save.m_Async.m_eState.load(), FAsync::kStateDone) << Text(save.m_Async);
    // A copy, because Developed returns a temporary list that is gone after this line.
    const DevelopingOwner::Asked thumbnail = owner.Developed().at(0);
    EXPECT_EQ(thumbnail.size, (FSize{140, 155}));
    EXPECT_EQ(thumbnail.crop, (FRect{0, 0, 140, 155}));
}

// The name is used only in custom mode and only if it can be written as plain text; otherwise the
// general text of the mode stands.
TEST(SaveManagerTexts, SettingModes)
{
    struct Case
    {
        int mode;
        const char* name;
        const char* text;
    };
    // An empty name, one with a letter beyond ASCII and one containing a question mark all fall
    // back to the general custom text. "Studio" in the second mode shows that a name is ignored
    // outside custom mode, and 123 stands for a value that no mode has.
    const Case cases[] = {
        {969421, "F\xC3\xAAte", "Custom Setting Mode"},
        {969421, "Studio", "Custom: Studio"},
        {969421, "Why?", "Custom Setting Mode"},
        {969421, "", "Custom Setting Mode"},
        {974586, "Studio", "K7R Setting Mode"},
        {962000, "", "Auto Setting Mode"},
        {123, "", "Unknown Setting Mode"},
    };
    for (const Case& c : cases)
    {
        // The name as UTF-16 (the accented one has a unit above 127).
        FUnicodeStr name;
        // The table spells this name in UTF-8 for the failure message, so it is recognised here
        // and built from its UTF-16 units instead of being assigned byte by byte.
        if (std::strcmp(c.name, "F\xC3\xAAte") == 0)
        {
            const unsigned short units[] = {'F', 0xEA, 't', 'e', 0};
            name = units;
        }
        else
        {
            name = c.name;
        }
        EXPECT_EQ(std::string(IPSaveManager::SettingModeText(FIPManagerRequest::SettingMode(c.mode), name)
                                  .GetASCIIString()),
                  c.text)
            << c.mode << " " << c.name;
    }
}

// Refusing the second save must not disturb the first, which afterwards runs to its end and leaves
// its file.
TEST_F(SaveManagerTest, ASecondSaveIsRefusedWhileOneRuns)
{
    DevelopingOwner owner(40, 30);
    // Keeps each development waiting for three owner Idles, so the first save cannot be over when
    // the second one is submitted.
    owner.m_iIdlesToDevelop = 3;
    IPSaveManager manager(&owner);
    FIPManagerRequest first, second;
    Fill(first, "first.tif", FIPManagerRequest::kFileKindTIFF, FIPManagerRequest::kRGB24, kColorSpaceSRGB, 40, 30);
    Fill(second, "second.tif", FIPManagerRequest::kFileKindTIFF, FIPManagerRequest::kRGB24, kColorSpaceSRGB, 40, 30);
    manager.Request(&first);
    ASSERT_EQ(first.m_Async.m_eState.load(), FAsync::kStateWorking);
    EXPECT_TRUE(manager.IsBusy());
    manager.Request(&second);
    EXPECT_EQ(second.m_Async.m_eState.load(), FAsync::kStateFailed);
    EXPECT_EQ(second.m_Async.m_eError.load(), FAsync::kErrBusy);
    EXPECT_EQ(Text(second.m_Async), IPSaveManager::kBusyText);
    Run(manager, owner, first);
    EXPECT_EQ(first.m_Async.m_eState.load(), FAsync::kStateDone);
    EXPECT_TRUE(Exists("first.tif"));
    EXPECT_FALSE(Exists("second.tif"));
}

// Four separate endings, each with its own owner and file name: a failed sub-request, an unusable
// strip image, a cancel and the destruction of the save manager.
TEST_F(SaveManagerTest, EndingsOtherThanSuccessLeaveNoFile)
{
    // A sub-request that fails passes its status on.
    {
        DevelopingOwner owner(8, 1200);
        // Index 2 is the second strip, so the writer has already been given rows when the failure
        // comes, and a partly written file has to be deleted.
        owner.m_iFailDevelop = 2;
        FIPManagerRequest save;
        Fill(save, "failed.tif", FIPManagerRequest::kFileKindTIFF, FIPManagerRequest::kRGB24, kColorSpaceSRGB, 8, 1200);
        Save(owner, save);
        EXPECT_EQ(save.m_Async.m_eState.load(), FAsync::kStateFailed);
        EXPECT_EQ(save.m_Async.m_eError.load(), FAsync::kErrFileReadError);
        EXPECT_EQ(Text(save.m_Async), "DevelopingOwner: the raw file went away");
        // The progress is taken over from the failed sub-request along with its error and text,
        // which is why it is less than the 0.5 the save had already reached.
        EXPECT_EQ(save.m_Async.m_fProgress.load(), 0.25);
        EXPECT_FALSE(Exists("failed.tif"));
    }
    // A strip image narrower than the crop is not read past its end.
    {
        DevelopingOwner owner(8, 1200);
        // Index 1 is the first strip, which arrives with 7 columns instead of 8. Its width has to
        // be checked before 8 pixels are copied from each row.
        owner.m_iNarrowDevelop = 1;
        FIPManagerRequest save;
        Fill(save, "narrow.tif", FIPManagerRequest::kFileKindTIFF, FIPManagerRequest::kRGB24, kColorSpaceSRGB, 8, 1200);
        Save(owner, save);
        EXPECT_EQ(save.m_Async.m_eError.load(), FAsync::kErrInternalError);
        EXPECT_EQ(Text(save.m_Async), IPSaveManager::kStripImageText);
        EXPECT_FALSE(Exists("narrow.tif"));
    }
    // A cancel during the strips reaches the next sub-request.
    {
        DevelopingOwner owner(8, 1200);
        owner.m_iIdlesToDevelop = 2;
        IPSaveManager manager(&owner);
        FIPManagerRequest save;
        Fill(save, "cancelled.tif", FIPManagerRequest::kFileKindTIFF, FIPManagerRequest::kRGB24, kColorSpaceSRGB, 8,
             1200);
        manager.Request(&save);
        // Stops once the thumbnail and the first strip have been asked for, at which point the
        // file is open and the strip still in development.
        while (owner.Developed().size() < 2 && save.m_Async.m_eState.load() == FAsync::kStateWorking)
        {
            owner.Idle();
            manager.Idle();
        }
        EXPECT_EQ(FInFlightWrites::Count(), 1) << "a quit waits for the open file";
        save.m_Async.m_bCancel.store(true);
        Run(manager, owner, save);
        EXPECT_EQ(FInFlightWrites::Count(), 0);
        EXPECT_EQ(save.m_Async.m_eState.load(), FAsync::kStateCancelled);
        // The strip in flight was asked before the cancel and is still delivered. The next one is
        // sent with the cancel flag already set, and the owner ends it cancelled in its next Idle.
        // That makes three developments: the thumbnail and two strips.
        const std::vector<DevelopingOwner::Asked> developed = owner.Developed();
        ASSERT_EQ(developed.size(), 3u);
        EXPECT_FALSE(developed[1].cancel);
        EXPECT_TRUE(developed[2].cancel);
        EXPECT_FALSE(Exists("cancelled.tif"));
        EXPECT_FALSE(manager.IsBusy());
    }
    // Destroying the save manager during a save cancels it.
    {
        DevelopingOwner owner(8, 1200);
        // Large enough that no development can finish before the save manager is destroyed.
        owner.m_iIdlesToDevelop = 1000;
        auto manager = std::make_unique<IPSaveManager>(&owner);
        FIPManagerRequest save;
        Fill(save, "destroyed.tif", FIPManagerRequest::kFileKindTIFF, FIPManagerRequest::kRGB24, kColorSpaceSRGB, 8,
             1200);
        manager->Request(&save);
        // Without this check the last one would also pass if the file had not been created at all.
        ASSERT_TRUE(Exists("destroyed.tif"));
        EXPECT_EQ(FInFlightWrites::Count(), 1);
        // The request outlives the save manager, so the destructor can still report the cancel in
        // it, after which the file must be gone and no write counted as in flight.
        manager.reset();
        EXPECT_EQ(FInFlightWrites::Count(), 0);
        EXPECT_EQ(save.m_Async.m_eState.load(), FAsync::kStateCancelled);
        EXPECT_FALSE(Exists("destroyed.tif"));
    }
    EXPECT_EQ(SaveTestImage::Live(), 0);
}

// Three saves share one save manager: one ended from outside, one that meets the owner still busy,
// and one that succeeds after the owner has let go.
TEST_F(SaveManagerTest, ASaveEndedByItsCallerStopsItsSubRequestWithoutTakingItFromTheOwner)
{
    DevelopingOwner owner(40, 30);
    owner.m_iIdlesToDevelop = 1000;
    IPSaveManager manager(&owner);
    FIPManagerRequest save;
    Fill(save, "ended.tif", FIPManagerRequest::kFileKindTIFF, FIPManagerRequest::kRGB24, kColorSpaceSRGB, 40, 30);
    manager.Request(&save);
    // Request may or may not get as far as the thumbnail in its own slice, so the save manager is
    // idled until the owner has been asked.
    IdleUntil(manager, save, [&] { return !owner.Developed().empty(); });
    ASSERT_EQ(owner.Developed().size(), 1u);
    ASSERT_TRUE(owner.IsBusy());

    // The caller ends its request while the thumbnail develops: the save
    // is dropped and its file deleted, and the sub-request, which the owner
    // still works on, is asked to stop but left as it is.
    save.m_Async.m_eState.store(FAsync::kStateCancelled);
    // A single Idle notices that the caller's request is no longer working and drops the save.
    manager.Idle();
    EXPECT_FALSE(manager.IsBusy());
    EXPECT_FALSE(Exists("ended.tif"));
    EXPECT_TRUE(owner.IsBusy());

    // Until the owner lets it go, a new save finds the owner busy.
    FIPManagerRequest next;
    Fill(next, "next.tif", FIPManagerRequest::kFileKindTIFF, FIPManagerRequest::kRGB24, kColorSpaceSRGB, 40, 30);
    manager.Request(&next);
    // The save manager itself is free and accepts the request; the refusal comes later, when it
    // wants the properties and finds the owner busy. The condition stays false, so the loop runs
    // until the save has ended.
    IdleUntil(manager, next, [] { return false; });  // to its refusal
    EXPECT_EQ(next.m_Async.m_eState.load(), FAsync::kStateFailed);
    EXPECT_EQ(Text(next.m_Async), IPSaveManager::kPropertiesBusyText);
    EXPECT_FALSE(Exists("next.tif"));

    // With 1000 Idles set for a development, one call ends it only because the save manager has
    // put the cancel flag on the sub-request.
    owner.Idle();
    EXPECT_FALSE(owner.IsBusy());
    owner.m_iIdlesToDevelop = 1;
    FIPManagerRequest last;
    Fill(last, "last.tif", FIPManagerRequest::kFileKindTIFF, FIPManagerRequest::kRGB24, kColorSpaceSRGB, 40, 30);
    manager.Request(&last);
    Run(manager, owner, last);
    EXPECT_EQ(last.m_Async.m_eState.load(), FAsync::kStateDone) << Text(last.m_Async);
    EXPECT_EQ(SaveTestImage::Live(), 0);
}

// The writes are made to fail at chosen places through the gated class; the save has to report the
// errno and remove what it had written.
TEST_F(SaveManagerTest, WriteFailuresLeaveNoFileAndSayWhy)
{
    // The size of the whole file, written through the gated class.
    long long size = 0;
    {
        // A first save without a limit gives the length of the file, from which the limits in the
        // middle and just before the end are worked out.
        DevelopingOwner owner(8, 1200);
        FIPManagerRequest save;
        Fill(save, "whole.tif", FIPManagerRequest::kFileKindTIFF, FIPManagerRequest::kRGB24, kColorSpaceSRGB, 8, 1200);
        save.m_usOutputPath = GatedURL(URL("whole.tif"));
        Save(owner, save);
        ASSERT_EQ(save.m_Async.m_eState.load(), FAsync::kStateDone) << Text(save.m_Async);
        size = static_cast<long long>(std::filesystem::file_size(Native("whole.tif")));
    }
    // Removes the limit when the test is left, including an early return from a failed assertion,
    // so that later tests can write again.
    WriteLimitClearer clearer;
    struct Case
    {
        FIPManagerRequest::FileKind kind;
        long long limit;
        int error;
        FAsync::ErrorCode code;
    };
    // The limits stop the save at different stages: 0 at the header, half the size among the
    // strips, and one byte short at the very end. ENOSPC and EDQUOT both count as a full disk, the
    // other errno values as a write error.
    const Case cases[] = {
        // A TIFF header that cannot be written is a full disk too.
        {FIPManagerRequest::kFileKindTIFF, 0, ENOSPC, FAsync::kErrDiskFull},
        {FIPManagerRequest::kFileKindTIFF, size / 2, ENOSPC, FAsync::kErrDiskFull},
        {FIPManagerRequest::kFileKindTIFF, size - 1, ENOSPC, FAsync::kErrDiskFull},
        {FIPManagerRequest::kFileKindJPEG, 1000, ENOSPC, FAsync::kErrDiskFull},
        {FIPManagerRequest::kFileKindTIFF, size / 2, EDQUOT, FAsync::kErrDiskFull},
        // Any other refused write is a write error that keeps its errno, for
        // the alert to say why; none is the engine's own error.
        {FIPManagerRequest::kFileKindTIFF, size / 2, EIO, FAsync::kErrFileWriteError},
        {FIPManagerRequest::kFileKindTIFF, 0, EROFS, FAsync::kErrFileWriteError},
        {FIPManagerRequest::kFileKindJPEG, 1000, EACCES, FAsync::kErrFileWriteError},
        {FIPManagerRequest::kFileKindTIFF, size - 1, ENAMETOOLONG, FAsync::kErrFileWriteError},
    };
    for (const Case& c : cases)
    {
        // Set again for each case, before the save opens its file, so that every case begins with
        // its own limit and errno.
        WriteLimit::Set(c.limit, c.error);
        DevelopingOwner owner(8, 1200);
        FIPManagerRequest save;
        // Both kinds are written under the same neutral name, since the kind comes from the
        // request. Each case depends on the one before having left no file.
        Fill(save, "full.out", c.kind, FIPManagerRequest::kRGB24, kColorSpaceSRGB, 8, 1200);
        save.m_usOutputPath = GatedURL(URL("full.out"));
        Save(owner, save);
        EXPECT_EQ(save.m_Async.m_eState.load(), FAsync::kStateFailed) << c.limit;
        EXPECT_EQ(save.m_Async.m_eError.load(), c.code) << c.limit;
        EXPECT_EQ(save.m_Async.m_iWriteErrno.load(), c.error) << c.limit;
        // The text says where the writer stopped.
        EXPECT_FALSE(Text(save.m_Async).empty());
        // Holds for the limit of size - 1 as well: a save that fails on its last byte must not
        // have reported itself complete.
        EXPECT_LT(save.m_Async.m_fProgress.load(), 1.0) << c.limit;
        EXPECT_FALSE(Exists("full.out")) << c.limit;
    }
}

// With the same limit of 0 the test above expects no file at the end. The difference is that this
// one existed before the save, and a save deletes only a file that its writer has opened.
TEST_F(SaveManagerTest, AFileThatWasThereBeforeTheWriterFailedToOpenIsNotDeleted)
{
    // The writer's header cannot be written, so no writer is made: a file
    // of that name that was there before is not the save's to delete.
    Put("old.tif", Bytes{1, 2, 3});
    WriteLimitClearer clearer;
    // No byte can be written, so already the header fails and the save ends before any strip
    // reaches the file.
    WriteLimit::Set(0, ENOSPC);
    DevelopingOwner owner(40, 30);
    FIPManagerRequest save;
    Fill(save, "old.tif", FIPManagerRequest::kFileKindTIFF, FIPManagerRequest::kRGB24, kColorSpaceSRGB, 40, 30);
    save.m_usOutputPath = GatedURL(URL("old.tif"));
    Save(owner, save);
    EXPECT_EQ(save.m_Async.m_eState.load(), FAsync::kStateFailed);
    EXPECT_EQ(save.m_Async.m_eError.load(), FAsync::kErrDiskFull);
    EXPECT_TRUE(Exists("old.tif"));
}
