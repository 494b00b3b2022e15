// The raw-file loader: routing, images and their kinds, calibration blocks,
// properties, the identifier and settings written back into the header.
#include "LoaderTestSupport.h"

#include "GatedStorage.h"

#include "FBrkbImageReader.h"
#include "FBrkbImageWriter.h"
#include "FIBRKbLoader.h"
#include "K7RScene.h"
#include "Support/K7RFixtureBuilder.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <cmath>
#include <cstring>
#include <limits>
#include <regex>
#include <vector>

namespace lvtest
{
namespace
{
// Reads the 32 bits of a settings slot as a float. Copying the bytes keeps the bit pattern and
// avoids the aliasing rules that a pointer cast would break.
float FloatOf(unsigned bits)
{
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Fixture with one loader per test. The helpers build requests and drive them to their end, so a
// test states only the file, the kind of request and the outcome it expects.
class BRKbLoaderTest : public LoaderTest
{
protected:
    LoaderPtr m_Loader{FIBRKbLoader::Create()};

    // For kImage, param is the image index. The request starts without a destination, and for an
    // image that means a question about its facts; a test that wants pixels sets m_pDestPixmap
    // afterwards.
    FLoadRequest Make(const FUnicodeStr& url, FLoadRequest::Kind kind, uint32_t param = 0)
    {
        FLoadRequest r;
        r.m_usURL = url;
        r.m_eKind = kind;
        r.m_uiParam = param;
        return r;
    }

    // Writes the settings and returns the request's end.
    FLoadRequest Modify(const FUnicodeStr& url, const std::vector<std::pair<const char*, const char*>>& settings)
    {
        FPropList list(nullptr, "settings");
        for (const auto& [key, value] : settings)
            list.AddPropPair(key, value);
        FLoadRequest r = Make(url, FLoadRequest::kModify);
        r.m_pPropList = &list;
        RunToEnd(*m_Loader, r);
        // The list is a local of this function, so the pointer is cleared before the request is
        // returned. Otherwise the caller would hold the address of a destroyed list.
        r.m_pPropList = nullptr;
        return r;
    }

    // Fills the caller's list and returns its address. A failed request is reported but does not
    // stop the test, so the checks that follow then run on whatever the list holds.
    FPropList* Properties(const FUnicodeStr& url, FPropList& list)
    {
        FLoadRequest r = Make(url, FLoadRequest::kProperties);
        r.m_pPropList = &list;
        EXPECT_EQ(RunToEnd(*m_Loader, r), FAsync::kStateDone) << Ascii(r.m_Async.m_sErrorStr);
        return &list;
    }
};
}  // namespace

TEST_F(BRKbLoaderTest, CountsImagesAndReportsTheirFactsAndKinds)
{
    const FUnicodeStr basic = MakeK7R("F-basic");
    FLoadRequest count = Make(basic, FLoadRequest::kCountImages);
    m_Loader->Request(&count);  // answered in the caller's thread
    EXPECT_EQ(count.m_Async.m_eState.load(), FAsync::kStateDone);
    EXPECT_EQ(count.m_uiParam, 4u);

    // The raw and dark images use pixmap type 15, with 6 bytes per pixel, and the two previews
    // type 7, with 3 bytes.
    struct Case
    {
        uint32_t index, width, height, kind;
        FPixmap::Type type;
    } cases[] = {{0, 336, 256, FLoadRequest::kImageRaw, 15},
                 {1, 336, 256, FLoadRequest::kImageDark, 15},
                 {2, 160, 120, FLoadRequest::kImagePreview, 7},
                 {3, 320, 240, FLoadRequest::kImagePreview, 7}};
    for (const Case& c : cases)
    {
        FLoadRequest facts = Make(basic, FLoadRequest::kImage, c.index);
        // The state is read straight after Request, with no Idle call in between. Facts must
        // therefore be complete when Request returns, just like the count above.
        m_Loader->Request(&facts);
        EXPECT_EQ(facts.m_Async.m_eState.load(), FAsync::kStateDone) << c.index;
        EXPECT_EQ(facts.m_uiWidth, c.width);
        EXPECT_EQ(facts.m_uiHeight, c.height);
        EXPECT_EQ(facts.m_eImageKind, c.kind);
        EXPECT_EQ(facts.m_ePixmapType, c.type);
    }
    // The first image of this file has another kind and type 16 instead of 15. A caller has to
    // take the type from the facts and cannot derive it from the index.
    FLoadRequest darksub = Make(MakeK7R("F-darksub"), FLoadRequest::kImage, 0);
    m_Loader->Request(&darksub);
    EXPECT_EQ(darksub.m_eImageKind, FLoadRequest::kImageDarkSubtracted);
    EXPECT_EQ(darksub.m_ePixmapType, 16);

    // An index the file lacks: the index failure, the facts all 0.
    FLoadRequest missing = Make(basic, FLoadRequest::kImage, 9);
    m_Loader->Request(&missing);
    EXPECT_EQ(missing.m_Async.m_eState.load(), FAsync::kStateFailed);
    EXPECT_EQ(missing.m_Async.m_eError.load(), FAsync::kErrInvalidParameters);
    EXPECT_EQ(Ascii(missing.m_Async.m_sErrorStr), "BRKbLoader:LoadImage index 9");
    // One sum checks three unsigned fields: none can be negative, so a total of 0 means that each
    // is 0, short of a wrap.
    EXPECT_EQ(missing.m_uiWidth + missing.m_uiHeight + missing.m_eImageKind, 0u);

    // The cast builds a request kind that the loader does not know. It must end with an error, as
    // a request left without an end would keep its caller waiting.
    FLoadRequest invalid = Make(basic, static_cast<FLoadRequest::Kind>(7));
    m_Loader->Request(&invalid);
    EXPECT_EQ(invalid.m_Async.m_eError.load(), FAsync::kErrInvalidParameters);
    EXPECT_EQ(Ascii(invalid.m_Async.m_sErrorStr), "BRKbLoader:Request - invalid request.");
}

TEST_F(BRKbLoaderTest, DecodesOnTheWorkerWithProgressAndCancel)
{
    const K7RRecipe recipe = K7RRecipe::ByName("F-basic");
    // The same recipe makes the file and the scene, so the scene can foretell the sample that the
    // decoder has to deliver.
    const K7RScene scene(recipe);
    const FUnicodeStr url = MakeK7R(recipe, "f.k7r");
    std::vector<uint16_t> pixels(336 * 256 * 3);
    FPixmapTemplate<FPixelClass48RGB> pixmap(pixels.data(), 336, 256, 0);

    FLoadRequest decode = Make(url, FLoadRequest::kImage, 0);
    decode.m_pDestPixmap = &pixmap;
    EXPECT_EQ(RunToEnd(*m_Loader, decode), FAsync::kStateDone);
    EXPECT_GT(decode.m_Async.m_fProgress.load(), 0.99);
    // Column 50, row 100, the middle of three samples: (100 * 336 + 50) * 3 + 1 = 100951. The
    // index assumes rows without padding; a row of 336 * 6 = 2016 bytes is already a multiple of
    // 4.
    EXPECT_EQ(pixels[(100 * 336 + 50) * 3 + 1], scene.Raw(50, 100, 1));

    FLoadRequest cancelled = Make(url, FLoadRequest::kImage, 0);
    cancelled.m_pDestPixmap = &pixmap;
    // The flag is set before the request is handed over, so the cancel cannot come too late and
    // the result does not depend on timing.
    cancelled.m_Async.m_bCancel = true;
    EXPECT_EQ(RunToEnd(*m_Loader, cancelled), FAsync::kStateCancelled);

    // A pixmap of the wrong type is a reader failure, not a crash.
    std::vector<uint8_t> small(336 * 256 * 3);
    // Columns, rows and buffer all fit the image, which leaves the pixel type as the one thing to
    // refuse.
    FPixmapTemplate<FPixelClass24RGB> wrong(small.data(), 336, 256, 0);
    FLoadRequest refused = Make(url, FLoadRequest::kImage, 0);
    refused.m_pDestPixmap = &wrong;
    EXPECT_EQ(RunToEnd(*m_Loader, refused), FAsync::kStateFailed);
    EXPECT_EQ(refused.m_Async.m_eError.load(), FAsync::kErrFileReadError);
    // Searching backwards from position 0 can match only at the start, so this checks the prefix
    // and leaves the rest of the message open.
    EXPECT_EQ(Ascii(refused.m_Async.m_sErrorStr).rfind("BRKbLoader: ", 0), 0u);
}

TEST_F(BRKbLoaderTest, ABusyWorkerRefusesASecondDecodeAndStopsOnCancel)
{
    ReadGateOpener opener;
    const FUnicodeStr url = GatedURL(MakeK7R("F-basic"));
    std::vector<uint16_t> pixels(336 * 256 * 3);
    FPixmapTemplate<FPixelClass48RGB> pixmap(pixels.data(), 336, 256, 0);
    // The gate closes before the request goes out. The worker then stops inside a read and the
    // loader stays busy for as long as the test needs; with an open gate the decode could be over
    // before the second request arrives.
    ReadGate::Close();
    FLoadRequest first = Make(url, FLoadRequest::kImage, 0);
    first.m_pDestPixmap = &pixmap;
    m_Loader->Request(&first);
    // An assertion that ends the test, because the steps below mean nothing unless the worker
    // really is held in a read.
    ASSERT_TRUE(ReadGate::WaitForHeldRead());
    EXPECT_EQ(first.m_Async.m_eState.load(), FAsync::kStateWorking);

    FLoadRequest second = Make(url, FLoadRequest::kCodedCalibration);
    // The refusal is immediate: a second request that needs the worker is not queued, even though
    // it is of another kind. The first one must stay unaffected, which its cancelled end below
    // confirms.
    m_Loader->Request(&second);
    EXPECT_EQ(second.m_Async.m_eState.load(), FAsync::kStateFailed);
    EXPECT_EQ(second.m_Async.m_eError.load(), FAsync::kErrBusy);
    EXPECT_EQ(Ascii(second.m_Async.m_sErrorStr), "BRKbLoader");
    // Quick questions are still answered, in the caller's thread.
    FLoadRequest count = Make(url, FLoadRequest::kCountImages);
    m_Loader->Request(&count);
    EXPECT_EQ(count.m_uiParam, 4u);

    // Cancel comes before the gate opens. In the other order the decode could run to its end
    // before it sees the flag.
    first.m_Async.m_bCancel = true;
    ReadGate::Open();
    // The worker needs a moment to notice the flag, so the test keeps calling Idle until the state
    // moves. A worker that ignored the flag would end as done and fail the check below.
    while (first.m_Async.m_eState.load() == FAsync::kStateWorking)
        m_Loader->Idle();
    EXPECT_EQ(first.m_Async.m_eState.load(), FAsync::kStateCancelled);
}

TEST_F(BRKbLoaderTest, DestroyingCancelsAndWaitsForTheWorker)
{
    ReadGateOpener opener;
    const FUnicodeStr url = GatedURL(MakeK7R("F-basic"));
    std::vector<uint8_t> buffer(K7RRecipe::ByName("F-basic").CalibrationBytes().size());
    // The outcome is written into the request while the loader is being destroyed, so both the
    // request and its buffer have to outlive the reset further down.
    auto request = std::make_unique<FLoadRequest>(Make(url, FLoadRequest::kCodedCalibration));
    request->m_pBuffer = buffer.data();
    request->m_uiBufferSize = static_cast<uint32_t>(buffer.size());
    ReadGate::Close();
    m_Loader->Request(request.get());
    ASSERT_TRUE(ReadGate::WaitForHeldRead());
    // The destructor waits for a worker that is stuck in a read, so another thread has to open the
    // gate or the reset would never return. The delay gives the destructor time to ask for the
    // cancel first; with the gate opened earlier, the load could finish as done.
    std::thread opener2([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ReadGate::Open();
    });
    // Capturing starts just before the reset, so that the last check covers what the destructor
    // writes.
    DebugCapture debug;
    m_Loader.reset();  // returns once the worker has let go
    opener2.join();
    // A destructor that left without settling the request would leave it in the working state, and
    // whoever polls it would wait forever.
    EXPECT_EQ(request->m_Async.m_eState.load(), FAsync::kStateCancelled);
    EXPECT_TRUE(debug.LinesStartingWith("BRKbLoader::~BRKbLoader").empty());
}

TEST_F(BRKbLoaderTest, CalibrationBlocksByKind)
{
    K7RRecipe recipe = K7RRecipe::ByName("F-plaincal");
    const FUnicodeStr both = MakeK7R(recipe, "both.k7r");
    const std::vector<uint8_t> payload = recipe.CalibrationBytes();
    // Static so that the lambda below can reach it without a capture, and atomic because the
    // lambda may run on the worker's thread. The separate assignment of 0 matters when the test is
    // repeated within one process.
    static std::atomic<int> normalised{0};
    normalised = 0;
    for (FLoadRequest::Kind kind : {FLoadRequest::kPlainCalibration, FLoadRequest::kCodedCalibration})
    {
        // A load takes two requests. The first has no buffer and answers with the block's byte
        // count in m_uiParam and with 1 for a plain or 2 for a coded block in m_uiWidth. The
        // caller then allocates that many bytes and asks again with the buffer.
        FLoadRequest size = Make(both, kind);
        EXPECT_EQ(RunToEnd(*m_Loader, size), FAsync::kStateDone);
        EXPECT_EQ(size.m_uiParam, payload.size());
        EXPECT_EQ(size.m_uiWidth, kind == FLoadRequest::kPlainCalibration ? 1u : 2u);

        std::vector<uint8_t> buffer(payload.size());
        FLoadRequest copy = Make(both, kind);
        copy.m_pBuffer = buffer.data();
        copy.m_uiBufferSize = static_cast<uint32_t>(buffer.size());
        copy.m_pfnNormalise = [](void*, uint32_t) {
            normalised.fetch_add(1);
            return true;
        };
        EXPECT_EQ(RunToEnd(*m_Loader, copy), FAsync::kStateDone);
        // Both kinds must deliver the same bytes, so a coded block has to be decoded before it
        // reaches the caller.
        EXPECT_EQ(buffer, payload);
    }
    EXPECT_EQ(normalised.load(), 2);

    // A buffer of another size than the block's is not written.
    std::vector<uint8_t> small(10, 0xAB);
    FLoadRequest changed = Make(both, FLoadRequest::kCodedCalibration);
    changed.m_pBuffer = small.data();
    changed.m_uiBufferSize = 10;
    EXPECT_EQ(RunToEnd(*m_Loader, changed), FAsync::kStateFailed);
    EXPECT_EQ(changed.m_Async.m_eError.load(), FAsync::kErrFileReadError);
    // The fill is intact in all ten bytes, so the size has to be compared before the first byte is
    // copied.
    EXPECT_EQ(small, std::vector<uint8_t>(10, 0xAB));

    // A normaliser that refuses the block fails the load.
    std::vector<uint8_t> buffer(payload.size());
    FLoadRequest malformed = Make(both, FLoadRequest::kCodedCalibration);
    malformed.m_pBuffer = buffer.data();
    malformed.m_uiBufferSize = static_cast<uint32_t>(buffer.size());
    // Block and buffer size are right this time, so the refusal is the only possible cause of the
    // failure.
    malformed.m_pfnNormalise = [](void*, uint32_t) { return false; };
    EXPECT_EQ(RunToEnd(*m_Loader, malformed), FAsync::kStateFailed);
    EXPECT_EQ(malformed.m_Async.m_eError.load(), FAsync::kErrFileReadError);

    // Only the coded block: no plain one. No block at all.
    FLoadRequest plain = Make(MakeK7R("F-basic"), FLoadRequest::kPlainCalibration);
    EXPECT_EQ(RunToEnd(*m_Loader, plain), FAsync::kStateFailed);
    EXPECT_EQ(plain.m_Async.m_eError.load(), FAsync::kErrDataNotAvailable);
    EXPECT_EQ(Ascii(plain.m_Async.m_sErrorStr), "BRKbLoader:LoadCamfile - no camfile of the requested type found.");
    recipe = K7RRecipe::ByName("F-basic");
    recipe.encodedCalibration = false;
    FLoadRequest none = Make(MakeK7R(recipe, "none.k7r"), FLoadRequest::kCodedCalibration);
    EXPECT_EQ(RunToEnd(*m_Loader, none), FAsync::kStateFailed);
    EXPECT_EQ(none.m_Async.m_eError.load(), FAsync::kErrDataNotAvailable);
    // The code is the same as for a file that lacks just the requested kind; only the text tells
    // the two cases apart.
    EXPECT_EQ(Ascii(none.m_Async.m_sErrorStr), "BRKbLoader:LoadCamfile - no camfiles found in this file.");
}

TEST_F(BRKbLoaderTest, PropertiesFromSectionsAndHeader)
{
    FPropList basic(nullptr, "p");
    Properties(MakeK7R("F-basic"), basic);
    EXPECT_EQ(Prop(basic, "CAMMODEL"), "TORVA KR24");
    EXPECT_EQ(Prop(basic, "MARKBITS"), "0");
    EXPECT_EQ(Prop(basic, "ROTATION"), "0");
    EXPECT_EQ(Prop(basic, "PROCESSABLE"), "1");
    // The reported size is 320 by 240, smaller than the 336 by 256 of the raw image in the same
    // file.
    EXPECT_EQ(Prop(basic, "COLS"), "320");
    EXPECT_EQ(Prop(basic, "ROWS"), "240");
    EXPECT_EQ(Prop(basic, "WB_DESC"), "Daylight");
    EXPECT_EQ(Prop(basic, "WB_DESC_ORIG"), "Daylight");
    EXPECT_EQ(Prop(basic, "rpColorAdjust"), "<none>");
    const std::string id = Prop(basic, "UNIQUEID");
    // Two digits for each byte of the identifier, in upper case. The comparison of the first pair
    // with byte 0 below shows that the digits follow the stored order.
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9A-F]{32}"))) << id;
    EXPECT_EQ(Prop(basic, "rpUniqueID"), id);
    const auto& bytes = K7RRecipe::ByName("F-basic").uniqueId;
    char first[3];
    std::snprintf(first, sizeof first, "%02X", bytes[0]);
    EXPECT_EQ(id.substr(0, 2), first);

    FPropList rotated(nullptr, "p");
    Properties(MakeK7R("F-rot90"), rotated);
    // At 90 degrees columns and rows change places: the size is that of the turned picture, not
    // the stored one.
    EXPECT_EQ(Prop(rotated, "COLS"), "240");
    EXPECT_EQ(Prop(rotated, "ROWS"), "320");
    EXPECT_EQ(Prop(rotated, "ROTATION"), "90");

    // Header labels beside the camera's, slots with settings, gains of 0.
    K7RRecipe recipe = K7RRecipe::ByName("F-basic");
    recipe.whiteBalance = "Cloudy";
    recipe.colorMode = "";
    recipe.SetProperty("CM_DESC", "Vivid");
    // The arguments are slot, type and value. Type 2 is contrast, 3 is shadow, and 7, 8 and 9 are
    // the colour gains with red first. The type decides what a slot means, so a setting may stand
    // in any of them.
    recipe.SetSlot(0, 2, 0.5f);
    recipe.SetSlot(1, 7, 0.0f);
    recipe.SetSlot(2, 8, 1.0f);
    recipe.SetSlot(3, 9, 1.0f);
    recipe.SetSlot(4, 3, std::numeric_limits<float>::quiet_NaN());  // not a number: a free slot
    recipe.SetSlot(5, 11, 2.0f);                                     // a type nobody reads
    FPropList labelled(nullptr, "p");
    Properties(MakeK7R(recipe, "labels.k7r"), labelled);
    EXPECT_EQ(Prop(labelled, "WB_DESC"), "Cloudy");
    EXPECT_EQ(Prop(labelled, "WB_DESC_ORIG"), "Daylight");
    // The header's label replaces the camera's under the plain key, and the camera's moves to the
    // key ending in _ORIG. A label merely added would be listed twice.
    EXPECT_EQ(CountKey(labelled, "WB_DESC"), 1);
    EXPECT_EQ(Prop(labelled, "CM_DESC"), "Vivid");  // an empty header label keeps the camera's
    EXPECT_EQ(Prop(labelled, "CM_DESC_ORIG"), "Vivid");
    EXPECT_EQ(Prop(labelled, "rpContrast"), "0.5000");
    EXPECT_EQ(Prop(labelled, "rpShadow"), "<none>");
    EXPECT_EQ(Prop(labelled, "rpColorAdjust"), "0");

    // Header labels without camera ones; all three gains present.
    recipe = K7RRecipe::ByName("F-basic");
    // Depends on the two labels standing at positions 7 and 8 of the recipe's properties. Whoever
    // changes that list must adjust these offsets, or other properties are erased without notice.
    recipe.properties.erase(recipe.properties.begin() + 7, recipe.properties.begin() + 9);  // WB_DESC, CM_DESC
    recipe.SetSlot(7, 7, 1.0f);
    recipe.SetSlot(8, 8, 0.5f);
    recipe.SetSlot(9, 9, 1.0f);
    FPropList header(nullptr, "p");
    Properties(MakeK7R(recipe, "header.k7r"), header);
    EXPECT_EQ(Prop(header, "WB_DESC"), "Daylight");
    // With no label from the camera there is no original to show, so fixed names take its place:
    // Auto for the white balance and Standard for the colour mode.
    EXPECT_EQ(Prop(header, "WB_DESC_ORIG"), "Auto");
    EXPECT_EQ(Prop(header, "CM_DESC_ORIG"), "Standard");
    // A gain is a density in hundredths: -log10(0.5) = 0.301, which gives 30, and lowering green
    // means magenta.
    EXPECT_EQ(Prop(header, "rpColorAdjust"), "30M");

    FLoadRequest nullList = Make(MakeK7R("F-v20"), FLoadRequest::kProperties);
    EXPECT_EQ(RunToEnd(*m_Loader, nullList), FAsync::kStateFailed);
    EXPECT_EQ(Ascii(nullList.m_Async.m_sErrorStr), "BRKbLoader: Property list pointer is NULL");
}

TEST_F(BRKbLoaderTest, FileFailuresBecomeCodes)
{
    FLoadRequest missing = Make(URL("absent.k7r"), FLoadRequest::kCountImages);
    EXPECT_EQ(RunToEnd(*m_Loader, missing), FAsync::kStateFailed);
    EXPECT_EQ(missing.m_Async.m_eError.load(), FAsync::kErrFileNotFound);
    // For an absent file the error text is the bare URL, without the loader's name in front.
    EXPECT_EQ(missing.m_Async.m_sErrorStr, URL("absent.k7r"));

    const FUnicodeStr text = Put("text.k7r", Bytes{'n', 'o', 't', ' ', 'r', 'a', 'w', '!', 0, 0, 0, 0});
    FLoadRequest notRaw = Make(text, FLoadRequest::kUniqueID);
    FPropList list(nullptr, "id");
    notRaw.m_pPropList = &list;
    EXPECT_EQ(RunToEnd(*m_Loader, notRaw), FAsync::kStateFailed);
    EXPECT_EQ(notRaw.m_Async.m_eError.load(), FAsync::kErrFileReadError);
    EXPECT_EQ(Ascii(notRaw.m_Async.m_sErrorStr).rfind("BRKbLoader: This file is not a brkb (", 0), 0u);

    // Cut inside the raw image's rows: the decoder's read fails.
    MakeK7R("F-rawonly");
    Bytes file = ReadFileBytes(Native("F-rawonly.k7r"));
    file.resize(264 + 28 + 5000);
    // Counting is enough to meet the damage; the request asks for no pixels and still has to fail.
    FLoadRequest truncated = Make(Put("cut.k7r", file), FLoadRequest::kCountImages);
    EXPECT_EQ(RunToEnd(*m_Loader, truncated), FAsync::kStateFailed);
    EXPECT_EQ(truncated.m_Async.m_eError.load(), FAsync::kErrFileReadError);
}

TEST_F(BRKbLoaderTest, RotationWritesAreRelativeOrAbsolute)
{
    // A signed text turns the stored angle, and the result is brought back into one full turn. 270
    // + 90 = 360 gives 0, 0 - 90 gives 270, and 180 - 450 = -270 gives 90. The unsigned 450 gives
    // 90.
    struct Case
    {
        unsigned start;
        const char* text;
        unsigned written;
    } cases[] = {{270, "+90", 0}, {0, "-90", 270}, {0, "450", 90}, {90, "+720", 90}, {180, "-450", 90}, {0, "0", 0}};
    for (const Case& c : cases)
    {
        K7RRecipe recipe = K7RRecipe::ByName("F-basic");
        recipe.rotation = c.start;
        // Each case starts from a newly made file, so one turn cannot add to the turn before it.
        const FUnicodeStr url = MakeK7R(recipe, "rot.k7r");
        const FLoadRequest r = Modify(url, {{"ROTATION", c.text}});
        EXPECT_EQ(r.m_Async.m_eState.load(), FAsync::kStateDone) << c.text;
        // A new reader opens the file, so the check sees what was written and not something the
        // loader still remembers.
        EXPECT_EQ(FBrkbImageReader(url.GetUnicodeString()).GetRotation(), c.written) << c.start << " " << c.text;
    }
}

TEST_F(BRKbLoaderTest, SettingsTakeOneSlotEach)
{
    K7RRecipe recipe = K7RRecipe::ByName("F-basic");
    // With contrast in slots 3 and 9, a write has to settle on one. It keeps the lower slot and
    // gives up the other, so that no reader can come across an outdated value.
    recipe.SetSlot(3, 2, 0.1f);  // contrast twice
    recipe.SetSlot(9, 2, 0.2f);
    recipe.SetSlot(1, 5, std::numeric_limits<float>::infinity());  // counts as free
    const FUnicodeStr url = MakeK7R(recipe, "slots.k7r");
    // The second write must land in the same slot as the first instead of taking a new one, and
    // must replace its value.
    for (const char* contrast : {"0.75", "-0.25"})
        EXPECT_EQ(Modify(url, {{"rpContrast", contrast}}).m_Async.m_eState.load(), FAsync::kStateDone);
    EXPECT_EQ(Modify(url, {{"rpExposureCompensation", "1.5"}, {"MARKBITS", "3"}, {"WB_DESC", "Shade"},
                           {"CM_DESC", "Mono"}, {"rpColorAdjust", "10C"}})
                  .m_Async.m_eState.load(),
              FAsync::kStateDone);

    FBrkbImageReader reader(url.GetUnicodeString());
    int contrastSlots = 0;
    // Goes through all 32 slots, since a leftover duplicate could stand in any of them.
    for (unsigned s = 0; s < 32; ++s)
        if (reader.GetExtendedDataType(s) == 2)
        {
            ++contrastSlots;
            EXPECT_EQ(s, 3u);
            EXPECT_FLOAT_EQ(FloatOf(reader.GetExtendedData(s)), -0.25f);
        }
    EXPECT_EQ(contrastSlots, 1);
    EXPECT_EQ(reader.GetExtendedDataType(0), 1u);  // exposure in the first free slot
    EXPECT_EQ(reader.GetExtendedDataType(1), 7u);  // the slot without a finite value was free
    // 10C is a density of 0.10 against red, and 10 to the power of -0.1 is 0.7943. Reading the
    // settings back below has to turn the gains into 10C again.
    EXPECT_NEAR(FloatOf(reader.GetExtendedData(1)), 0.7943f, 1e-4);  // red gain of "10C"
    EXPECT_EQ(reader.GetMarkBits(), 3u);
    EXPECT_STREQ(reader.GetWhiteBalance(), "Shade");
    EXPECT_STREQ(reader.GetColorMode(), "Mono");

    FPropList back(nullptr, "p");
    Properties(url, back);
    EXPECT_EQ(Prop(back, "rpColorAdjust"), "10C");
    EXPECT_EQ(Prop(back, "rpExposureCompensation"), "1.5000");
}

TEST_F(BRKbLoaderTest, RefusedSettingsNameTheirFields)
{
    const FUnicodeStr v20 = MakeK7R("F-v20");
    const FUnicodeStr v22 = MakeK7R("F-v22");
    // Taken before the first attempt and compared after the last one. A refusal has to come before
    // any write, or the file would be left half changed.
    const Bytes before = ReadFileBytes(Native("F-v20.k7r"));
    // The long label has 32 characters and is refused. The colour mode beside it would be accepted
    // alone, but it is refused too, so a request is written as a whole or not at all. The names
    // come in the loader's own order: white balance stands first although the list has it second.
    struct Case
    {
        const FUnicodeStr* url;
        std::vector<std::pair<const char*, const char*>> settings;
        const char* fields;  // null: written
    } cases[] = {
        {&v20, {{"rpContrast", "0.5"}}, "CONTRAST"},
        {&v20, {{"ROTATION", "90"}}, "ROTATION"},
        {&v20, {{"MARKBITS", "1"}, {"ROTATION", "90"}}, "MARKBITS"},
        {&v20, {{"WB_DESC", "Shade"}, {"rpContrast", "0.5"}}, "WHITE BALANCE"},
        {&v22, {{"rpContrast", "0.5"}}, nullptr},
        {&v22, {{"ROTATION", "90"}}, nullptr},
        {&v22, {{"CM_DESC", "Mono"}, {"WB_DESC", "01234567890123456789012345678901"}},
         "WHITE BALANCE, COLOR MODE"},
    };
    // The cases share two files and run in order, so the later ones meet what the earlier ones
    // wrote.
    for (const Case& c : cases)
    {
        const FLoadRequest r = Modify(*c.url, c.settings);
        if (c.fields == nullptr)
        {
            EXPECT_EQ(r.m_Async.m_eState.load(), FAsync::kStateDone) << c.settings[0].first;
            continue;
        }
        EXPECT_EQ(r.m_Async.m_eState.load(), FAsync::kStateFailed) << c.fields;
        EXPECT_EQ(r.m_Async.m_eError.load(), FAsync::kErrFileWriteError);
        EXPECT_EQ(Ascii(r.m_Async.m_sErrorStr), std::string("BRKbLoader::ModifyProperties: Error setting ") +
                                                    c.fields + " in file " + Ascii(*c.url));
    }
    EXPECT_EQ(ReadFileBytes(Native("F-v20.k7r")), before);  // nothing written
    FBrkbImageReader reader(v22.GetUnicodeString());
    // The rotation and the contrast accepted above are still there after the refused request that
    // followed them.
    EXPECT_EQ(reader.GetRotation(), 90u);
    EXPECT_EQ(reader.GetExtendedDataType(0), 2u);

    // Versions the writer does not update: 2.1 and "1.0" name what they
    // refuse or the first setting; major 3 is the reader's business.
    K7RFixtureBuilder b;
    b.Version(0x00020001).Size(8, 2);
    const FUnicodeStr v21 = Put("v21.k7r", b.Build());
    const FLoadRequest slots21 = Modify(v21, {{"rpContrast", "0.5"}, {"rpShadow", "0.1"}});
    EXPECT_EQ(Ascii(slots21.m_Async.m_sErrorStr), "BRKbLoader::ModifyProperties: Error setting CONTRAST in file " +
                                                       Ascii(v21));
    K7RFixtureBuilder one;
    one.Version(K7RFixtureBuilder::kVersion1_0).Size(8, 2);
    const FUnicodeStr v10 = Put("v10.k7r", one.Build());
    EXPECT_EQ(Ascii(Modify(v10, {{"CM_DESC", "Mono"}, {"ROTATION", "+90"}}).m_Async.m_sErrorStr),
              "BRKbLoader::ModifyProperties: Error setting COLOR MODE in file " + Ascii(v10));
    K7RFixtureBuilder three;
    three.Version(K7RFixtureBuilder::kVersion3_0).Size(8, 2);
    const FLoadRequest major3 = Modify(Put("v3.k7r", three.Build()), {{"ROTATION", "90"}});
    // A read error, unlike the write errors above: the file is turned down on opening, before a
    // setting is tried.
    EXPECT_EQ(major3.m_Async.m_eError.load(), FAsync::kErrFileReadError);

    // No setting at all: nothing to do.
    EXPECT_EQ(Modify(v20, {{"UNRELATED", "1"}}).m_Async.m_eState.load(), FAsync::kStateDone);
    // The file is one that accepts settings, so the missing list is the only fault, and the code
    // blames the request and not the file.
    FLoadRequest nullList = Make(v22, FLoadRequest::kModify);
    EXPECT_EQ(RunToEnd(*m_Loader, nullList), FAsync::kStateFailed);
    EXPECT_EQ(nullList.m_Async.m_eError.load(), FAsync::kErrInvalidParameters);
}
}  // namespace lvtest
