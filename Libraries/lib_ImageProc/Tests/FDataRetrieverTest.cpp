// The data retriever: loaders by extension, info questions, decoded images
// and calibration blocks in the cache, cancel, a full cache, malformed files.
#include "LoaderTestSupport.h"

#include "FDataRetriever.h"
#include "FICache.h"
#include "FIDataObject.h"
#include "FJPEGImageReader.h"
#include "GatedStorage.h"
#include "K7RCalibration.h"
#include "K7RScene.h"
#include "Support/K7RFixtureBuilder.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace lvtest
{
namespace
{
// Drives the data retriever through requests built by the helpers below and checks the state,
// error code, text and result fields written back into each request. Questions about a file mostly
// end inside Request, while loads run on a loader's worker and end only as the caller goes on
// calling Idle. Loaded images and calibration blocks become entries of one cache shared by the
// whole process, so tests compare load counts with a starting value and look up labels by their
// own URL. A data request that succeeds holds a reference to its entry, which the test gives back
// with Release.
class DataRetrieverTest : public LoaderTest
{
protected:
    // GoogleTest builds a new fixture for each test, so no test inherits a request in progress
    // from another. DestroyingWaitsForTheLoadInFlight resets this pointer itself to watch the
    // destruction.
    RetrieverPtr m_Retriever{FIDataRetriever::Create()};

    // The param field serves both ways: it carries the image index in for kInfoImage, and the
    // count or size comes back in it. Property questions also need m_pPropList, which the caller
    // sets afterwards.
    static FDataRequest Info(const FUnicodeStr& url, uint32_t question, uint32_t param = 0)
    {
        FDataRequest r;
        r.m_usURL = url;
        r.m_eKind = FDataRequest::kInfo;
        r.m_uiSubKind = question;
        r.m_uiParam = param;
        return r;
    }

    // The item goes into the same m_uiSubKind field as an info question, so its value means
    // something only together with m_eKind. The index selects the image; calibration requests
    // leave it at 0.
    static FDataRequest Data(const FUnicodeStr& url, uint32_t item, uint32_t index = 0)
    {
        FDataRequest r;
        r.m_usURL = url;
        r.m_eKind = FDataRequest::kData;
        r.m_uiSubKind = item;
        r.m_uiParam = index;
        return r;
    }

    // The cache labels that begin with the URL.
    static std::vector<std::string> LabelsOf(const FUnicodeStr& url)
    {
        std::vector<std::string> labels;
        const std::string prefix = Ascii(url);
        // Searching backwards from position 0 can match only at position 0, so this is a test for
        // a prefix. A URL that is itself the start of a longer one, such as p.tif and p.tiff,
        // would collect the labels of both.
        for (const FUnicodeStr& label : FICache::Create()->GetCacheLabelList().m_Vector)
            if (Ascii(label).rfind(prefix, 0) == 0)
                labels.push_back(Ascii(label));
        return labels;
    }

    // Gives back the reference the request holds on its cache entry. Clearing the pointer makes a
    // second call harmless, and a request that failed, with no object, may be passed too.
    static void Release(FDataRequest& r)
    {
        if (r.m_pDataObject != nullptr)
            r.m_pDataObject->RemoveRef();
        r.m_pDataObject = nullptr;
    }
};

// Restores the cache limit of the process when it goes out of scope.
struct RetrieverCacheLimit
{
    // The limit belongs to the cache of the process, not to one retriever, so it must be undone
    // before other tests load images.
    explicit RetrieverCacheLimit(unsigned size) { FICache::Create()->SetCacheMaxSize(size); }
    // Sets the initial size, not the one found at construction, so nested limits would not unwind
    // step by step.
    ~RetrieverCacheLimit() { FICache::Create()->SetCacheMaxSize(FICache::kInitialMaxSize); }
};
}  // namespace

TEST_F(DataRetrieverTest, LoadersByExtension)
{
    // FindLoader is called on the concrete class here; the requests further down go through the
    // interface held by the fixture.
    FDataRetriever retriever;
    const FUnicodeStr base("disk:///photos/x");
    auto find = [&](const char* extension) {
        FUnicodeStr url = base;
        url += extension;
        return retriever.FindLoader(url);
    };
    // One loader serves several raw extensions, so the pointer is kept to compare identity. The
    // mixed spellings also show that letter case does not matter.
    FILoader* raw = find(".K7R");
    EXPECT_NE(raw, nullptr);
    EXPECT_EQ(find(".bzk"), raw);
    EXPECT_EQ(find(".XxX"), raw);
    EXPECT_NE(find(".Jpg"), nullptr);
    EXPECT_NE(find(".jpeg"), find(".jpg"));
    EXPECT_NE(find(".tif"), nullptr);
    EXPECT_NE(find(".tiff"), find(".tif"));  // two loaders, two workers
    EXPECT_EQ(find(".TIF"), find(".tif"));
    EXPECT_EQ(find(".png"), nullptr);
    // Three characters cannot hold the four of ".k7r", so the comparison with the end of the URL
    // must not start before its beginning.
    EXPECT_EQ(retriever.FindLoader(FUnicodeStr("k7r")), nullptr);  // shorter than the extension
    EXPECT_EQ(retriever.FindLoader(FUnicodeStr("")), nullptr);

    struct Case
    {
        FDataRequest::Kind kind;
        const char* text;
    } cases[] = {{FDataRequest::kInfo, "File type not supported."},
                 {FDataRequest::kData, "File type not supported."},
                 {FDataRequest::kModify, "FDataRetriever::priHandleModifyRequest: File type not supported."}};
    for (const Case& c : cases)
    {
        FDataRequest r = Info(URL("x.png"), 0);
        // Info sets kInfo, so the kind of the case has to be written over it. The modify case
        // expects its own text, which names the handler that refused it.
        r.m_eKind = c.kind;
        m_Retriever->Request(&r);
        // No Idle call comes before this check: an unsupported type is refused inside Request
        // itself. The extension alone decides it, as no x.png is created here.
        EXPECT_EQ(r.m_Async.m_eState.load(), FAsync::kStateFailed);
        EXPECT_EQ(r.m_Async.m_eError.load(), FAsync::kErrRequestNotSupported);
        EXPECT_EQ(Ascii(r.m_Async.m_sErrorStr), c.text);
    }
}

TEST_F(DataRetrieverTest, UnknownQuestionsAreRefused)
{
    const FUnicodeStr url = MakeK7R("F-basic");
    struct Case
    {
        // Plain integers let the table hold a kind that is none of the three used in these tests;
        // the cast below puts it into the request.
        uint32_t kind, subKind;
        const char* text;
    } cases[] = {{3, 0, "FDataRetriever:Request unknown request"},
                 {FDataRequest::kInfo, 6, "FDataRetriever:HandleInfoRequest unknown info request"},
                 {FDataRequest::kData, 3, "FDataRetriever:HandleDataRequest unknown data request"}};
    for (const Case& c : cases)
    {
        FDataRequest r = Info(url, c.subKind);
        r.m_eKind = static_cast<FDataRequest::Kind>(c.kind);
        // The file is a good one with a supported extension, so the refusal can come only from the
        // kind or the sub-kind. Each must also leave the retriever unoccupied, or the next case
        // would report kErrBusy.
        m_Retriever->Request(&r);
        EXPECT_EQ(r.m_Async.m_eState.load(), FAsync::kStateFailed);
        EXPECT_EQ(r.m_Async.m_eError.load(), FAsync::kErrInvalidParameters);
        EXPECT_EQ(Ascii(r.m_Async.m_sErrorStr), c.text);
    }
    // The retriever is free again.
    FDataRequest count = Info(url, FDataRequest::kInfoImageCount);
    EXPECT_EQ(RunToEnd(*m_Retriever, count), FAsync::kStateDone);
}

TEST_F(DataRetrieverTest, InfoQuestionsAnswerFromTheFile)
{
    const FUnicodeStr url = MakeK7R("F-plaincal");
    FDataRequest count = Info(url, FDataRequest::kInfoImageCount);
    m_Retriever->Request(&count);
    EXPECT_EQ(count.m_Async.m_eState.load(), FAsync::kStateDone);
    // The answer replaces the 0 that Info put into the same field.
    EXPECT_EQ(count.m_uiParam, 4u);

    // Index 3 is the last of the four images counted above. Columns, rows and image type come back
    // in the first three result fields.
    FDataRequest image = Info(url, FDataRequest::kInfoImage, 3);
    m_Retriever->Request(&image);
    EXPECT_EQ(image.m_Async.m_eState.load(), FAsync::kStateDone);
    EXPECT_EQ(image.m_uiResult0, 320u);
    EXPECT_EQ(image.m_uiResult1, 240u);
    EXPECT_EQ(image.m_uiResult2, FLoadRequest::kImagePreview);
    EXPECT_EQ(image.m_uiResult3, 7u);

    FDataRequest plain = Info(url, FDataRequest::kInfoPlainCalibrationSize);
    // Calibration sizes are awaited with RunToEnd, so the check holds whether the answer comes
    // inside Request or later through Idle.
    EXPECT_EQ(RunToEnd(*m_Retriever, plain), FAsync::kStateDone);
    EXPECT_EQ(plain.m_uiParam, K7RRecipe::ByName("F-plaincal").CalibrationBytes().size());
    EXPECT_EQ(plain.m_uiResult0, 1u);
    // 77 is a marker. The request ends as done and the marker is still there, which shows that
    // this question leaves the field alone; a 0 could not be told from a size of zero.
    FDataRequest coded = Info(url, FDataRequest::kInfoCodedCalibrationSize, 77);
    EXPECT_EQ(RunToEnd(*m_Retriever, coded), FAsync::kStateDone);
    EXPECT_EQ(coded.m_uiParam, 77u);  // nothing copied back

    // The list belongs to the test and the retriever fills it through the pointer, so it has to
    // outlive the request.
    FPropList props(nullptr, "ImageProps");
    FDataRequest properties = Info(url, FDataRequest::kInfoProperties);
    properties.m_pPropList = &props;
    m_Retriever->Request(&properties);
    EXPECT_EQ(properties.m_Async.m_eState.load(), FAsync::kStateDone);
    EXPECT_EQ(Prop(props, "LENSFRANGE"), "17 to 70");

    FPropList id(nullptr, "id");
    FDataRequest unique = Info(url, FDataRequest::kInfoUniqueID);
    unique.m_pPropList = &id;
    m_Retriever->Request(&unique);
    // The short question must give the same ID as the full property list, under both of its names.
    // The cache labels are built from this ID, as ImagesAreDecodedOnceIntoTheCache shows.
    EXPECT_EQ(Prop(id, "UNIQUEID"), Prop(props, "UNIQUEID"));
    EXPECT_EQ(Prop(id, "rpUniqueID"), Prop(id, "UNIQUEID"));

    // No file is put at this URL. The extension is supported, so the request gets past the choice
    // of a loader and fails on the file.
    FDataRequest missing = Info(URL("gone.k7r"), FDataRequest::kInfoImageCount);
    m_Retriever->Request(&missing);
    EXPECT_EQ(missing.m_Async.m_eError.load(), FAsync::kErrFileNotFound);
}

TEST_F(DataRetrieverTest, ImagesAreDecodedOnceIntoTheCache)
{
    const K7RRecipe recipe = K7RRecipe::ByName("F-basic");
    // The scene computes the samples the fixture was made from, which gives expected values that
    // do not depend on the decoder.
    const K7RScene scene(recipe);
    const FUnicodeStr url = MakeK7R(recipe, "f.k7r");
    // The counter is static and keeps growing over all tests in the process, so only differences
    // from this value mean anything.
    const unsigned loads = FDataRetriever::sm_uiLoadsStarted.load();

    FDataRequest first = Data(url, FDataRequest::kDataImage, 0);
    EXPECT_EQ(RunToEnd(*m_Retriever, first), FAsync::kStateDone) << Ascii(first.m_Async.m_sErrorStr);
    ASSERT_NE(first.m_pDataObject, nullptr);
    FIDataObject* object = first.m_pDataObject;
    EXPECT_EQ(object->GetType(), FIDataObject::kImage);
    EXPECT_EQ(object->GetImageType(), FLoadRequest::kImageRaw);
    // An image entry has no calibration part: size 0 and a null buffer. CalibrationBlocks checks
    // the reverse for a calibration entry.
    EXPECT_EQ(object->GetCamfileSize(), 0u);
    EXPECT_EQ(object->GetCamfileBuffer(), nullptr);
    FPixmap* pixmap = object->GetImagePixmapPtr();
    ASSERT_NE(pixmap, nullptr);
    EXPECT_EQ(pixmap->GetPixelType(), 15);
    EXPECT_EQ(pixmap->GetCols(), 336);
    EXPECT_EQ(pixmap->GetRows(), 256);
    // Differences are counted and checked once, since a check per pixel could print up to 336 x
    // 256 = 86016 failures.
    size_t mismatches = 0;
    for (int y = 0; y < 256; ++y)
    {
        // Rows are found by the pixmap's own row size, which may be larger than 336 pixels of 6
        // bytes.
        const auto* row = reinterpret_cast<const FPixelClass48RGB*>(pixmap->GetBuffer() + y * pixmap->GetRowBytes());
        for (int x = 0; x < 336; ++x)
            mismatches += row[x].R != scene.Raw(x, y, 0) || row[x].B != scene.Raw(x, y, 2);
    }
    EXPECT_EQ(mismatches, 0u);

    // The same image again: done inside Request, on the same entry.
    FDataRequest again = Data(url, FDataRequest::kDataImage, 0);
    m_Retriever->Request(&again);
    EXPECT_EQ(again.m_Async.m_eState.load(), FAsync::kStateDone);
    ASSERT_NE(again.m_pDataObject, nullptr);
    // The first request still holds its reference, so the pixmap cannot have been freed and
    // another one placed at the same address. Equal pointers therefore mean the same entry.
    EXPECT_EQ(again.m_pDataObject->GetImagePixmapPtr(), pixmap);
    // Two requests, one load: the second was served from the cache.
    EXPECT_EQ(FDataRetriever::sm_uiLoadsStarted.load(), loads + 1);

    // Image 1 gets a label that differs only in the index.
    FDataRequest dark = Data(url, FDataRequest::kDataImage, 1);
    EXPECT_EQ(RunToEnd(*m_Retriever, dark), FAsync::kStateDone);
    EXPECT_EQ(dark.m_pDataObject->GetImageType(), FLoadRequest::kImageDark);
    FPropList id(nullptr, "id");
    FDataRequest unique = Info(url, FDataRequest::kInfoUniqueID);
    unique.m_pPropList = &id;
    m_Retriever->Request(&unique);
    // A label is the URL, the file's unique ID, the word FileImage and the index, joined by
    // hyphens. With the ID in it, different content under the same URL gets another label.
    const std::string stem = Ascii(url) + "-" + Prop(id, "UNIQUEID") + "-FileImage-";
    EXPECT_EQ(LabelsOf(url), (std::vector<std::string>{stem + "0", stem + "1"}));
    // The first two requests share one entry but each took its own reference, so all three have to
    // be released.
    for (FDataRequest* r : {&first, &again, &dark})
        Release(*r);
}

TEST_F(DataRetrieverTest, ASecondRequestWhileOneIsServedIsBusy)
{
    ReadGateOpener opener;
    const FUnicodeStr url = GatedURL(MakeK7R("F-basic"));
    // The gate closes before the request is made; otherwise the read could be over before the test
    // looks.
    ReadGate::Close();
    FDataRequest first = Data(url, FDataRequest::kDataImage, 0);
    m_Retriever->Request(&first);
    // Once a read is held, the load is certainly under way, and the working state below does not
    // depend on timing.
    ASSERT_TRUE(ReadGate::WaitForHeldRead());
    EXPECT_EQ(first.m_Async.m_eState.load(), FAsync::kStateWorking);
    // An image count normally ends inside Request without a load, yet it is refused too: the
    // retriever serves one request at a time, whatever the kind.
    FDataRequest second = Info(url, FDataRequest::kInfoImageCount);
    m_Retriever->Request(&second);
    EXPECT_EQ(second.m_Async.m_eState.load(), FAsync::kStateFailed);
    EXPECT_EQ(second.m_Async.m_eError.load(), FAsync::kErrBusy);
    EXPECT_EQ(Ascii(second.m_Async.m_sErrorStr), "FDataRetriever");
    ReadGate::Open();
    // The caller has to keep calling Idle, as the end of the load reaches the request from there.
    while (first.m_Async.m_eState.load() == FAsync::kStateWorking)
        m_Retriever->Idle();
    EXPECT_EQ(first.m_Async.m_eState.load(), FAsync::kStateDone);
    Release(first);
}

TEST_F(DataRetrieverTest, ACancelledDecodeIsDecodedAgainLater)
{
    ReadGateOpener opener;
    const FUnicodeStr url = GatedURL(MakeK7R(K7RRecipe::ByName("F-bench-1024x768"), "bench.k7r"));
    const unsigned loads = FDataRetriever::sm_uiLoadsStarted.load();
    ReadGate::Close();
    FDataRequest cancelled = Data(url, FDataRequest::kDataImage, 0);
    m_Retriever->Request(&cancelled);
    ASSERT_TRUE(ReadGate::WaitForHeldRead());
    // The caller cancels and goes on calling Idle, which carries the flag
    // to the load.
    cancelled.m_Async.m_bCancel = true;
    // This call comes while the gate is still closed, so the load has the flag before its read
    // goes on. Opening the gate first would let the decode race the cancel.
    m_Retriever->Idle();
    ReadGate::Open();
    while (cancelled.m_Async.m_eState.load() == FAsync::kStateWorking)
        m_Retriever->Idle();
    EXPECT_EQ(cancelled.m_Async.m_eState.load(), FAsync::kStateCancelled);
    EXPECT_EQ(cancelled.m_pDataObject, nullptr);
    EXPECT_EQ(LabelsOf(url).size(), 1u);  // the entry stays, cancelled

    // The label is already in the cache, but a cancelled entry holds no usable image and must not
    // count as a hit.
    FDataRequest later = Data(url, FDataRequest::kDataImage, 0);
    EXPECT_EQ(RunToEnd(*m_Retriever, later), FAsync::kStateDone);
    // One load for the cancelled request and one for this one.
    EXPECT_EQ(FDataRetriever::sm_uiLoadsStarted.load(), loads + 2);
    ASSERT_NE(later.m_pDataObject, nullptr);
    EXPECT_EQ(later.m_pDataObject->GetImagePixmapPtr()->GetCols(), 1024);
    Release(later);
}

TEST_F(DataRetrieverTest, AFullCacheRefusesTheEntry)
{
    const FUnicodeStr url = MakeK7R("F-basic");
    // The limit is 65536 bytes. The raw image of this fixture has 336 x 256 pixels of 6 bytes, or
    // 516096 bytes, and cannot fit.
    RetrieverCacheLimit limit(64 * 1024);
    FDataRequest image = Data(url, FDataRequest::kDataImage, 0);
    EXPECT_EQ(RunToEnd(*m_Retriever, image), FAsync::kStateFailed);
    EXPECT_EQ(image.m_Async.m_eError.load(), FAsync::kErrOutOfMemory);
    EXPECT_EQ(image.m_pDataObject, nullptr);
    // The refused image must leave no empty entry behind, which a later request for the same label
    // would find.
    EXPECT_TRUE(LabelsOf(url).empty());
    // A small preview still fits.
    FDataRequest preview = Data(url, FDataRequest::kDataImage, 2);
    EXPECT_EQ(RunToEnd(*m_Retriever, preview), FAsync::kStateDone);
    Release(preview);
}

TEST_F(DataRetrieverTest, CalibrationBlocks)
{
    // These are static so that the normaliser below can reach them without a capture.
    static std::atomic<int> normalised{0};
    static std::thread::id normaliserThread;
    // Static values survive when the test is repeated in one process, so the count starts again
    // here.
    normalised = 0;
    static uint32_t expectedSize = 0;
    K7RRecipe recipe = K7RRecipe::ByName("F-basic");
    recipe.calibrationPayload = {};  // opaque bytes, which the normaliser below accepts
    expectedSize = static_cast<uint32_t>(recipe.CalibrationBytes().size());
    const FCalibrationNormaliser previous = FIDataRetriever::GetCalibrationNormaliser();
    // Accepts the block only at its full size and changes no byte, so the cached data can be
    // compared directly with the recipe's. The thread ID is a plain variable; the test reads it
    // after the request has ended.
    FIDataRetriever::SetCalibrationNormaliser([](void* data, uint32_t size) {
        normalised.fetch_add(1);
        normaliserThread = std::this_thread::get_id();
        return data != nullptr && size == expectedSize;
    });
    // Puts the earlier normaliser back on every way out, including the early return of a failed
    // ASSERT. Without it, later tests would go on using the expected size of this one.
    struct Reset
    {
        FCalibrationNormaliser previous;
        ~Reset() { FIDataRetriever::SetCalibrationNormaliser(previous); }
    } reset{previous};

    const FUnicodeStr url = MakeK7R(recipe, "c.k7r");
    FDataRequest coded = Data(url, FDataRequest::kDataCodedCalibration);
    EXPECT_EQ(RunToEnd(*m_Retriever, coded), FAsync::kStateDone);
    ASSERT_NE(coded.m_pDataObject, nullptr);
    FIDataObject* block = coded.m_pDataObject;
    EXPECT_EQ(block->GetType(), FIDataObject::kCamfile);
    EXPECT_EQ(block->GetCamfileType(), 2u);
    // An ASSERT, because the memcmp below reads this many bytes from the entry.
    ASSERT_EQ(block->GetCamfileSize(), expectedSize);
    EXPECT_EQ(block->GetImagePixmapPtr(), nullptr);
    const std::vector<uint8_t> payload = recipe.CalibrationBytes();
    EXPECT_EQ(std::memcmp(block->GetCamfileBuffer(), payload.data(), payload.size()), 0);
    EXPECT_EQ(normalised.load(), 1);
    EXPECT_NE(normaliserThread, std::this_thread::get_id());  // on the loader's worker
    Release(coded);

    // The recipe supplies only the coded block here, so asking for the plain one reports missing
    // data, not a read error.
    FDataRequest plain = Data(url, FDataRequest::kDataPlainCalibration);
    EXPECT_EQ(RunToEnd(*m_Retriever, plain), FAsync::kStateFailed);
    EXPECT_EQ(plain.m_Async.m_eError.load(), FAsync::kErrDataNotAvailable);

    // TIFF files answer the plain block's size with nothing: no entry.
    const FUnicodeStr tiff = MakeTiff("t.tif", 32, 32, COMPRESSION_NONE);
    FDataRequest tiffBlock = Data(tiff, FDataRequest::kDataPlainCalibration);
    EXPECT_EQ(RunToEnd(*m_Retriever, tiffBlock), FAsync::kStateFailed);
    EXPECT_EQ(tiffBlock.m_Async.m_eError.load(), FAsync::kErrDataNotAvailable);
    EXPECT_EQ(Ascii(tiffBlock.m_Async.m_sErrorStr), "FDataRetriever: empty calibration block");
    EXPECT_TRUE(LabelsOf(tiff).empty());
}

TEST_F(DataRetrieverTest, LoadedCalibrationBlocksAreNativeOrRefused)
{
    // The default normaliser: a big-endian block comes back little-endian, as
    // the builder writes the same blocks in that order; opaque bytes fail.
    K7RRecipe big = K7RRecipe::ByName("F-basic");
    big.calibrationPayload = [](const K7RRecipe& r) {
        return K7RCalibration::Minimal(r).BuildFile(CamOrder::Big);
    };
    const FUnicodeStr bigURL = MakeK7R(big, "big.k7r");
    FDataRequest coded = Data(bigURL, FDataRequest::kDataCodedCalibration);
    EXPECT_EQ(RunToEnd(*m_Retriever, coded), FAsync::kStateDone);
    ASSERT_NE(coded.m_pDataObject, nullptr);
    // Built from the same recipe as the big-endian block, so that byte order is the only
    // difference the normaliser has to remove.
    const Bytes little = K7RCalibration::MinimalBytes(big);
    ASSERT_EQ(coded.m_pDataObject->GetCamfileSize(), little.size());
    EXPECT_EQ(std::memcmp(coded.m_pDataObject->GetCamfileBuffer(), little.data(), little.size()), 0);
    Release(coded);

    K7RRecipe opaque = K7RRecipe::ByName("F-basic");
    opaque.calibrationPayload = {};
    FDataRequest refused = Data(MakeK7R(opaque, "opaque.k7r"), FDataRequest::kDataCodedCalibration);
    EXPECT_EQ(RunToEnd(*m_Retriever, refused), FAsync::kStateFailed);
    // The section is present but unusable, so the code is a read error and not
    // kErrDataNotAvailable.
    EXPECT_EQ(refused.m_Async.m_eError.load(), FAsync::kErrFileReadError);
    EXPECT_EQ(Ascii(refused.m_Async.m_sErrorStr), "BRKbLoader:LoadCamfile - calibration block is malformed.");
}

TEST_F(DataRetrieverTest, MalformedRawFilesEndInErrorCodes)
{
    // An image section claiming 40000 columns.
    K7RFixtureBuilder wide;
    wide.Size(40000, 1).UniqueId({1, 2, 3});
    // The data is complete: 40000 x 1 pixels of 6 bytes make the 240000 bytes supplied. Only the
    // width can cause the refusal.
    wide.AddImage(K7RFixtureBuilder::Image(0, 40000, 1, 240000, std::vector<uint8_t>(240000, 7), 1));
    const FUnicodeStr wideURL = Put("wide.k7r", wide.Build());
    // The info question reports the width as the file states it; the range is checked only when
    // the image is asked for.
    FDataRequest facts = Info(wideURL, FDataRequest::kInfoImage, 0);
    EXPECT_EQ(RunToEnd(*m_Retriever, facts), FAsync::kStateDone);
    EXPECT_EQ(facts.m_uiResult0, 40000u);
    FDataRequest image = Data(wideURL, FDataRequest::kDataImage, 0);
    EXPECT_EQ(RunToEnd(*m_Retriever, image), FAsync::kStateFailed);
    EXPECT_EQ(image.m_Async.m_eError.load(), FAsync::kErrFileReadError);
    EXPECT_EQ(Ascii(image.m_Async.m_sErrorStr), "FDataRetriever: image of 40000 x 1 pixels is out of range");
    // The size is refused before a cache entry is made.
    EXPECT_TRUE(LabelsOf(wideURL).empty());

    // No calibration section; an image index the file lacks.
    K7RRecipe bare = K7RRecipe::ByName("F-rawonly");
    bare.encodedCalibration = false;
    const FUnicodeStr bareURL = MakeK7R(bare, "bare.k7r");
    FDataRequest block = Data(bareURL, FDataRequest::kDataCodedCalibration);
    EXPECT_EQ(RunToEnd(*m_Retriever, block), FAsync::kStateFailed);
    EXPECT_EQ(block.m_Async.m_eError.load(), FAsync::kErrDataNotAvailable);
    FDataRequest index = Data(bareURL, FDataRequest::kDataImage, 5);
    // The retriever passes the index on, and the loader's own text comes back in the request.
    EXPECT_EQ(RunToEnd(*m_Retriever, index), FAsync::kStateFailed);
    EXPECT_EQ(index.m_Async.m_eError.load(), FAsync::kErrInvalidParameters);
    EXPECT_EQ(Ascii(index.m_Async.m_sErrorStr), "BRKbLoader:LoadImage index 5");

    // A calibration section claiming more bytes than the file has, and a file cut short.
    K7RFixtureBuilder claim;
    claim.Size(8, 2);
    const auto ref = claim.AddCamFile(K7RFixtureBuilder::PlainCamFile(std::vector<uint8_t>(64, 1), 0));
    K7RFixtureBuilder::EntryOverrides huge;
    // 100 << 20 is 104857600 bytes, while the block holds 64. The claimed length has to be checked
    // against the file before it is believed.
    huge.length = 100u << 20;
    claim.OverrideEntry(ref, huge);
    FDataRequest claimed = Data(Put("claim.k7r", claim.Build()), FDataRequest::kDataPlainCalibration);
    EXPECT_EQ(RunToEnd(*m_Retriever, claimed), FAsync::kStateFailed);
    EXPECT_EQ(claimed.m_Async.m_eError.load(), FAsync::kErrFileReadError);

    Bytes file = ReadFileBytes(Native("bare.k7r"));
    // Half the file keeps its beginning, so the loader recognises less than the whole and must
    // report a read error instead of reading past the end.
    file.resize(file.size() / 2);
    FDataRequest cut = Data(Put("cut.k7r", file), FDataRequest::kDataImage, 0);
    EXPECT_EQ(RunToEnd(*m_Retriever, cut), FAsync::kStateFailed);
    EXPECT_EQ(cut.m_Async.m_eError.load(), FAsync::kErrFileReadError);
}

TEST_F(DataRetrieverTest, PicturesThroughTheirLoaders)
{
    const FUnicodeStr jpeg = MakeJpeg("p.jpg", 320, 240);
    // Image 1 of a JPEG is the reduced one: 320 x 240 becomes 160 x 120.
    FDataRequest reduced = Data(jpeg, FDataRequest::kDataImage, 1);
    EXPECT_EQ(RunToEnd(*m_Retriever, reduced), FAsync::kStateDone);
    ASSERT_NE(reduced.m_pDataObject, nullptr);
    FPixmap* pixmap = reduced.m_pDataObject->GetImagePixmapPtr();
    EXPECT_EQ(reduced.m_pDataObject->GetImageType(), FLoadRequest::kImagePreview);
    ASSERT_EQ(pixmap->GetCols(), 160);
    // Tightly packed rows of 160 x 3 = 480 bytes, 57600 in all. The same reader, used directly at
    // half scale, provides the expected pixels.
    std::vector<uint8_t> direct(160 * 120 * 3);
    FPixmapTemplate<FPixelClass24RGB> directPixmap(direct.data(), 160, 120, 0);
    FJPEGImageReader reader(jpeg.GetUnicodeString());
    reader.SetDownscaleFactor(FJPEGImageReader::kScale2);
    reader.ReadImage(directPixmap);
    // Compared row by row, since the cached pixmap may pad its rows while the direct buffer does
    // not.
    for (int y = 0; y < 120; ++y)
        ASSERT_EQ(std::memcmp(pixmap->GetBuffer() + y * pixmap->GetRowBytes(), direct.data() + y * 480, 480), 0) << y;
    Release(reduced);

    const FUnicodeStr tiff = MakeTiff("p.tiff", 64, 48, COMPRESSION_LZW);
    FDataRequest full = Data(tiff, FDataRequest::kDataImage, 0);
    EXPECT_EQ(RunToEnd(*m_Retriever, full), FAsync::kStateDone);
    EXPECT_EQ(full.m_pDataObject->GetImagePixmapPtr()->GetRows(), 48);
    EXPECT_EQ(LabelsOf(tiff).size(), 1u);
    Release(full);
}

TEST_F(DataRetrieverTest, SettingsWritesGoThroughTheLoader)
{
    const FUnicodeStr url = MakeK7R("F-v22");
    FPropList settings(nullptr, "settings");
    // Written with a sign but read back as "90", so the value is normalised on the way and is not
    // simply echoed.
    settings.AddPropPair("ROTATION", "+90");
    FDataRequest modify;
    modify.m_usURL = url;
    modify.m_eKind = FDataRequest::kModify;
    modify.m_pPropList = &settings;
    m_Retriever->Request(&modify);
    EXPECT_EQ(modify.m_Async.m_eState.load(), FAsync::kStateDone);
    FPropList props(nullptr, "p");
    FDataRequest read = Info(url, FDataRequest::kInfoProperties);
    read.m_pPropList = &props;
    // A fresh list and a separate request make sure the value comes through the loader and not
    // from the list that was written.
    m_Retriever->Request(&read);
    EXPECT_EQ(Prop(props, "ROTATION"), "90");
    EXPECT_EQ(Prop(props, "COLS"), "240");
}

TEST_F(DataRetrieverTest, DestroyingWaitsForTheLoadInFlight)
{
    ReadGateOpener opener;
    const FUnicodeStr url = GatedURL(MakeK7R("F-basic"));
    ReadGate::Close();
    // The destructor of the retriever still writes the end state into this request, so the request
    // has to live longer than the retriever.
    auto request = std::make_unique<FDataRequest>(Data(url, FDataRequest::kDataImage, 0));
    m_Retriever->Request(request.get());
    ASSERT_TRUE(ReadGate::WaitForHeldRead());
    // The reset below blocks this thread, so another one must open the gate. The delay lets the
    // destruction begin while the read is still held.
    std::thread release([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        ReadGate::Open();
    });
    // Nobody calls Idle any more; the destructor itself has to cancel the load, wait for it and
    // end the request.
    m_Retriever.reset();
    release.join();
    EXPECT_EQ(request->m_Async.m_eState.load(), FAsync::kStateCancelled);
    EXPECT_EQ(request->m_pDataObject, nullptr);

    // The entry's load was cancelled: a new retriever loads it.
    RetrieverPtr next(FIDataRetriever::Create());
    FDataRequest again = Data(url, FDataRequest::kDataImage, 0);
    EXPECT_EQ(RunToEnd(*next, again), FAsync::kStateDone);
    Release(again);
}
}  // namespace lvtest
