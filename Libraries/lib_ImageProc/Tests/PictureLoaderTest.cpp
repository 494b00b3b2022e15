// The TIFF and JPEG loaders: images by reduction, properties, the identifier
// from size and modification time, and the requests such files refuse.
#include "LoaderTestSupport.h"

#include "FIJPEGLoader.h"
#include "FITiffLoader.h"
#include "FTiffImageReader.h"
#include "GatedStorage.h"

#include <sys/stat.h>
#include <utime.h>

#include <regex>
#include <vector>

namespace lvtest
{
namespace
{
// GoogleTest builds a new fixture object for each test, so each test gets its own pair of loaders,
// and a request left running or failed in one test can't affect the next. Within a test the same
// loader serves several requests in turn.
class PictureLoaderTest : public LoaderTest
{
protected:
    LoaderPtr m_Tiff{FITiffLoader::Create()};
    LoaderPtr m_Jpeg{FIJPEGLoader::Create()};

    // Sets only the URL, kind and parameter. Tests attach a destination pixmap or a property list
    // afterwards, and those objects belong to the test, so they must stay alive until the request
    // has ended.
    static FLoadRequest Make(const FUnicodeStr& url, FLoadRequest::Kind kind, uint32_t param = 0)
    {
        FLoadRequest r;
        r.m_usURL = url;
        r.m_eKind = kind;
        r.m_uiParam = param;
        return r;
    }
};

// ASSERT_EQ returns only from this helper, so after a failed utime the calling test still runs on.
// Access time and modification time both get the same value.
void SetModificationTime(const std::string& path, time_t seconds)
{
    const utimbuf times{seconds, seconds};
    ASSERT_EQ(utime(path.c_str(), &times), 0);
}
}  // namespace

// An image index n stands for the picture halved n times in each direction. A request without a
// destination pixmap reports size and type only; with one, the pixels are decoded into the test's
// buffer.
TEST_F(PictureLoaderTest, ImagesAreNumberedByReduction)
{
    const FUnicodeStr lzw = MakeTiff("lzw.tif", 640, 480, COMPRESSION_LZW, 16);
    FLoadRequest count = Make(lzw, FLoadRequest::kCountImages);
    EXPECT_EQ(RunToEnd(*m_Tiff, count), FAsync::kStateDone);
    EXPECT_EQ(count.m_uiParam, 5u);

    // Index 3 gives 640 / 8 = 80 by 480 / 8 = 60. The count of 5 makes 4 the last reduction, 40 x
    // 30, and index 7, which lies past it, is answered with the full size instead of an error.
    struct Case
    {
        uint32_t index, width, height;
    } cases[] = {{0, 640, 480}, {1, 320, 240}, {3, 80, 60}, {4, 40, 30}, {7, 640, 480}};
    for (const Case& c : cases)
    {
        FLoadRequest facts = Make(lzw, FLoadRequest::kImage, c.index);
        EXPECT_EQ(RunToEnd(*m_Tiff, facts), FAsync::kStateDone);
        EXPECT_EQ(facts.m_uiWidth, c.width) << c.index;
        EXPECT_EQ(facts.m_uiHeight, c.height) << c.index;
        EXPECT_EQ(facts.m_eImageKind, FLoadRequest::kImagePreview);
        EXPECT_EQ(facts.m_ePixmapType, 15);
    }

    // A reduced read of the compressed file, on the worker: the reader's own pixels.
    std::vector<uint16_t> pixels(80 * 60 * 3);
    FPixmapTemplate<FPixelClass48RGB> pixmap(pixels.data(), 80, 60, 0);
    FLoadRequest preview = Make(lzw, FLoadRequest::kImage, 3);
    preview.m_pDestPixmap = &pixmap;
    EXPECT_EQ(RunToEnd(*m_Tiff, preview), FAsync::kStateDone) << Ascii(preview.m_Async.m_sErrorStr);
    std::vector<uint16_t> direct(80 * 60 * 3);
    FPixmapTemplate<FPixelClass48RGB> directPixmap(direct.data(), 80, 60, 0);
    // Index 3 means a reduction by 2 * 2 * 2 = 8, so the reader has to be set to an eighth to
    // produce the same 80 x 60 pixels as the loader.
    FTiffImageReader reader(lzw.GetUnicodeString());
    reader.SetDownscaleFactor(FTiffImageReader::kDownscaleEighth);
    reader.ReadImage(directPixmap);
    EXPECT_EQ(pixels, direct);
    // Two untouched buffers would also compare equal. Requiring the red samples of the first and
    // last pixel to differ, at 0 and (59 * 80 + 79) * 3 = 14397 of 14400, proves that a picture
    // was written.
    EXPECT_NE(pixels[0], pixels[(59 * 80 + 79) * 3]);

    const FUnicodeStr jpeg = MakeJpeg("a.jpg", 640, 480);
    // The JPEG reductions stop at index 3, an eighth. Index 4 is already past the end and falls
    // back to the full width of 640.
    for (const auto& [index, width] : {std::pair<uint32_t, uint32_t>{0, 640}, {2, 160}, {3, 80}, {4, 640}})
    {
        FLoadRequest facts = Make(jpeg, FLoadRequest::kImage, index);
        EXPECT_EQ(RunToEnd(*m_Jpeg, facts), FAsync::kStateDone);
        EXPECT_EQ(facts.m_uiWidth, width) << index;
        EXPECT_EQ(facts.m_ePixmapType, 7);
    }
    std::vector<uint8_t> rgb(160 * 120 * 3);
    FPixmapTemplate<FPixelClass24RGB> small(rgb.data(), 160, 120, 0);
    FLoadRequest decode = Make(jpeg, FLoadRequest::kImage, 2);
    decode.m_pDestPixmap = &small;
    EXPECT_EQ(RunToEnd(*m_Jpeg, decode), FAsync::kStateDone);
    EXPECT_NE(rgb[0], rgb[(119 * 160 + 159) * 3]);
}

TEST_F(PictureLoaderTest, PicturesTurnedByTheirOrientationAreGivenUpright)
{
    // 40 x 20 stored, upright 20 x 40 with the red half on top.
    const auto [jpeg, tiff] = MakeTurnedPortraits("turned", 40, 20);
    // Both formats must pass identical checks; the trace names the file, since a failure inside
    // the loop would not show which loader it came from.
    for (const auto& [loader, url] : {std::pair{m_Jpeg.get(), jpeg}, std::pair{m_Tiff.get(), tiff}})
    {
        SCOPED_TRACE(Ascii(url));
        FPropList list(nullptr, "p");
        FLoadRequest props = Make(url, FLoadRequest::kProperties);
        props.m_pPropList = &list;
        EXPECT_EQ(RunToEnd(*loader, props), FAsync::kStateDone);
        EXPECT_EQ(Prop(list, "COLS"), "20");
        EXPECT_EQ(Prop(list, "ROWS"), "40");

        // Index 1 halves the upright 20 x 40 picture, not the stored 40 x 20 one, so the buffer
        // has to be 10 wide and 20 high.
        std::vector<uint8_t> rgb(10 * 20 * 3);
        FPixmapTemplate<FPixelClass24RGB> half(rgb.data(), 10, 20, 0);
        FLoadRequest decode = Make(url, FLoadRequest::kImage, 1);
        decode.m_pDestPixmap = &half;
        EXPECT_EQ(RunToEnd(*loader, decode), FAsync::kStateDone) << Ascii(decode.m_Async.m_sErrorStr);
        EXPECT_EQ(decode.m_uiWidth, 10u);
        EXPECT_EQ(decode.m_uiHeight, 20u);
        // The colours meet at row 10 of 20. Rows 2 and 17 lie well away from that edge, and the
        // threshold of 150 leaves room for JPEG loss. Offset (2 * 10 + 5) * 3 = 75 is a red
        // sample; the extra 2 on the next line selects blue.
        EXPECT_GT(rgb[(2 * 10 + 5) * 3], 150) << "red on top";
        EXPECT_GT(rgb[(17 * 10 + 5) * 3 + 2], 150) << "blue below";
    }
}

TEST_F(PictureLoaderTest, ACancelledDecodeStillEndsDone)
{
    ReadGateOpener opener;
    const FUnicodeStr url = GatedURL(MakeTiff("big.tif", 640, 480, COMPRESSION_NONE));
    std::vector<uint8_t> rgb(640 * 480 * 3);
    FPixmapTemplate<FPixelClass24RGB> pixmap(rgb.data(), 640, 480, 0);
    // The gate must be closed before the request is made, or the decode could finish before the
    // second request and the cancel arrive.
    ReadGate::Close();
    FLoadRequest decode = Make(url, FLoadRequest::kImage, 0);
    decode.m_pDestPixmap = &pixmap;
    m_Tiff->Request(&decode);
    // From here the worker is known to be held inside a read, so the loader is certainly busy.
    // Without that the remaining checks would depend on timing, hence the assert.
    ASSERT_TRUE(ReadGate::WaitForHeldRead());
    FLoadRequest second = Make(url, FLoadRequest::kImage, 1);
    second.m_pDestPixmap = &pixmap;
    m_Tiff->Request(&second);
    // A loader takes one request at a time. The second is refused inside Request itself, with no
    // call to Idle, and its error text is just the loader's name.
    EXPECT_EQ(second.m_Async.m_eError.load(), FAsync::kErrBusy);
    EXPECT_EQ(Ascii(second.m_Async.m_sErrorStr), "TiffLoader");
    // Set while the read is still held. Opening the gate first could let the decode complete
    // normally, and the test would pass without any cancel having taken place.
    decode.m_Async.m_bCancel = true;
    ReadGate::Open();
    // The test keeps calling Idle on its own thread until the request leaves the working state;
    // the loop has no time limit.
    while (decode.m_Async.m_eState.load() == FAsync::kStateWorking)
        m_Tiff->Idle();
    // Done does not mean the picture is complete: a cancelled request ends in the same state, so a
    // caller has to remember that it cancelled.
    EXPECT_EQ(decode.m_Async.m_eState.load(), FAsync::kStateDone);
}

TEST_F(PictureLoaderTest, PropertiesAndIdentifier)
{
    const FUnicodeStr tiff = MakeTiff("p.tif", 64, 48, COMPRESSION_NONE);
    FPropList list(nullptr, "p");
    FLoadRequest props = Make(tiff, FLoadRequest::kProperties);
    props.m_pPropList = &list;
    EXPECT_EQ(RunToEnd(*m_Tiff, props), FAsync::kStateDone) << Ascii(props.m_Async.m_sErrorStr);
    EXPECT_EQ(props.m_uiWidth, 64u);
    EXPECT_EQ(props.m_uiHeight, 48u);
    EXPECT_EQ(Prop(list, "PROCESSABLE"), "0");
    EXPECT_EQ(Prop(list, "CAMMODEL"), "TORVA KR24");
    EXPECT_EQ(Prop(list, "rpUniqueID"), "<none>");
    const std::string id = Prop(list, "UNIQUEID");
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9A-F]+-[0-9A-F]+"))) << id;

    struct stat st{};
    ASSERT_EQ(stat(Native("p.tif").c_str(), &st), 0);
    char expected[64];
    // The identifier is the file size and the modification time in upper-case hex, joined by a
    // hyphen. A file of 9216 bytes changed at second 1000000000 gives 2400-3B9ACA00. The cast
    // keeps the low 32 bits of the time.
    std::snprintf(expected, sizeof expected, "%llX-%X", static_cast<unsigned long long>(st.st_size),
                  static_cast<unsigned>(st.st_mtime));
    EXPECT_EQ(id, expected);

    // Two seconds later, same size: another identifier.
    SetModificationTime(Native("p.tif"), st.st_mtime + 2);
    // A fresh list ensures that the identifier read below comes from this request and not from the
    // earlier one.
    FPropList again(nullptr, "id");
    FLoadRequest touched = Make(tiff, FLoadRequest::kUniqueID);
    touched.m_pPropList = &again;
    EXPECT_EQ(RunToEnd(*m_Tiff, touched), FAsync::kStateDone);
    EXPECT_NE(Prop(again, "UNIQUEID"), id);
    // Only the part after the hyphen may change, because touching the file leaves its size as it
    // was.
    EXPECT_EQ(Prop(again, "UNIQUEID").substr(0, id.find('-')), id.substr(0, id.find('-')));

    FPropList jpegList(nullptr, "p");
    FLoadRequest jpegProps = Make(MakeJpeg("p.jpeg", 96, 64), FLoadRequest::kProperties);
    jpegProps.m_pPropList = &jpegList;
    EXPECT_EQ(RunToEnd(*m_Jpeg, jpegProps), FAsync::kStateDone);
    EXPECT_EQ(Prop(jpegList, "COLS"), "96");
    EXPECT_EQ(Prop(jpegList, "ROWS"), "64");
    EXPECT_EQ(Prop(jpegList, "PROCESSABLE"), "0");

    for (FILoader* loader : {m_Tiff.get(), m_Jpeg.get()})
        for (FLoadRequest::Kind kind : {FLoadRequest::kProperties, FLoadRequest::kUniqueID})
        {
            // The URL names a picture that was loaded successfully above, so the absent property
            // list is the only reason for the request to fail.
            FLoadRequest noList = Make(loader == m_Tiff.get() ? tiff : URL("p.jpeg"), kind);
            EXPECT_EQ(RunToEnd(*loader, noList), FAsync::kStateFailed);
            EXPECT_EQ(noList.m_Async.m_eError.load(), FAsync::kErrInvalidParameters);
            EXPECT_EQ(Ascii(noList.m_Async.m_sErrorStr),
                      std::string(loader == m_Tiff.get() ? "TiffLoader" : "JPEGLoader") +
                          ": Property list pointer is NULL");
        }
}

TEST_F(PictureLoaderTest, RefusalsAndFailures)
{
    const FUnicodeStr tiff = MakeTiff("r.tif", 32, 32, COMPRESSION_NONE);
    const FUnicodeStr jpeg = MakeJpeg("r.jpg", 32, 32);
    // In this table a null text means the message is not compared, while an empty one demands that
    // no message was set. The kind is a plain integer so that a row can also carry the bare number
    // 7, which is cast when the request is made.
    struct Case
    {
        FILoader* loader;
        FUnicodeStr url;
        uint32_t kind;
        FAsync::State state;
        FAsync::ErrorCode error;
        const char* text;
    } cases[] = {
        {m_Tiff.get(), tiff, FLoadRequest::kPlainCalibration, FAsync::kStateDone, FAsync::kNoError, ""},
        {m_Tiff.get(), tiff, FLoadRequest::kCodedCalibration, FAsync::kStateFailed, FAsync::kErrInvalidParameters,
         "TiffLoader:Request - invalid request."},
        {m_Tiff.get(), tiff, FLoadRequest::kModify, FAsync::kStateFailed, FAsync::kErrInvalidParameters,
         "TiffLoader:HandleRequest - invalid request."},
        {m_Tiff.get(), tiff, 7, FAsync::kStateFailed, FAsync::kErrInvalidParameters,
         "TiffLoader:Request - invalid request."},
        {m_Jpeg.get(), jpeg, FLoadRequest::kPlainCalibration, FAsync::kStateFailed, FAsync::kErrInvalidParameters,
         "JPEGLoader:Request - jpegs don't have camfiles."},
        {m_Jpeg.get(), jpeg, FLoadRequest::kCodedCalibration, FAsync::kStateFailed, FAsync::kErrInvalidParameters,
         "JPEGLoader:Request - invalid request."},
        {m_Jpeg.get(), jpeg, FLoadRequest::kModify, FAsync::kStateFailed, FAsync::kErrInvalidParameters,
         "JPEGLoader:HandleRequest - invalid request."},
        {m_Jpeg.get(), URL("none.jpg"), FLoadRequest::kCountImages, FAsync::kStateDone, FAsync::kNoError, ""},
        {m_Tiff.get(), URL("none.tif"), FLoadRequest::kCountImages, FAsync::kStateFailed, FAsync::kErrFileNotFound,
         nullptr},
        {m_Jpeg.get(), Put("bad.jpg", Bytes(100, 0x42)), FLoadRequest::kImage, FAsync::kStateFailed,
         FAsync::kErrFileReadError, nullptr},
        {m_Tiff.get(), Put("bad.tif", Bytes(100, 0x42)), FLoadRequest::kImage, FAsync::kStateFailed,
         FAsync::kErrFileReadError, nullptr},
    };
    // The rows share the two loaders, so this also shows that a refused or failed request leaves
    // its loader ready for the next one.
    for (const Case& c : cases)
    {
        FLoadRequest r = Make(c.url, static_cast<FLoadRequest::Kind>(c.kind));
        EXPECT_EQ(RunToEnd(*c.loader, r), c.state) << c.kind << " " << Ascii(c.url);
        EXPECT_EQ(r.m_Async.m_eError.load(), c.error) << Ascii(r.m_Async.m_sErrorStr);
        if (c.text != nullptr)
        {
            EXPECT_EQ(Ascii(r.m_Async.m_sErrorStr), c.text);
        }
        // A TIFF accepts this kind and ends without error, yet the parameter and width must still
        // be 0, so callers can't take Done as proof that a calibration was found.
        if (c.kind == FLoadRequest::kPlainCalibration && c.state == FAsync::kStateDone)
        {
            EXPECT_EQ(r.m_uiParam + r.m_uiWidth, 0u);  // nothing reported
        }
        // The only such row is the JPEG one, and 4 agrees with indexes 0 to 3. The TIFF loader
        // fails on a missing file for the same kind.
        if (c.kind == FLoadRequest::kCountImages && c.state == FAsync::kStateDone)
        {
            EXPECT_EQ(r.m_uiParam, 4u);  // JPEG files answer without the file
        }
    }
}
}  // namespace lvtest
