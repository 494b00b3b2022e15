// The preview manager on fixture files: thumbnails through a manager and
// through an image file entry, the cache that answers a repeat inside
// Request, refusals, the choice of the preview image, the target fit and the
// crop checks, the crop mapped into the preview, chroma softening of small
// raw-file previews only, and previews turned to the displayed orientation.
#include "IPPreviewManager.h"

#include "FDataRetriever.h"
#include "FIPMImage.h"
#include "FIPManager.h"
#include "FImageFileListEntry.h"
#include "FPropList.h"
#include "Support/AsyncText.h"
#include "FakeManager.h"
#include "Support/PreviewHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>

using namespace lvtest;

namespace
{
using Candidate = IPPreviewManager::Candidate;

// The last pair of a list.
const FPropPair* LastPair(const FPropList* list)
{
    // Stays null for a list without pairs, so callers assert on the result before reading it; the
    // list itself must exist, as it is dereferenced at once.
    const FPropPair* last = nullptr;
    for (const FPropPair* p = list->m_pPropPairs; p != nullptr; p = p->m_pNextPair)
        last = p;
    return last;
}

// Runs through a complete manager from FIPManager::Create rather than the fixture's own preview
// manager, so the routing of a preview request is covered too. The second half depends on the
// first having filled the cache.
TEST_F(PreviewTest, ThumbnailOfTheBasicFixtureThroughAManagerAndItsRepeatFromTheCache)
{
    const K7RRecipe recipe = K7RRecipe::ByName("F-basic");
    const FUnicodeStr url = MakeK7R("F-basic");
    ManagerPtr manager(FIPManager::Create());
    FIPManagerRequest r;
    MakePreviewRequest(r, url, 160, 160);
    manager->Request(&r);
    // Drives the manager until the request ends or 30 s pass; the assertion stops the test there,
    // since nothing below means anything for an unfinished request.
    ASSERT_TRUE(RunToCompletion(*manager, r, 30.0));
    ASSERT_EQ(r.m_Async.m_eState.load(), FAsync::kStateDone) << Text(r.m_Async);
    EXPECT_EQ(r.m_Async.m_eError.load(), FAsync::kNoError);
    EXPECT_FALSE(manager->IsBusy());

    // The 160 x 120 preview fills the box's width; a raw file's small
    // preview is chroma-softened.
    ASSERT_NE(r.m_pResultImage, nullptr);
    EXPECT_EQ(r.m_pResultImage->GetPixmapPtr()->GetPixelType(), FPixelClass32ARGB::Type());
    EXPECT_EQ(r.m_OutputSize, (FSize{160, 120}));
    EXPECT_EQ(r.m_CropRect, (FRect{0, 0, 160, 120}));
    // Kept as a copy of the pixels, because the same record is used again below and the repeat is
    // compared with this picture.
    const Picture first = ResultPicture(r);
    EXPECT_EQ(Mismatches(first, Softened(ScenePreview(recipe, 160, 120))), 0u);

    // "Props": the file's properties, then the file name.
    const FPropList* props = r.m_pResultImage->GetPropList();
    // An assertion rather than an expectation, because the list is dereferenced on the next lines.
    ASSERT_NE(props, nullptr);
    EXPECT_EQ(Ascii(props->m_Name), "Props");
    EXPECT_EQ(Prop(*props, "COLS"), "320");
    EXPECT_EQ(Prop(*props, "ISO"), "100");
    const FPropPair* last = LastPair(props);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(Ascii(last->m_Key), "Filename");
    EXPECT_EQ(Ascii(last->m_Value), Ascii(url));

    // The same view again is found in the cache inside Request, nothing is
    // decoded, and the first result stays valid while the record is reused.
    FIPMImage* kept = r.m_pResultImage;
    // A reference of the test's own keeps the first image alive once the record is filled in anew;
    // RemoveRef at the end of the test gives it back.
    kept->AddRef();
    // The count of loads before the repeat. If it is unchanged afterwards, the retriever started
    // no load, so the picture can only have come from the cache.
    const unsigned loads = FDataRetriever::sm_uiLoadsStarted.load();
    MakePreviewRequest(r, url, 160, 160);
    manager->Request(&r);
    // Checked straight after Request, with no Idle between: a cached view has to be finished by
    // the time Request returns.
    EXPECT_EQ(r.m_Async.m_eState.load(), FAsync::kStateDone) << Text(r.m_Async);
    EXPECT_FALSE(manager->IsBusy());
    EXPECT_EQ(FDataRetriever::sm_uiLoadsStarted.load(), loads);
    EXPECT_EQ(Mismatches(ResultPicture(r), first), 0u);
    EXPECT_EQ(r.m_OutputSize, (FSize{160, 120}));
    // The cached image must bring its property list along, with the file name still as the last
    // pair, and not just its pixels.
    ASSERT_NE(r.m_pResultImage->GetPropList(), nullptr);
    EXPECT_EQ(Ascii(LastPair(r.m_pResultImage->GetPropList())->m_Key), "Filename");
    EXPECT_EQ(Mismatches(PictureOf(kept->GetPixmapPtr()), first), 0u);
    kept->RemoveRef();
}

// The entry asks the manager for its thumbnail and has it when GetPropsAndThumbnail returns, so
// the test does no idling of its own. A file shown turned is used to see that the thumbnail
// arrives upright.
TEST_F(PreviewTest, AnEntrysThumbnailComesFromThePreviewManager)
{
    const FUnicodeStr url = MakeK7R("F-rot90");
    ManagerPtr manager(FIPManager::Create());
    FImageFileListEntry entry;
    entry.SetImageURL(url);
    ASSERT_TRUE(entry.GetPropsAndThumbnail(manager.get(), 160, 160));
    ASSERT_NE(entry.m_pThumbnail, nullptr);
    const FPixmap* pixmap = entry.m_pThumbnail->GetPixmapPtr();
    EXPECT_EQ(pixmap->GetPixelType(), FPixelClass32ARGB::Type());
    // Shown upright: the 160 x 120 preview turned a quarter.
    EXPECT_EQ(pixmap->GetCols(), 120);
    // Columns and rows have changed places against the stored 160 x 120 preview, and both still
    // fit the 160 x 160 box.
    EXPECT_EQ(pixmap->GetRows(), 160);
    ASSERT_NE(entry.m_pThumbnail->GetPropList(), nullptr);
    EXPECT_EQ(Ascii(LastPair(entry.m_pThumbnail->GetPropList())->m_Value), Ascii(url));
    EXPECT_FALSE(manager->IsBusy());
}

// Uses a preview manager of its own over a FakeManager, which lets the test decide when and how
// the properties request ends. The steps build on each other: one request in flight, a second
// refused, the first failed, then refusals while idle.
TEST_F(PreviewTest, RefusalsAndABusyManager)
{
    // An owner that keeps the properties request working holds the first
    // request in flight.
    FakeManager owner;
    IPPreviewManager preview(&owner, m_Retriever.get(), m_Engine.get());
    FIPManagerRequest first;
    MakePreviewRequest(first, URL("a.k7r"), 160, 160);
    preview.Request(&first);
    EXPECT_EQ(first.m_Async.m_eState.load(), FAsync::kStateWorking);
    EXPECT_TRUE(preview.IsBusy());
    // A preview begins by asking the owner for the file's properties; until that request ends the
    // manager waits in this state and has decoded nothing.
    EXPECT_EQ(preview.GetState(), IPPreviewManager::kWaitProperties);
    ASSERT_NE(owner.Current(), nullptr);
    EXPECT_EQ(owner.Current()->m_eType, FIPManagerRequest::kRequestProperties);
    EXPECT_EQ(Ascii(owner.Current()->m_usURL), Ascii(URL("a.k7r")));

    FIPManagerRequest busy;
    MakePreviewRequest(busy, URL("b.k7r"), 160, 160);
    preview.Request(&busy);
    EXPECT_EQ(busy.m_Async.m_eState.load(), FAsync::kStateFailed);
    EXPECT_EQ(busy.m_Async.m_eError.load(), FAsync::kErrBusy);
    EXPECT_EQ(Text(busy.m_Async), IPPreviewManager::kBusyText);
    // Refusing the second request must leave the first one working, so the busy answer goes into
    // the second record alone.
    EXPECT_EQ(first.m_Async.m_eState.load(), FAsync::kStateWorking);

    // A failed properties request ends the preview with its status.
    FIPManagerRequest* props = owner.Current();
    // The text and the error code are filled in before Finish sets the final state, so that the
    // preview manager finds a complete status when it sees the request ended.
    props->m_Async.m_sErrorStr = URL("a.k7r");
    props->m_Async.m_eError.store(FAsync::kErrFileNotFound);
    owner.Finish(FAsync::kStateFailed);
    // One Idle is enough to notice the failed sub-request, copy its error code and text to the
    // caller's request and return to the idle state.
    preview.Idle();
    EXPECT_EQ(first.m_Async.m_eState.load(), FAsync::kStateFailed);
    EXPECT_EQ(first.m_Async.m_eError.load(), FAsync::kErrFileNotFound);
    EXPECT_EQ(Text(first.m_Async), Ascii(URL("a.k7r")));
    EXPECT_FALSE(preview.IsBusy());
    EXPECT_EQ(preview.GetState(), IPPreviewManager::kIdle);

    // Refusals of an idle manager, before anything is asked of the owner.
    struct Case
    {
        FIPManagerRequest::RequestType type;
        FIPManagerRequest::OutputFormat format;
        FAsync::ErrorCode error;
        const char* text;
    };
    const Case refusals[] = {
        {FIPManagerRequest::kRequestDevelop, FIPManagerRequest::kDisplay, FAsync::kErrRequestNotSupported,
         IPPreviewManager::kNotPreviewText},
        {FIPManagerRequest::kRequestPreview, FIPManagerRequest::kRGB24, FAsync::kErrInvalidParameters,
         IPPreviewManager::kOutputFormatText},
        {FIPManagerRequest::kRequestPreview, FIPManagerRequest::kRGB48, FAsync::kErrInvalidParameters,
         IPPreviewManager::kOutputFormatText},
    };
    // Taken after the first preview, whose properties request is already among those served. The
    // refusals below must not add to it.
    const std::size_t asked = owner.Served().size();
    for (const Case& c : refusals)
    {
        // A new record for each case, so that the state and text checked belong to this refusal
        // and not to the one before.
        FIPManagerRequest r;
        MakePreviewRequest(r, URL("b.k7r"), 160, 160);
        r.m_eType = c.type;
        r.m_eOutputFormat = c.format;
        preview.Request(&r);
        EXPECT_EQ(r.m_Async.m_eState.load(), FAsync::kStateFailed) << c.text;
        EXPECT_EQ(r.m_Async.m_eError.load(), c.error) << c.text;
        EXPECT_EQ(Text(r.m_Async), c.text);
        EXPECT_FALSE(preview.IsBusy());
    }
    EXPECT_EQ(owner.Served().size(), asked);
    // A null request has no record to report in, so the check is that the call returns; the
    // request that follows shows the manager is still usable.
    preview.Request(nullptr);

    // An owner that leaves the properties request without taking it.
    FIPManagerRequest second;
    MakePreviewRequest(second, URL("a.k7r"), 160, 160);
    preview.Request(&second);
    // The sub-request ends up idle, which is neither done, failed nor cancelled. The preview must
    // turn this into an internal error of its own instead of waiting on.
    owner.Finish(FAsync::kStateIdle);
    preview.Idle();
    EXPECT_EQ(second.m_Async.m_eState.load(), FAsync::kStateFailed);
    EXPECT_EQ(second.m_Async.m_eError.load(), FAsync::kErrInternalError);
    EXPECT_EQ(Text(second.m_Async), IPPreviewManager::kNotTakenText);
}

// Two kinds of failure reach the caller: a file that opens but offers no usable preview, and a
// file that is not there, whose text is its URL.
TEST_F(PreviewTest, FailuresOfTheFileEndTheRequest)
{
    struct Case
    {
        FUnicodeStr url;
        FAsync::ErrorCode error;
        // A std::string and not a pointer, because the text of the missing file is put together at
        // run time.
        std::string text;
    };
    const Case cases[] = {
        {MakeK7R("F-nopreview"), FAsync::kErrMissingPreview, IPPreviewManager::kNoPreviewText},
        {MakeK7R("F-rawonly"), FAsync::kErrMissingPreview, IPPreviewManager::kNoPreviewText},
        {URL("missing.k7r"), FAsync::kErrFileNotFound, Ascii(URL("missing.k7r"))},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(Ascii(c.url));
        FIPManagerRequest r;
        MakePreviewRequest(r, c.url, 160, 160);
        EXPECT_EQ(Run(r), FAsync::kStateFailed);
        EXPECT_EQ(r.m_Async.m_eError.load(), c.error);
        EXPECT_EQ(Text(r.m_Async), c.text);
        EXPECT_EQ(r.m_pResultImage, nullptr);
        EXPECT_FALSE(m_Preview->IsBusy());
    }
}

// Calls the static Weigh directly, so no file or manager is needed. Weigh is shown one image at a
// time and updates two running answers: the smallest image that is large enough, and the widest
// one in case none is.
TEST(IPPreviewManagerChoice, SmallestLargeEnoughElseWidest)
{
    // Images as the scan meets them: the highest index first.
    struct Case
    {
        const char* what;
        FRect crop;
        std::vector<Candidate> images;
        int32_t chosen;  // index, -1 for none
    };
    // The members are index, width, height, pixel type and kind, as the last case below shows by
    // spoiling them in turn.
    const Candidate p640{2, 640, 426, 7, 4};
    const Candidate p1600{3, 1600, 1066, 7, 4};
    const Candidate p160{2, 160, 120, 7, 4};
    const Candidate p320{3, 320, 240, 7, 4};
    // The crop counts by its size. For 600 x 400 both previews are large enough and 640 wins as
    // the smaller. For 2000 x 1700 neither 1700 against 1600 nor 2000 against 1066 holds, so the
    // widest is taken. Equality is enough: in the 160 x 160 box the 160 x 120 preview is chosen
    // because 160 reaches 160.
    const Case cases[] = {
        {"600 x 400 crop", {0, 0, 600, 400}, {p1600, p640}, 2},
        {"2000 x 1700 crop: the widest", {0, 0, 2000, 1700}, {p1600, p640}, 3},
        {"160 x 160 box", {0, 0, 160, 160}, {p320, p160}, 2},
        // Either comparison is enough: the crop's height against the width,
        // or its width against the height.
        {"tall crop, wide image", {0, 0, 1000, 500}, {{5, 600, 300, 7, 4}, {4, 2000, 1000, 7, 4}}, 5},
        {"narrow crop, tall image", {0, 0, 300, 900}, {{5, 600, 400, 7, 4}, {4, 2000, 1000, 7, 4}}, 5},
        {"neither", {0, 0, 700, 700}, {{5, 600, 400, 7, 4}, {4, 500, 600, 7, 4}}, 5},
        // Of equal widths the one met first (the higher index) stays.
        {"equal widths", {0, 0, 900, 900}, {{3, 640, 390, 7, 4}, {2, 640, 391, 7, 4}}, 3},
        {"a crop offset in the image", {100, 100, 260, 260}, {p320, p160}, 2},
        // Only images of kind 4 with a pixel type and two sides count.
        {"raw, dark and sideless images", {0, 0, 160, 160},
         {{0, 336, 256, 15, 1}, {1, 336, 256, 15, 2}, {4, 0, 120, 7, 4}, {5, 160, 0, 7, 4}, {6, 160, 120, 0, 4}},
         -1},
    };
    for (const Case& c : cases)
    {
        // Both start with a negative index, which means nothing found yet. They must be new for
        // each case, as Weigh compares every image with what they already hold.
        Candidate best, fallback;
        for (const Candidate& image : c.images)
            IPPreviewManager::Weigh(image, c.crop, best, fallback);
        // The fallback is used only when no image was large enough. When no image counted at all,
        // it still has its starting index of -1, which the last case expects.
        const Candidate& chosen = best.m_iIndex >= 0 ? best : fallback;
        EXPECT_EQ(chosen.m_iIndex, c.chosen) << c.what;
    }
}

// Follows one request through three steps: the preview chosen, the size it is fitted to, and the
// pixels scaled from it.
TEST_F(PreviewTest, ThePreviewChosenForACropIsDecodedAndFitted)
{
    const K7RRecipe recipe = K7RRecipe::ByName("F-previews");
    const FUnicodeStr url = MakeK7R("F-previews");
    struct Case
    {
        // The box asked for, the image index expected and the fitted size. The width decides in
        // both cases and fractions are dropped: 600 * 426 / 640 is 399.4, so 399 rows, and 2000 *
        // 1066 / 1600 is 1332.5, so 1332. The second case shows that a preview is also enlarged to
        // fill the box.
        FSize output;
        int index;
        FSize result;
    };
    // Images: raw 0, dark 1, 640 x 426 at 2, 1600 x 1066 at 3.
    const Case cases[] = {
        {{600, 400}, 2, {600, 399}},
        {{2000, 1700}, 3, {2000, 1332}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.output.m_h);
        FIPManagerRequest r;
        MakePreviewRequest(r, url, c.output.m_h, c.output.m_v);
        ASSERT_EQ(Run(r), FAsync::kStateDone) << Text(r.m_Async);
        EXPECT_EQ(m_Preview->GetChoice().m_iIndex, c.index);
        EXPECT_EQ(r.m_OutputSize, c.result);
        EXPECT_EQ(r.m_CropRect, (FRect{0, 0, c.result.m_h, c.result.m_v}));
        // The recipe lists previews only, while the file's indices count the raw and dark images
        // first, hence the 2 taken off.
        const K7RRecipe::Size stored = recipe.previews[std::size_t(c.index - 2)];
        const Picture preview = DecodedPicture(url, uint32_t(c.index));
        // The decoded preview is first checked against the scene itself, so that the next
        // comparison tests the scaling and not the decoder. Neither preview is softened: even 640
        // x 426 is 272640 pixels, beyond the sizes that are.
        EXPECT_EQ(Mismatches(preview, ScenePreview(recipe, stored.columns, stored.rows)), 0u);
        EXPECT_EQ(Mismatches(ResultPicture(r), Blitted(preview, FRect{0, 0, preview.cols, preview.rows},
                                                       c.result.m_h, c.result.m_v)),
                  0u);
    }
}

// The box is first shrunk to the shape of the preview, here 800 x 800 to 800 x 600, and the crop
// is then judged against that target. A crop may reach beyond its right or bottom edge, but has to
// begin inside.
TEST_F(PreviewTest, TheTargetFitsThePreviewAndTheCropMustStartInsideIt)
{
    K7RRecipe recipe = K7RRecipe::ByName("F-basic");
    recipe.previews = {{1600, 1200}};
    const FUnicodeStr url = MakeK7R(recipe, "big.k7r");

    FIPManagerRequest r;
    MakePreviewRequest(r, url, 800, 800);
    ASSERT_EQ(Run(r), FAsync::kStateDone) << Text(r.m_Async);
    EXPECT_EQ(r.m_OutputSize, (FSize{800, 600}));
    EXPECT_EQ(r.m_CropRect, (FRect{0, 0, 800, 600}));
    EXPECT_EQ(r.m_pResultImage->GetPixmapPtr()->GetCols(), 800);
    EXPECT_EQ(r.m_pResultImage->GetPixmapPtr()->GetRows(), 600);

    struct Case
    {
        FSize output;
        FRect crop;
    };
    // Each case breaks one rule and all of them get the same error and text. In the last one the
    // fit gives 1 * 1200 / 1600, which is 0.75 of a row and so none.
    const Case failures[] = {
        {{800, 800}, {800, 0, 900, 100}},   // starts right of the 800 x 600 target
        {{800, 800}, {0, 600, 100, 700}},   // starts below it
        {{800, 800}, {-1, 0, 100, 100}},
        {{800, 800}, {0, -1, 100, 100}},
        {{800, 800}, {100, 0, 100, 100}},   // empty
        {{800, 800}, {0, 100, 100, 50}},    // inverted
        {{0, 800}, {0, 0, 0, 800}},         // an output side of 0
        {{800, 0}, {0, 0, 800, 0}},
        {{1, 800}, {0, 0, 1, 800}},         // fitted to 1 x 0
    };
    for (const Case& c : failures)
    {
        SCOPED_TRACE(testing::Message() << c.output.m_h << "x" << c.output.m_v << " (" << c.crop.left << ", "
                                        << c.crop.top << ", " << c.crop.right << ", " << c.crop.bottom << ")");
        MakePreviewRequest(r, url, c.output.m_h, c.output.m_v);
        // Replaces the crop after the record has been filled in, so that it may disagree with the
        // box.
        r.m_CropRect = c.crop;
        EXPECT_EQ(Run(r), FAsync::kStateFailed);
        EXPECT_EQ(r.m_Async.m_eError.load(), FAsync::kErrInvalidParameters);
        EXPECT_EQ(Text(r.m_Async), IPPreviewManager::kCropText);
        // The record held an image from the successful request above, so this also shows that a
        // refusal leaves no earlier result behind.
        EXPECT_EQ(r.m_pResultImage, nullptr);
    }
}

// The crop is given in pixels of the fitted target and has to be scaled back to the preview before
// pixels are taken. The result keeps the size of the crop.
TEST_F(PreviewTest, ACropIsTakenFromTheMatchingPartOfThePreview)
{
    // A 320 x 240 preview fitted to 160 x 120: the crop's edges double in
    // the preview. Right and bottom edges beyond the target are pulled back.
    K7RRecipe recipe = K7RRecipe::ByName("F-basic");
    recipe.previews = {{320, 240}};
    const FUnicodeStr url = MakeK7R(recipe, "p.k7r");
    // Softened as a whole before the crop is cut out, so that pixels at the crop's edge are mixed
    // with neighbours lying outside it.
    const Picture preview = Softened(DecodedPicture(url, 2));
    struct Case
    {
        FRect crop;
        FRect source;
    };
    // In the second case right 400 is pulled back to 160 and bottom 300 to 120, then all edges
    // double to {200, 140, 320, 240}. The third asks for the last pixel alone, which is made from
    // the last 2 x 2 pixels of the preview.
    const Case cases[] = {
        {{40, 30, 120, 90}, {80, 60, 240, 180}},
        {{100, 70, 400, 300}, {200, 140, 320, 240}},
        {{159, 119, 160, 120}, {318, 238, 320, 240}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.crop.left);
        FIPManagerRequest r;
        MakePreviewRequest(r, url, 320, 240);
        r.m_OutputSize = FSize{160, 120};
        r.m_CropRect = c.crop;
        ASSERT_EQ(Run(r), FAsync::kStateDone) << Text(r.m_Async);
        EXPECT_EQ(m_Preview->GetChoice().m_iWidth, 320);
        EXPECT_EQ(r.m_OutputSize, (FSize{160, 120}));
        // The same pulling back that the manager reports in m_CropRect: only the right and bottom
        // edges move.
        const FRect crop{c.crop.left, c.crop.top, std::min(c.crop.right, 160), std::min(c.crop.bottom, 120)};
        EXPECT_EQ(r.m_CropRect, crop);
        const int cols = crop.right - crop.left, rows = crop.bottom - crop.top;
        EXPECT_EQ(Mismatches(ResultPicture(r), Blitted(preview, c.source, cols, rows)), 0u);
    }
}

TEST_F(PreviewTest, OnlySmallRawFilePreviewsAreChromaSoftened)
{
    // 640 x 390 is 249600 pixels, 640 x 391 is 250240.
    struct Case
    {
        FUnicodeStr url;
        FSize size;
        bool softened;
    };
    // The first two sizes differ by one row and lie on either side of the limit. The JPEG has only
    // 76800 pixels, far below it, and stays unsoftened because it is no raw file.
    const Case cases[] = {
        {MakeK7R("F-preview390"), {640, 390}, true},
        {MakeK7R("F-preview391"), {640, 391}, false},
        {MakeK7R(K7RRecipe::ByName("F-jpeg"), "F-jpeg.jpg"), {320, 240}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(Ascii(c.url));
        FIPManagerRequest r;
        // Asks for exactly the size of the preview, so nothing is scaled and the result can be
        // compared with the decoded pixels.
        MakePreviewRequest(r, c.url, c.size.m_h, c.size.m_v);
        ASSERT_EQ(Run(r), FAsync::kStateDone) << Text(r.m_Async);
        EXPECT_EQ(r.m_OutputSize, c.size);
        const Picture decoded = DecodedPicture(c.url, uint32_t(m_Preview->GetChoice().m_iIndex));
        const Picture softened = Softened(decoded);
        // If softening left the picture as it was, the comparison below would pass whichever way
        // the manager decided.
        ASSERT_GT(Mismatches(decoded, softened), 0u) << "the softening changes this picture";
        EXPECT_EQ(Mismatches(ResultPicture(r), c.softened ? softened : decoded), 0u);
    }
}

// The road of the slide show, the information panel and the saving window's
// picture: a JPEG or TIFF portrait stored on its side comes back upright.
TEST_F(PreviewTest, JpegAndTiffPortraitsStoredTurnedComeBackUpright)
{
    // 64 x 32 stored, upright 32 x 64 with the red half on top.
    const auto [jpeg, tiff] = MakeTurnedPortraits("portrait", 64, 32);
    for (const FUnicodeStr& url : {jpeg, tiff})
    {
        SCOPED_TRACE(Ascii(url));
        FIPManagerRequest r;
        MakePreviewRequest(r, url, 160, 160);
        ASSERT_EQ(Run(r), FAsync::kStateDone) << Text(r.m_Async);
        // The upright 32 x 64 is enlarged to the height of the box: 160 rows and 160 * 32 / 64 =
        // 80 columns.
        EXPECT_EQ(r.m_OutputSize, (FSize{80, 160}));
        Picture picture = ResultPicture(r);
        ASSERT_EQ(picture.cols, 80);
        ASSERT_EQ(picture.rows, 160);
        // Display pixels are bytes alpha, red, green, blue.
        EXPECT_GT(picture.At(40, 20)[1], 150) << "red on top";
        // Row 20 lies in the upper half of the 160 rows and row 140 in the lower. Limits are used
        // instead of exact values, since JPEG does not keep colours exactly.
        EXPECT_LT(picture.At(40, 20)[3], 100);
        EXPECT_GT(picture.At(40, 140)[3], 150) << "blue below";
    }
}

TEST_F(PreviewTest, PreviewsComeBackTurnedToTheDisplayedOrientation)
{
    for (uint32_t rotation : {90u, 180u, 270u, 450u})
    {
        SCOPED_TRACE(rotation);
        K7RRecipe recipe = K7RRecipe::ByName("F-rot90");
        recipe.rotation = rotation;
        const FUnicodeStr url = MakeK7R(recipe, "r" + std::to_string(rotation) + ".k7r");
        // 450 degrees is a full turn and 90 more, and must give the same picture as 90.
        const int turn = int(rotation % 360);
        const bool quarter = turn != 180;
        // Softened in the stored orientation and turned afterwards, the order in which the result
        // is expected to be made.
        const Picture upright = Turned(Softened(ScenePreview(recipe, 160, 120)), turn);

        // The whole preview in a 160 x 160 box.
        FIPManagerRequest r;
        MakePreviewRequest(r, url, 160, 160);
        ASSERT_EQ(Run(r), FAsync::kStateDone) << Text(r.m_Async);
        EXPECT_EQ(m_Preview->GetChoice().m_iWidth, 160);
        const FSize size = quarter ? FSize{120, 160} : FSize{160, 120};
        EXPECT_EQ(r.m_OutputSize, size);
        EXPECT_EQ(r.m_CropRect, (FRect{0, 0, size.m_h, size.m_v}));
        EXPECT_EQ(Mismatches(ResultPicture(r), upright), 0u);

        // A crop of the upright picture: its top-left 60 x 80 (or 80 x 60).
        const FRect crop = quarter ? FRect{0, 0, 60, 80} : FRect{0, 0, 80, 60};
        // The box is already the upright size, so the scale stays 1. For 90 degrees the crop {0,
        // 0, 60, 80} of the 120 x 160 picture comes from {0, 60, 80, 120} of the stored 160 x 120
        // preview.
        MakePreviewRequest(r, url, size.m_h, size.m_v);
        r.m_CropRect = crop;
        ASSERT_EQ(Run(r), FAsync::kStateDone) << Text(r.m_Async);
        EXPECT_EQ(r.m_OutputSize, size);
        EXPECT_EQ(r.m_CropRect, crop);
        // The crop starts at 0, 0, so its right and bottom edges are also its width and height.
        EXPECT_EQ(Mismatches(ResultPicture(r), Blitted(upright, crop, crop.right, crop.bottom)), 0u);
    }
}

// A quarter turn maps {l, t, r, b} in w x h to {h - b, l, h - t, r} in h x w. With {0, 0, 10, 20}
// in 100 x 50 that gives {30, 0, 50, 10} in 50 x 100.
TEST(IPPreviewManagerTurn, RightAnglesTurnEdgesExactly)
{
    struct Case
    {
        int degrees;
        FRect rect;
        FSize size;
        FRect turned;
        FSize turnedSize;
    };
    const Case cases[] = {
        {0, {0, 0, 10, 20}, {100, 50}, {0, 0, 10, 20}, {100, 50}},
        {90, {0, 0, 10, 20}, {100, 50}, {30, 0, 50, 10}, {50, 100}},
        {90, {0, 0, 100, 50}, {100, 50}, {0, 0, 50, 100}, {50, 100}},
        {180, {0, 0, 10, 20}, {100, 50}, {90, 30, 100, 50}, {100, 50}},
        {270, {0, 0, 10, 20}, {100, 50}, {0, 90, 20, 100}, {50, 100}},
        {-90, {0, 0, 10, 20}, {100, 50}, {0, 90, 20, 100}, {50, 100}},
        {450, {0, 0, 100, 50}, {100, 50}, {0, 0, 50, 100}, {50, 100}},
        // Edges far outside stay in the int range.
        {90, {0, INT_MIN, 10, 20}, {100, 50}, {30, 0, INT_MAX, 10}, {50, 100}},
    };
    for (const Case& c : cases)
    {
        FRect rect = c.rect;
        FSize size = c.size;
        IPPreviewManager::TurnRectSize(rect, size, c.degrees);
        EXPECT_EQ(rect, c.turned) << c.degrees;
        EXPECT_EQ(size, c.turnedSize) << c.degrees;
        // And back.
        IPPreviewManager::TurnRectSize(rect, size, -c.degrees);
        // A top of INT_MIN would turn into a right edge of 50 - INT_MIN, which does not fit an int
        // and is held at INT_MAX. Turning back then gives 50 - INT_MAX, so the rectangle cannot be
        // recovered, while the size still can.
        if (c.rect.top != INT_MIN)
        {
            EXPECT_EQ(rect, c.rect) << c.degrees;
        }
        EXPECT_EQ(size, c.size) << c.degrees;
    }
}
}  // namespace
