// Image file entries: names from URLs, facts and information texts from a
// manager's properties requests (end to end on raw fixtures), thumbnails
// from preview requests (a fake preview manager), and deleting.
#include "FImageFileListEntry.h"

#include "FDateTimeStr.h"
#include "FIPMImage.h"
#include "FPropList.h"
#include "ImageFileListTestSupport.h"
#include "LoaderTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <optional>
#include <string>

using namespace lvtest;

namespace
{
// "<prefix><n>.k7r"
std::string Numbered(const char* prefix, int n)
{
    std::string name(prefix);
    name += std::to_string(n);
    name += ".k7r";
    return name;
}

// Properties come from a real manager reading raw files that the test writes, while previews are
// answered by the thumbnail factory, which records each call and can be told to fail.
class EntryTest : public LoaderTest
{
protected:
    // A small raw file with F-basic's properties, changed as asked (a value
    // of nullopt removes the key).
    FUnicodeStr MakeRaw(const std::string& name,
                        const std::vector<std::pair<std::string, std::optional<std::string>>>& changes = {},
                        uint32_t markBits = 0)
    {
        // Each call starts from a fresh recipe, so changes for one file do not leak into the next.
        K7RRecipe recipe = K7RRecipe::SmallBasic();
        recipe.markBits = markBits;
        for (const auto& [key, value] : changes)
        {
            if (value)
                recipe.SetProperty(key, *value);
            else
                std::erase_if(recipe.properties, [&key](const auto& pair) { return pair.first == key; });
        }
        return MakeK7R(recipe, name);
    }

    // An entry for `url` after GetProps (which must succeed).
    std::unique_ptr<FImageFileListEntry> Read(const FUnicodeStr& url)
    {
        // The entry is returned even if the expectation fails. GetProps also returns true for a
        // file that opens but whose request fails, which is why the broken-file test can use this
        // helper.
        auto entry = std::make_unique<FImageFileListEntry>();
        entry->SetImageURL(url);
        EXPECT_TRUE(entry->GetProps(m_Manager.get())) << Ascii(url);
        return entry;
    }

    // Keep this above m_Manager: members are built in order of declaration and destroyed in
    // reverse, so the factory is in place before the manager is created and outlives it.
    ThumbnailFactory m_Previews;
    ManagerPtr m_Manager{FIPManager::Create()};
};

// The name is what follows the last slash, and the extension what follows the last dot in it:
// "archive.tar.gz" gives "gz", "README" gives an empty one. The raw flag follows the extension in
// upper or lower case.
TEST_F(EntryTest, NameExtensionAndRawFlagComeFromTheURL)
{
    struct Case
    {
        const char* url;
        const char* name;
        const char* extension;
        bool raw;
    };
    const Case cases[] = {
        {"disk://Computer/cf/IMG_0001.K7R", "IMG_0001.K7R", "K7R", true},
        {"camera://cam/cf/images/img_0002.k7r", "img_0002.k7r", "k7r", true},
        {"disk://Computer/pictures/holiday.jpeg", "holiday.jpeg", "jpeg", false},
        {"disk://Computer/pictures/archive.tar.gz", "archive.tar.gz", "gz", false},
        {"disk://Computer/pictures/README", "README", "", false},
    };
    for (const Case& c : cases)
    {
        FImageFileListEntry entry;
        entry.SetImageURL(c.url);
        EXPECT_EQ(Ascii(entry.m_usURL), c.url);
        EXPECT_EQ(Ascii(entry.m_usFilename), c.name) << c.url;
        EXPECT_EQ(Ascii(entry.m_usExtension), c.extension) << c.url;
        EXPECT_EQ(entry.m_bRawFile, c.raw) << c.url;
    }

    // The URL never clears the raw flag; an empty URL empties only the name.
    FImageFileListEntry entry;
    entry.SetImageURL("disk://Computer/cf/IMG_0001.K7R");
    // The second URL changes the extension to "JPG" but leaves the flag set by the first. The
    // empty URL afterwards clears the name and leaves "JPG" standing, so an entry reused for
    // another file can carry old values.
    entry.SetImageURL("disk://Computer/cf/IMG_0001.JPG");
    EXPECT_TRUE(entry.m_bRawFile);
    entry.SetImageURL("");
    EXPECT_EQ(Ascii(entry.m_usFilename), "");
    EXPECT_EQ(Ascii(entry.m_usExtension), "JPG");
}

TEST_F(EntryTest, PropertiesGiveTheFactsAndTexts)
{
    // The 1 sets the mark bits in the file, which must come back as m_bMarked; the untimed file
    // below uses the default 0 and is not marked.
    const FUnicodeStr url = MakeRaw("IMG_0001.K7R", {}, 1);
    FImageFileListEntry entry;
    entry.SetImageURL(url);
    EXPECT_EQ(Ascii(entry.m_usExtension), "K7R");
    EXPECT_TRUE(entry.m_bRawFile) << "from the extension, before the properties";

    ASSERT_TRUE(entry.GetProps(m_Manager.get()));
    // Compared with the bytes actually on disk, so the check holds if the recipe changes size.
    EXPECT_EQ(entry.m_llFileSize, int64_t(ReadFileBytes(Native("IMG_0001.K7R")).size()));
    EXPECT_FALSE(entry.m_bLocked);
    EXPECT_TRUE(entry.m_bRawFile);
    EXPECT_TRUE(entry.m_bMarked);
    EXPECT_EQ(entry.m_iCols, 200);
    EXPECT_EQ(entry.m_iRows, 200);
    EXPECT_EQ(entry.m_uiCaptureTime, 1167652800u);
    // The expected texts come from the same local-time functions, which keeps the test independent
    // of the machine's time zone.
    EXPECT_EQ(entry.m_usTime, FDateTimeStr::GetLocalTimeStr(1167652800));
    EXPECT_EQ(entry.m_usDate, FDateTimeStr::GetLocalDateStr(1167652800));
    EXPECT_EQ(Ascii(entry.m_usAperture), "5.6");
    EXPECT_EQ(Ascii(entry.m_usShutter), "1/100");
    EXPECT_EQ(Ascii(entry.m_usISO), "100");
    // A text without a value is one blank, not an empty string; code that tests for a missing text
    // must allow for this.
    EXPECT_EQ(Ascii(entry.m_usResolution), " ");
    EXPECT_EQ(Ascii(entry.m_usProgramMode), " ");
    EXPECT_EQ(Ascii(entry.m_usFocalLength), "50 mm (17-70)");

    // Without a capture time: 0 and blank texts.
    const auto untimed = Read(MakeRaw("untimed.k7r", {{"TIME", std::nullopt}}));
    EXPECT_EQ(untimed->m_uiCaptureTime, 0u);
    EXPECT_EQ(Ascii(untimed->m_usTime), " ");
    EXPECT_EQ(Ascii(untimed->m_usDate), " ");
    EXPECT_FALSE(untimed->m_bMarked);
}

// A description with a slash is used as it is; otherwise a usable exposure time replaces it. For
// 0.004 the reciprocal is 250, giving "1/250", and 0.25 still gives "1/4". From 0.28 on the cases
// show seconds with at most one decimal, so 0.5 stays "0.5" although its reciprocal is whole. 30
// is still a number, 30.1234 is "BULB".
TEST_F(EntryTest, ShutterTextComesFromTheDescriptionOrTheExposureTime)
{
    // In both optional fields nullopt removes the key from the file, which is a different case
    // from a key with an unusable value such as "0" or "fast".
    struct Case
    {
        std::optional<std::string> description;  // "SH_DESC"
        std::optional<std::string> seconds;      // "SHUTTER"
        const char* text;
    };
    const Case cases[] = {
        {std::nullopt, "0.004", "1/250"},
        {std::nullopt, "0.0125", "1/80"},
        {std::nullopt, "0.25", "1/4"},
        {std::nullopt, "0.28", "0.3"},
        {std::nullopt, "3.2", "3.2"},
        {std::nullopt, "4", "4"},
        {std::nullopt, "30", "30"},
        {std::nullopt, "30.1234", "BULB"},
        {"1/125", "0.004", "1/125"},   // a description with "/" wins
        {"8", "0.5", "0.5"},           // one without is replaced
        // No usable exposure time: the description stays.
        {"8", "0", "8"},
        {"8", "-2", "8"},
        {"8", "1e-12", "8"},           // 1/v beyond the int range
        {"8", "1e30", "8"},
        {"8", "inf", "8"},
        {"8", "fast", "8"},
        {"8", std::nullopt, "8"},
        {std::nullopt, "0", " "},
        {std::nullopt, std::nullopt, " "},
    };
    int i = 0;
    for (const Case& c : cases)
    {
        // The running number gives each case its own file, s0.k7r, s1.k7r and so on, so no case
        // reads the file of another.
        const auto entry = Read(MakeRaw(Numbered("s", i++), {{"SH_DESC", c.description}, {"SHUTTER", c.seconds}}));
        EXPECT_EQ(Ascii(entry->m_usShutter), c.text)
            << "SH_DESC " << c.description.value_or("-") << ", SHUTTER " << c.seconds.value_or("-");
    }
}

// "17 to 70" is shortened to "17-70" in the brackets, and a text without that form, such as
// "wide", is shown unchanged. A range of "50" beside a focal length of 50 adds no brackets.
// Without a focal length the range alone gives no text.
TEST_F(EntryTest, FocalLengthTextShowsTheLensRange)
{
    struct Case
    {
        std::optional<std::string> focal;  // "FLENGTH"
        std::optional<std::string> range;  // "LENSFRANGE"
        const char* text;
    };
    const Case cases[] = {
        {"50", "17 to 70", "50 mm (17-70)"},
        {"50", "50", "50 mm"},
        {"50", std::nullopt, "50 mm"},
        {"50", "wide", "50 mm (wide)"},
        {std::nullopt, "17 to 70", " "},
    };
    int i = 0;
    for (const Case& c : cases)
    {
        const auto entry = Read(MakeRaw(Numbered("f", i++), {{"FLENGTH", c.focal}, {"LENSFRANGE", c.range}}));
        EXPECT_EQ(Ascii(entry->m_usFocalLength), c.text) << c.focal.value_or("-") << " / " << c.range.value_or("-");
    }
}

TEST_F(EntryTest, AFailedPropertiesRequestLeavesEveryPropertyAtItsDefault)
{
    // 4096 equal bytes under a raw extension: the file opens but cannot be read as a raw image, so
    // the request fails while the file size is still known.
    const FUnicodeStr url = Put("broken.k7r", Bytes(4096, 0x5A));
    // Has to exist before Read, which is where the line about the failed request is written.
    DebugCapture debug;
    const auto entry = Read(url);
    EXPECT_EQ(debug.LinesStartingWith("FImageFileListEntry::GetProps: IPManager returned ").size(), 1u) << debug.Text();
    // SetImageURL had set the flag from ".k7r", so this shows that GetProps can clear it, which a
    // new URL does not.
    EXPECT_FALSE(entry->m_bRawFile) << "\"PROCESSABLE\" decides over the extension";
    EXPECT_EQ(entry->m_llFileSize, 4096);
    EXPECT_EQ(entry->m_iCols, 0);
    EXPECT_EQ(Ascii(entry->m_usShutter), " ");
    EXPECT_EQ(Ascii(entry->m_usFocalLength), " ");
    EXPECT_EQ(Ascii(entry->m_usTime), " ");
}

// A caller that needs the whole list gets a copy of it with the entry's
// read; none when the request failed or was never made.
TEST_F(EntryTest, TheReadListIsThePropertiesRequestsWholeListWhenItEndedDone)
{
    FImageFileListEntry entry;
    entry.SetImageURL(MakeRaw("kept.k7r", {{"rpChromaNoise", "0.3"}}));
    std::unique_ptr<FPropList> read;
    // The list comes back through the last argument and belongs to the caller from then on.
    ASSERT_TRUE(entry.GetPropsAndThumbnail(m_Manager.get(), 160, 160, &read));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetIntPropValue("COLS", 0), 200u);
    EXPECT_EQ(Ascii(read->GetStrPropValue("rpChromaNoise", FUnicodeStr())), "0.3") << "a key the entry keeps nothing of";

    // The two failures differ in the return value only: the broken file gives true because it
    // opened, the missing one false. A caller who wants the list must therefore test the pointer,
    // not the result.
    const struct
    {
        const char* name;
        FUnicodeStr url;
        bool opens;
    } failing[] = {
        {"a request that fails", Put("broken.k7r", Bytes(4096, 0x5A)), true},
        {"a file that does not open", URL("missing.k7r"), false},
    };
    for (const auto& c : failing)
    {
        SCOPED_TRACE(c.name);
        DebugCapture debug;
        FImageFileListEntry other;
        other.SetImageURL(c.url);
        // Starts with a list in place, since a null pointer at the start would prove nothing about
        // resetting it.
        std::unique_ptr<FPropList> stale = std::make_unique<FPropList>(nullptr, "ImageProps");
        EXPECT_EQ(other.GetProps(m_Manager.get(), &stale), c.opens);
        EXPECT_EQ(stale, nullptr) << "no list from an earlier read stays";
    }
}

TEST_F(EntryTest, GetPropsNeedsAManagerAURLAndAFileThatOpens)
{
    FImageFileListEntry entry;
    // A marker that no file here would give, as the small raw files have 200 columns. If a refused
    // call touched the facts, the 7 would be gone at the end.
    entry.m_iCols = 7;
    EXPECT_FALSE(entry.GetProps(m_Manager.get())) << "no URL";
    // From here the URL is good, so the null manager is the sole reason for the next refusal;
    // after that the manager is good and the file is missing.
    entry.SetImageURL(MakeRaw("a.k7r"));
    EXPECT_FALSE(entry.GetProps(nullptr));
    entry.SetImageURL(URL("missing.k7r"));
    EXPECT_FALSE(entry.GetProps(m_Manager.get()));
    EXPECT_FALSE(entry.GetPropsAndThumbnail(m_Manager.get(), 160, 160));
    EXPECT_EQ(entry.m_iCols, 7) << "facts stay as they were";
    EXPECT_TRUE(m_Previews.m_Calls.empty()) << "no thumbnail without properties";
}

TEST_F(EntryTest, ThumbnailComesFromAPreviewRequestAndReplacesThePreviousOne)
{
    const FUnicodeStr url = MakeRaw("a.k7r");
    {
        // The inner scope ends the entry before the last count, so its destructor is covered too.
        FImageFileListEntry entry;
        entry.SetImageURL(url);
        ASSERT_TRUE(entry.GetPropsAndThumbnail(m_Manager.get(), 160, 160));
        // Stops the test if no call was recorded, as the next line takes the first element.
        ASSERT_EQ(m_Previews.m_Calls.size(), 1u);
        const PreviewCall& call = m_Previews.m_Calls[0];
        EXPECT_EQ(call.url, url);
        EXPECT_EQ(call.type, FIPManagerRequest::kRequestPreview);
        EXPECT_EQ(call.format, FIPManagerRequest::kDisplay);
        EXPECT_EQ(call.colorSpace, kColorSpaceAppleRGB);
        EXPECT_EQ(call.outputSize, (FSize{160, 160}));
        // The crop covers the whole output box, from 0, 0 to the 160 by 160 asked for.
        EXPECT_EQ(call.crop, (FRect{0, 0, 160, 160}));
        ASSERT_NE(entry.m_pThumbnail, nullptr);
        EXPECT_EQ(entry.m_pThumbnail->GetPixmapPtr()->GetPixelType(), FPixelClass32ARGB::Type());
        // The cast holds because the fake preview manager makes its images as CountedImage. A
        // count of 1 means that only the entry holds the image; 2 would be a leak from the
        // request.
        EXPECT_EQ(static_cast<CountedImage*>(entry.m_pThumbnail)->Refs(), 1) << "the request gave its own back";
        EXPECT_EQ(CountedImage::Alive(), 1);

        // A different size tells the new thumbnail from the old one, and the live count staying at
        // 1 shows that the old one was released when it was replaced.
        ASSERT_TRUE(entry.GetIFLEThumbnail(m_Manager.get(), 300, 300));
        EXPECT_EQ(entry.m_pThumbnail->GetPixmapPtr()->GetCols(), 300);
        EXPECT_EQ(CountedImage::Alive(), 1) << "the first thumbnail was released";
    }
    EXPECT_EQ(CountedImage::Alive(), 0) << "the entry released its thumbnail";
}

TEST_F(EntryTest, AFailedPreviewKeepsThePreviousThumbnail)
{
    FImageFileListEntry entry;
    EXPECT_FALSE(entry.GetIFLEThumbnail(m_Manager.get(), 160, 160)) << "no URL";
    entry.SetImageURL(MakeRaw("a.k7r"));
    EXPECT_FALSE(entry.GetIFLEThumbnail(nullptr, 160, 160));
    ASSERT_TRUE(entry.GetIFLEThumbnail(m_Manager.get(), 160, 160));
    // Held without a reference of its own and used only to compare addresses; the entry keeps the
    // image alive.
    FIPMImage* first = entry.m_pThumbnail;

    // From here on previews fail, so a thumbnail has to be in place already. The entry must give
    // it up only once a new one has arrived.
    m_Previews.m_bFail = true;
    DebugCapture debug;
    EXPECT_FALSE(entry.GetIFLEThumbnail(m_Manager.get(), 160, 160));
    EXPECT_EQ(debug.LinesStartingWith("FImageFileListEntry::GetIFLEThumbnail: IPManager returned 12 "
                                      "(No preview images found in image file)")
                  .size(),
              1u)
        << debug.Text();
    EXPECT_EQ(entry.m_pThumbnail, first);

    // A manager that throws.
    class Throwing : public FIPManager
    {
    public:
        bool IsBusy() override { return false; }
        void Idle() override {}
        void Request(FIPManagerRequest*) override { throw FException("out of order"); }
    } throwing;
    // The exception must not reach the caller: it becomes a debug line and a false result, and the
    // old thumbnail stays. The same capture serves both failures, which are told apart by the
    // start of their lines.
    EXPECT_FALSE(entry.GetIFLEThumbnail(&throwing, 160, 160));
    EXPECT_EQ(debug.LinesStartingWith("FImageFileList::GetIFLEThumbnail: unknown exception after call to "
                                      "pIpMgr->Request\n")
                  .size(),
              1u);
    EXPECT_EQ(entry.m_pThumbnail, first);
}

// A request that a manager ends in a state other than done or failed ends
// the wait too.
TEST_F(EntryTest, ACancelledPropertiesRequestDoesNotHang)
{
    // Request only puts the record into work, and the first Idle ends it as cancelled. A wait that
    // looked just for done or failed would loop here for good.
    class Cancelling : public FIPManager
    {
    public:
        bool IsBusy() override { return false; }
        void Idle() override
        {
            // Idle may be called before any request has been made, hence the check.
            if (m_pRequest != nullptr)
                m_pRequest->m_Async.m_eState.store(FAsync::kStateCancelled);
        }
        void Request(FIPManagerRequest* r) override
        {
            m_pRequest = r;
            r->m_Async.m_eState.store(FAsync::kStateWorking);
        }
        FIPManagerRequest* m_pRequest = nullptr;
    } cancelling;
    FImageFileListEntry entry;
    entry.SetImageURL(MakeRaw("a.k7r"));
    // The result is true since the file opened, even though no properties arrived; the texts stay
    // at their blank defaults.
    EXPECT_TRUE(entry.GetProps(&cancelling));
    EXPECT_EQ(Ascii(entry.m_usShutter), " ");
}

TEST_F(EntryTest, DeleteImageMovesUnlockedFilesToTheTrash)
{
    const auto entry = Read(MakeRaw("a.k7r"));
    EXPECT_TRUE(entry->DeleteImage());
    EXPECT_FALSE(Exists(Native("a.k7r")));
    // The entry still has its URL, but there is no file behind it any more, so a repeated delete
    // reports false and does not throw.
    EXPECT_FALSE(entry->DeleteImage()) << "already gone";

    // An entry that was never given a URL has nothing to delete.
    FImageFileListEntry empty;
    EXPECT_FALSE(empty.DeleteImage());
}

TEST_F(EntryTest, DeleteImageKeepsLockedFilesAndWhatTheStorageRefuses)
{
    MakeRaw("locked.k7r");
    // Taking away write permission is what makes the file count as locked. It has to happen before
    // Read, because m_bLocked is filled in by GetProps.
    ASSERT_EQ(chmod(Native("locked.k7r").c_str(), 0444), 0);
    const auto locked = Read(URL("locked.k7r"));
    EXPECT_TRUE(locked->m_bLocked);
    EXPECT_FALSE(locked->DeleteImage());
    EXPECT_TRUE(Exists(Native("locked.k7r")));

    // The camera's storage throws instead of moving to the trash.
    MakeRaw("b.k7r");
    // The same file on disk reached through a camera URL. It is not locked, so the delete gets as
    // far as the storage; the exception thrown there is caught in DeleteImage, which logs it and
    // returns false.
    const auto onCamera = Read(CameraURL(URL("b.k7r")));
    DebugCapture debug;
    EXPECT_FALSE(onCamera->DeleteImage());
    EXPECT_TRUE(Exists(Native("b.k7r")));
    EXPECT_EQ(debug.LinesStartingWith("FImageFileListEntry::DeleteImage: caught FException File I/O exception "
                                      "(camera: images are deleted on the camera only)")
                  .size(),
              1u)
        << debug.Text();
}
}  // namespace
