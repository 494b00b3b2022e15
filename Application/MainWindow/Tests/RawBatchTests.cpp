// The main window's batch operations through its manager: a colour mode or
// white-balance preset written into the selected raw files (with the dialog,
// the progress window and its cancel), the turn of the selected files and
// the grid thumbnails made again from the files.
#include <QApplication>
#include <QColor>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ColorModeChangeWindowController.h"
#include "FAsync.h"
#include "FICache.h"
#include "FIPManager.h"
#include "FIPManagerRequest.h"
#include "FLocalizedString.h"
#include "FModalRun.h"
#include "FNotificationCenter.h"
#include "FPlatformPath.h"
#include "FPropList.h"
#include "FQtText.h"
#include "K7RFixtureGenerator.h"
#include "K7RRecipe.h"
#include "MainMenus.h"
#include "Preferences.h"
#include "DefaultsKeys.h"
#include "MainWindowController.h"
#include "NSThumbnailItem.h"
#include "NotificationNames.h"
#include "RawFileWrites.h"
#include "SimpleProgressWindowController.h"
#include "ThumbPicture.h"
#include "ThumbnailView.h"
#include "VbnPathAddition.h"
#include "WhiteBalanceChangeWindowController.h"
#include "Support/FileTestSupport.h"
#include "Support/MainWindowTestSupport.h"
#include "Support/ScriptedPickDialogs.h"
#include "Support/WidgetTestSupport.h"
#include "Support/TiffTestSupport.h"
#include "Support/TurnTestSupport.h"
#include "AlertResponder.h"
#include "DebugCapture.h"
#include "TestFolders.h"

namespace rawbatch
{
using Item = ThumbnailView::Item;
using ItemArray = ThumbnailView::ItemArray;
using lvtest::K7RFixtureGenerator;
using lvtest::K7RRecipe;

std::u16string Wide(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

std::u16string U16(const FUnicodeStr& text)
{
    return std::u16string(reinterpret_cast<const char16_t*>(text.GetUnicodeString()), text.GetLength());
}

// A small raw file: its camera's colour mode and white balance as shot are
// the properties, the current ones the header's labels.
K7RRecipe SmallRaw(const std::string& shotMode = "Standard", const std::string& shotBalance = "Daylight")
{
    K7RRecipe recipe = K7RRecipe::ByName("F-basic");
    recipe.rawSize = {K7RRecipe::kMinRawSide, K7RRecipe::kMinRawSide};
    recipe.headerSize = {320, 240};
    recipe.darkFrame = false;
    recipe.previews = {{160, 120}, {320, 240}};
    recipe.SetProperty("CM_DESC", shotMode);
    recipe.SetProperty("WB_DESC", shotBalance);
    return recipe;
}

// Forgets every cached property list and picture, so that files are read
// again from disk.
void DropCache()
{
    FICache* cache = FICache::Create();
    const unsigned limit = cache->GetCacheMaxSize();
    cache->SetCacheMaxSize(0);
    cache->SetCacheMaxSize(limit);
}

// The file's properties as a fresh manager reads them from disk ("" for a
// key the file does not have; "<unread>" when the read failed).
std::map<std::string, std::u16string> Props(const std::string& path, const std::vector<std::string>& keys)
{
    DropCache();
    std::map<std::string, std::u16string> out;
    FIPManager* manager = FIPManager::Create();
    FIPManagerRequest request;
    request.m_usURL = lvtest::DiskURL(path);
    request.m_eType = FIPManagerRequest::kRequestProperties;
    RawFileWrites::RunRequest(*manager, request);
    for (const std::string& key : keys)
    {
        if (request.m_Async.m_eState.load() != FAsync::kStateDone || request.m_pImageProps == nullptr)
            out[key] = u"<unread>";
        else
            out[key] = U16(request.m_pImageProps->GetStrPropValue(FUnicodeStr(key.c_str()), FUnicodeStr("")));
    }
    FIPManager::Destroy(manager);
    return out;
}

std::u16string Prop(const std::string& path, const std::string& key)
{
    return Props(path, {key})[key];
}

bool WriteBitsOff(const std::string& path)
{
    struct stat info{};
    return stat(path.c_str(), &info) == 0 && (info.st_mode & 0222) == 0;
}

// Counts "ImagePropertyUpdatedNotification" by its path while alive; can
// press the progress window's Cancel when it arrives.
class PropertyNotes
{
public:
    explicit PropertyNotes(MainWindowController& controller) : m_controller(controller)
    {
        FNotificationCenter::Default().AddObserver(this, kNote_ImagePropertyUpdatedNotification,
                                                   [this](const FNotification& note) {
                                                       const std::u16string* path = note.object.Text();
                                                       m_paths.push_back(path != nullptr ? *path : u"<no text>");
                                                       if (SimpleProgressWindowController* shown =
                                                               m_controller.batchProgressWindowController())
                                                           m_words.emplace_back(shown->window()->windowTitle(),
                                                                                shown->messageTF->text());
                                                       if (m_cancelOnFirst && m_paths.size() == 1)
                                                       {
                                                           SimpleProgressWindowController* progress =
                                                               m_controller.batchProgressWindowController();
                                                           if (progress != nullptr)
                                                           {
                                                               m_progressShown = progress->window()->isVisible();
                                                               progress->cancelButton->click();
                                                           }
                                                       }
                                                   });
    }
    ~PropertyNotes() { FNotificationCenter::Default().RemoveObserver(this); }
    PropertyNotes(const PropertyNotes&) = delete;
    PropertyNotes& operator=(const PropertyNotes&) = delete;

    void cancelOnFirst() { m_cancelOnFirst = true; }
    // The progress window's title and message at each note.
    const std::vector<std::pair<QString, QString>>& progressWords() const { return m_words; }
    const std::vector<std::u16string>& paths() const { return m_paths; }
    bool progressShown() const { return m_progressShown; }

private:
    MainWindowController& m_controller;
    std::vector<std::u16string> m_paths;
    bool m_cancelOnFirst = false;
    bool m_progressShown = false;
    std::vector<std::pair<QString, QString>> m_words;
};

class RawBatchTest : public lvtest::MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        lvtest::EnsureDiskRegistered();
        m_dialogs = std::make_unique<lvtest::ScriptedPickDialogs>([this](lvtest::PickDialogScript& dialog) {
            ++m_dialogRuns;
            m_dialogText = dialog.selectedFileText();
            m_dialogEntries = static_cast<std::size_t>(dialog.entryCount());
            m_dialogNib = dialog.nibName();
            dialog.setComboSelectedIndex(m_index);
            return m_answer;
        });
    }
    void TearDown() override
    {
        m_dialogs.reset();
        m_controller.reset();
        DropCache();
        Preferences::setPreferenceKey(kPref_CurrentDir, std::nullopt);
        MainWindowTest::TearDown();
    }

    MainWindowController& Controller()
    {
        if (!m_controller)
        {
            m_controller = std::make_unique<MainWindowController>();
            m_controller->window();
        }
        return *m_controller;
    }
    ThumbnailView& Grid() { return *Controller().mThumbnailView; }

    std::string Path(const std::string& name) const { return m_folder / name; }
    Item MakeItem(const std::string& name, bool locked = false)
    {
        auto item = std::make_shared<NSThumbnailItem>();
        item->setFileName(Wide(name));
        item->SetPath(Path(name));
        item->setFileURl(convertPathToBrenikURLString(std::string_view(Path(name))));
        item->SetLock(locked);
        if (locked)
            chmod(Path(name).c_str(), 0444);
        return item;
    }
    Item Raw(const std::string& name, const K7RRecipe& recipe, bool locked = false)
    {
        K7RFixtureGenerator::Write(recipe, Path(name));
        return MakeItem(name, locked);
    }
    // A new folder in the test's folder.
    std::string NewFolder(const std::string& name)
    {
        const std::string folder = Path(name);
        EXPECT_EQ(mkdir(folder.c_str(), 0755), 0);
        return folder;
    }
    // The window shows `folder` at thumbnail size `size`, drawn once. The
    // workers make no pictures: the files named in `pictures` have the
    // small picture given, as the workers had made it.
    void ShowFolderAt(const std::string& folder, int size,
                      const std::map<std::string, NSThumbnailItem::Picture>& pictures)
    {
        MainWindowController& controller = Controller();
        Grid().setPictureMakers([](NSThumbnailItem&) {}, [](NSThumbnailItem&) {});
        controller.showWindow();
        controller.mThumbnailSizeSlider->setValue(size);
        controller.ChangeThumbnailSize(controller.mThumbnailSizeSlider);
        Preferences::setPreferenceKey(kPref_CurrentDir, FDefaultsValue(FPlatformPath::DecodeName(folder)));
        controller.MakeSelectFolderImageArray();
        EXPECT_TRUE(lvtest::FinishFolderRead(controller));
        for (const auto& [name, picture] : pictures)
            if (const Item item = Grid().findThumbnailItem(folder + "/" + name))
                item->setSmallThumbCGImage(picture);
        Grid().repaint();
        Grid().stopMakingThumbnail();
    }
    // Shows the items in the grid and selects those at `selected`.
    void Show(const ItemArray& items, const std::vector<int>& selected)
    {
        Grid().SetThumbnailArray(std::make_shared<const ItemArray>(items));
        Grid().setSelIndexes(selected);
    }
    void ColourMode(int index, int answer = 1)
    {
        m_index = index;
        m_answer = answer;
        Controller().setColorModeToImages(nullptr);
    }
    void WhiteBalance(int index, int answer = 1)
    {
        m_index = index;
        m_answer = answer;
        Controller().setWhiteBalanceToImages(nullptr);
    }

    lvtest::TempFolder m_folder;
    std::unique_ptr<MainWindowController> m_controller;
    std::unique_ptr<lvtest::ScriptedPickDialogs> m_dialogs;
    int m_index = 0;
    int m_answer = 1;
    int m_dialogRuns = 0;
    std::u16string m_dialogText;
    std::size_t m_dialogEntries = 0;
    std::string m_dialogNib;
};

// --- Colour mode and white balance ---

TEST_F(RawBatchTest, EachEntryWritesItsLabelAndTellsTheWindows)
{
    const Item raw = Raw("IMG_0001.K7R", SmallRaw("Portrait", "Shade"));
    Show({raw}, {0});
    PropertyNotes notes(Controller());

    const char16_t* const modes[] = {u"Standard", u"Vivid ", u"Neutral", u"Portrait", u"Landscape"};
    for (int index = 0; index < 5; ++index)
    {
        ColourMode(index);
        EXPECT_EQ(Prop(raw->mFilePath(), "CM_DESC"), modes[index]) << index;
    }
    EXPECT_EQ(m_dialogNib, "ColorModeChangeWindow");
    EXPECT_EQ(m_dialogEntries, 6u);
    // One file: the dialog names it.
    EXPECT_EQ(m_dialogText, u"IMG_0001.K7R");
    const char16_t* const balances[] = {u"Sunlight", u"Shade", u"Overcast", u"Incandescent",
                                        u"Fluorescent", u"Flash", u"Auto", u"Monochrome"};
    for (int index = 0; index < 8; ++index)
    {
        WhiteBalance(index);
        EXPECT_EQ(Prop(raw->mFilePath(), "WB_DESC"), balances[index]) << index;
    }
    EXPECT_EQ(m_dialogNib, "WhiteBalanceChangeWindow");
    EXPECT_EQ(m_dialogEntries, 9u);
    // The last entry, and any index past it, is the file's own setting.
    WhiteBalance(8);
    EXPECT_EQ(Prop(raw->mFilePath(), "WB_DESC"), u"Shade");
    WhiteBalance(1);
    WhiteBalance(9);
    EXPECT_EQ(Prop(raw->mFilePath(), "WB_DESC"), u"Shade");
    // The other label was left alone by the white-balance writes.
    EXPECT_EQ(Prop(raw->mFilePath(), "CM_DESC"), u"Landscape");

    // Each write told the windows once, with the file's path.
    EXPECT_EQ(notes.paths(), std::vector<std::u16string>(5 + 8 + 3, FPlatformPath::DecodeName(raw->mFilePath())));
}

TEST_F(RawBatchTest, TheOwnEntryRestoresEachFilesModeAsShot)
{
    K7RRecipe standard = SmallRaw("Standard");
    K7RRecipe portrait = SmallRaw("Portrait");
    K7RRecipe landscape = SmallRaw("Landscape");
    for (K7RRecipe* recipe : {&standard, &portrait, &landscape})
        recipe->colorMode = "Vivid ";
    // A file whose header has a label but whose camera wrote no property:
    // "Standard" as shot.
    K7RRecipe labelOnly = SmallRaw();
    labelOnly.colorMode = "Neutral";
    std::erase_if(labelOnly.properties, [](const auto& pair) { return pair.first == "CM_DESC"; });
    // A file of an older version without any colour mode: nothing to restore.
    K7RRecipe none = K7RRecipe::ByName("F-v22");
    std::erase_if(none.properties, [](const auto& pair) { return pair.first == "CM_DESC"; });
    none.rawSize = {K7RRecipe::kMinRawSide, K7RRecipe::kMinRawSide};
    none.darkFrame = false;

    const Item a = Raw("A.K7R", standard);
    const Item b = Raw("B.K7R", portrait);
    const Item c = Raw("C.K7R", landscape);
    const Item d = Raw("D.K7R", labelOnly);
    const Item e = Raw("E.K7R", none);
    const Item jpeg = MakeItem("F.JPG");
    std::ofstream(jpeg->mFilePath()) << "not read";
    ASSERT_EQ(Prop(b->mFilePath(), "CM_DESC"), u"Vivid ");
    ASSERT_EQ(Prop(e->mFilePath(), "CM_DESC_ORIG"), u"");
    const lvtest::Bytes before = lvtest::ReadFileBytes(e->mFilePath());
    Show({a, jpeg, b, c, d, e}, {0, 1, 2, 3, 4, 5});
    PropertyNotes notes(Controller());
    lvtest::DebugCapture debug;
    lvtest::AlertResponder alerts;

    ColourMode(5);

    EXPECT_EQ(m_dialogText, FLocalizedString::Get("InfoWinMulitpleImages213"));
    EXPECT_EQ(Prop(a->mFilePath(), "CM_DESC"), u"Standard");
    EXPECT_EQ(Prop(b->mFilePath(), "CM_DESC"), u"Portrait");
    EXPECT_EQ(Prop(c->mFilePath(), "CM_DESC"), u"Landscape");
    EXPECT_EQ(Prop(d->mFilePath(), "CM_DESC"), u"Standard");
    // Not written, and said so.
    EXPECT_EQ(lvtest::ReadFileBytes(e->mFilePath()), before);
    EXPECT_EQ(debug.LinesStartingWith("[MainWindowController setColorModeToImages]: " + e->mFilePath() +
                                      " has no colour mode as shot")
                  .size(),
              1u);
    ASSERT_EQ(alerts.Count(), 1u);
    EXPECT_EQ(alerts.Alerts().front().request.informative,
              u"E.K7R: " + FQtText::Localized("BatchNotChangedNothingAsShot").toStdU16String());
    std::vector<std::u16string> told;
    for (const Item& item : {a, b, c, d})
        told.push_back(FPlatformPath::DecodeName(item->mFilePath()));
    EXPECT_EQ(notes.paths(), told);
}

TEST_F(RawBatchTest, NoRawFileNoDialogAndCancelWritesNothing)
{
    const Item jpeg = MakeItem("A.JPG");
    std::ofstream(jpeg->mFilePath()) << "not read";
    const Item raw = Raw("B.K7R", SmallRaw());
    Show({jpeg, raw}, {0});
    PropertyNotes notes(Controller());

    ColourMode(1);
    WhiteBalance(0);
    EXPECT_EQ(m_dialogRuns, 0);

    // The dialog's Cancel (answer 0): nothing written, no progress window.
    Grid().setSelIndexes({0, 1});
    const lvtest::Bytes before = lvtest::ReadFileBytes(raw->mFilePath());
    ColourMode(1, 0);
    WhiteBalance(0, 0);
    EXPECT_EQ(m_dialogRuns, 2);
    // Only the raw file is offered: the dialog names it.
    EXPECT_EQ(m_dialogText, u"B.K7R");
    EXPECT_EQ(lvtest::ReadFileBytes(raw->mFilePath()), before);
    EXPECT_TRUE(notes.paths().empty());
    EXPECT_EQ(Controller().batchProgressWindowController(), nullptr);
}

// The progress window names the command and the file in hand (a line
// break of a name shown as a symbol, so that the line stays one line).
TEST_F(RawBatchTest, TheProgressWindowNamesTheCommandAndTheFileInHand)
{
    const Item a = Raw("A.K7R", SmallRaw());
    // A name that holds a place marker of the message too.
    const Item b = Raw("two\nlines %1.K7R", SmallRaw());
    Show({a, b}, {0, 1});
    PropertyNotes notes(Controller());

    ColourMode(1);
    WhiteBalance(1);

    const QString modeTitle = FQtText::Localized("BatchColorModeTitle");
    const QString balanceTitle = FQtText::Localized("BatchWhiteBalanceTitle");
    const QString file = FQtText::Localized("BatchSettingFile");
    const QString shownB = QString::fromUtf16(u"two\u21B5lines %1.K7R");
    const std::vector<std::pair<QString, QString>> expected = {
        {modeTitle, file.arg("A.K7R", "1", "2")},
        {modeTitle, file.arg(shownB, "2", "2")},
        {balanceTitle, file.arg("A.K7R", "1", "2")},
        {balanceTitle, file.arg(shownB, "2", "2")},
    };
    EXPECT_EQ(notes.progressWords(), expected);
    for (const auto& [title, message] : expected)
        EXPECT_FALSE(title.isEmpty() || message.isEmpty() || title == FQtText::Localized("CopyImageDialogTitle"));
}

TEST_F(RawBatchTest, CancelInTheProgressWindowStopsAfterTheFileInWork)
{
    const Item a = Raw("A.K7R", SmallRaw());
    const Item b = Raw("B.K7R", SmallRaw());
    const Item c = Raw("C.K7R", SmallRaw());
    Show({a, b, c}, {0, 1, 2});
    PropertyNotes notes(Controller());
    notes.cancelOnFirst();

    ColourMode(1);

    EXPECT_TRUE(notes.progressShown());
    EXPECT_EQ(notes.paths().size(), 1u);
    EXPECT_EQ(Prop(a->mFilePath(), "CM_DESC"), u"Vivid ");
    EXPECT_EQ(Prop(b->mFilePath(), "CM_DESC"), u"Standard");
    EXPECT_EQ(Prop(c->mFilePath(), "CM_DESC"), u"Standard");
    // The progress window went with the operation.
    EXPECT_EQ(Controller().batchProgressWindowController(), nullptr);
}

// A click on the window's point `at` (in `widget`'s coordinates), delivered
// through the window system's road as a user's click is.
void ClickAt(QWidget* widget, QPoint at)
{
    QWidget* window = widget->window();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, widget->mapTo(window, at));
}

// The user clicks while the batch holds the main thread: the clicks wait in
// the event queue, as real ones do, until the batch lets them through
// between two files. The one on Cancel stops the run after the file in
// hand; the one on the main window's Info button is dropped, since only the
// progress window takes input while it runs.
TEST_F(RawBatchTest, ARealClickOnCancelLandsBetweenTwoFilesAndStopsTheRun)
{
    const Item a = Raw("A.K7R", SmallRaw());
    const Item b = Raw("B.K7R", SmallRaw());
    const Item c = Raw("C.K7R", SmallRaw());
    Show({a, b, c}, {0, 1, 2});
    const lvtest::Bytes bBefore = lvtest::ReadFileBytes(b->mFilePath());
    const lvtest::Bytes cBefore = lvtest::ReadFileBytes(c->mFilePath());
    MainWindowController& controller = Controller();
    PropertyNotes notes(controller);
    const int observer = 0;
    bool queued = false;
    FNotificationCenter::Default().AddObserver(&observer, kNote_ImagePropertyUpdatedNotification,
                                               [&](const FNotification&) {
                                                   if (queued)
                                                       return;
                                                   queued = true;
                                                   QMetaObject::invokeMethod(
                                                       qApp,
                                                       [&controller] {
                                                           ClickAt(controller.mInfoButton,
                                                                   controller.mInfoButton->rect().center());
                                                           if (SimpleProgressWindowController* progress =
                                                                   controller.batchProgressWindowController())
                                                               ClickAt(progress->cancelButton,
                                                                       progress->cancelButton->rect().center());
                                                       },
                                                       Qt::QueuedConnection);
                                               });

    ColourMode(1);
    FNotificationCenter::Default().RemoveObserver(&observer);
    QCoreApplication::processEvents();

    ASSERT_TRUE(queued);
    EXPECT_EQ(notes.paths().size(), 1u) << "the run went on after the click";
    EXPECT_EQ(Prop(a->mFilePath(), "CM_DESC"), u"Vivid ");
    EXPECT_EQ(lvtest::ReadFileBytes(b->mFilePath()), bBefore);
    EXPECT_EQ(lvtest::ReadFileBytes(c->mFilePath()), cBefore);
    EXPECT_FALSE(controller.isOpenImageInfoPanel()) << "the main window took a click during the run";
    EXPECT_EQ(controller.batchProgressWindowController(), nullptr);
}

// A Cancel posted to the progress window after the first file stops the
// colour-mode and the white-balance run alike, also while the platform does
// not show the window (the offscreen platform, a window not mapped yet):
// the run lets the window's events through between two files either way.
TEST_F(RawBatchTest, ACancelPostedAfterTheFirstFileStopsEitherRunShownOrNot)
{
    for (const bool whiteBalance : {false, true})
        for (const bool shown : {true, false})
        {
            SCOPED_TRACE(testing::Message() << (whiteBalance ? "white balance" : "colour mode")
                                            << (shown ? ", shown" : ", not shown"));
            const Item a = Raw("A.K7R", SmallRaw());
            const Item b = Raw("B.K7R", SmallRaw());
            const Item c = Raw("C.K7R", SmallRaw());
            Show({a, b, c}, {0, 1, 2});
            const lvtest::Bytes bBefore = lvtest::ReadFileBytes(b->mFilePath());
            MainWindowController& controller = Controller();
            PropertyNotes notes(controller);
            const int observer = 0;
            bool posted = false;
            FNotificationCenter::Default().AddObserver(
                &observer, kNote_ImagePropertyUpdatedNotification, [&](const FNotification&) {
                    SimpleProgressWindowController* progress = controller.batchProgressWindowController();
                    if (posted || progress == nullptr)
                        return;
                    posted = true;
                    if (!shown)
                        progress->window()->hide();
                    QMetaObject::invokeMethod(
                        progress->cancelButton, [progress] { progress->cancelButton->click(); }, Qt::QueuedConnection);
                });
            if (whiteBalance)
                WhiteBalance(1);
            else
                ColourMode(1);
            FNotificationCenter::Default().RemoveObserver(&observer);
            QCoreApplication::processEvents();
            ASSERT_TRUE(posted);
            EXPECT_EQ(notes.paths().size(), 1u) << "the run went on after the Cancel";
            EXPECT_EQ(lvtest::ReadFileBytes(b->mFilePath()), bBefore);
            EXPECT_EQ(controller.batchProgressWindowController(), nullptr);
        }
}

// A file whose version has no field for the setting is refused by the
// writer: the run goes on, and at its end one alert names each file that
// was not changed with the reason.
TEST_F(RawBatchTest, FilesNotChangedAreNamedInOneAlertAtTheEnd)
{
    K7RRecipe old = K7RRecipe::ByName("F-v22");
    old.rawSize = {K7RRecipe::kMinRawSide, K7RRecipe::kMinRawSide};
    old.darkFrame = false;
    const Item a = Raw("A.K7R", SmallRaw());
    const Item b = Raw("B.K7R", old);
    const Item c = Raw("C.K7R", old);
    Show({a, b, c}, {0, 1, 2});
    const lvtest::Bytes bBefore = lvtest::ReadFileBytes(b->mFilePath());
    lvtest::AlertResponder alerts;

    ColourMode(1);

    EXPECT_EQ(Prop(a->mFilePath(), "CM_DESC"), u"Vivid ");
    EXPECT_EQ(lvtest::ReadFileBytes(b->mFilePath()), bBefore);
    ASSERT_EQ(alerts.Count(), 1u);
    const FAlert::Request alert = alerts.Alerts().front().request;
    EXPECT_EQ(alert.message, FLocalizedString::Get("BatchSettingNotChanged"));
    // The reason in words, without the engine's error name.
    const std::u16string refused = FQtText::Localized("BatchNotChangedVersion").toStdU16String();
    EXPECT_EQ(alert.informative, u"B.K7R: " + refused + u"\nC.K7R: " + refused);

    // A run where every file changes says nothing.
    Show({a}, {0});
    ColourMode(2);
    EXPECT_EQ(alerts.Count(), 1u);
}

TEST_F(RawBatchTest, LockedFilesAreWrittenAndStayLockedAndFailuresAreLogged)
{
    const Item locked = Raw("A.K7R", SmallRaw("Standard", "Shade"), true);
    // A raw file cut short inside its header: its write fails.
    const Item broken = Raw("B.K7R", SmallRaw());
    {
        lvtest::Bytes bytes = lvtest::ReadFileBytes(broken->mFilePath());
        bytes.resize(100);
        lvtest::WriteFileBytes(broken->mFilePath(), bytes);
    }
    chmod(broken->mFilePath().c_str(), 0444);
    broken->SetLock(true);
    const lvtest::Bytes before = lvtest::ReadFileBytes(broken->mFilePath());
    Show({locked, broken}, {0, 1});
    PropertyNotes notes(Controller());
    lvtest::DebugCapture debug;
    lvtest::AlertResponder alerts;

    WhiteBalance(0);
    ColourMode(1);
    // The own entries need the file's properties, which cannot be read.
    WhiteBalance(8);
    ColourMode(5);

    // Each run named the broken file and why, in words.
    const std::u16string unwritten = FLocalizedString::Get("ErrorFileUnreadable");
    const std::u16string unread = FQtText::Localized("BatchNotChangedUnread").toStdU16String();
    ASSERT_EQ(alerts.Count(), 4u);
    const std::u16string reasons[] = {unwritten, unwritten, unread, unread};
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(alerts.Alerts()[i].request.informative, u"B.K7R: " + reasons[i]) << i;

    EXPECT_EQ(Prop(locked->mFilePath(), "WB_DESC"), u"Shade");
    EXPECT_EQ(Prop(locked->mFilePath(), "CM_DESC"), u"Standard");
    for (const Item& item : {locked, broken})
    {
        EXPECT_TRUE(WriteBitsOff(item->mFilePath())) << item->mFilePath();
        EXPECT_TRUE(item->mIsLock()) << item->mFilePath();
    }
    EXPECT_EQ(lvtest::ReadFileBytes(broken->mFilePath()), before);
    // Only the good file told the windows; the broken one was logged.
    EXPECT_EQ(notes.paths(), std::vector<std::u16string>(4, FPlatformPath::DecodeName(locked->mFilePath())));
    for (const char* line : {"[MainWindowController setWhiteBalanceToImages]: IPManager returned ",
                             "[MainWindowController setColorModeToImages]: IPManager returned ",
                             "MainWindowController : IPManagersetWhiteBalanceToImagesreturned ",
                             "MainWindowController : setColorModeToImages "})
        EXPECT_EQ(debug.LinesStartingWith(line).size(), 1u) << line;
}

TEST_F(RawBatchTest, TheMenuItemsRunTheOperations)
{
    const Item raw = Raw("A.K7R", SmallRaw());
    Show({raw}, {0});
    m_answer = 0;
    EXPECT_TRUE(PerformMenuAction(Controller(), "setColorModeToImages:", nullptr));
    EXPECT_EQ(m_dialogNib, "ColorModeChangeWindow");
    EXPECT_TRUE(PerformMenuAction(Controller(), "setWhiteBalanceToImages:", nullptr));
    EXPECT_EQ(m_dialogNib, "WhiteBalanceChangeWindow");
    EXPECT_EQ(m_dialogRuns, 2);
}

// The dialogs list their entries in the order of the values and answer what
// their buttons say.
TEST_F(RawBatchTest, TheDialogsListTheirEntriesAndAnswerByTheirButtons)
{
    m_dialogs.reset();
    ColorModeChangeWindowController colour;
    colour.window();
    ASSERT_EQ(colour._comboBox->count(), 6);
    EXPECT_EQ(colour.comboSelectedIndex(), 0);
    EXPECT_EQ(colour._comboBox->itemText(1).toStdU16String(), FLocalizedString::Get("ColorModeVivid"));
    EXPECT_EQ(colour._comboBox->itemText(5).toStdU16String(), FLocalizedString::Get("EditPanelWBSettingOriginal"));
    WhiteBalanceChangeWindowController balance;
    balance.window();
    ASSERT_EQ(balance._comboBox->count(), 9);
    EXPECT_EQ(balance._comboBox->itemText(6).toStdU16String(), FLocalizedString::Get("InfoWinWBSettingAuto184"));

    auto previous = FModalRun::SetResponder([](QDialog& dialog) {
        for (QPushButton* button : dialog.findChildren<QPushButton*>())
            if (button->text().toStdU16String() == FLocalizedString::Get("SaveButton"))
                button->click();
        return dialog.result();
    });
    balance._comboBox->setCurrentIndex(3);
    EXPECT_EQ(balance.runModal(), 1);
    EXPECT_EQ(balance.comboSelectedIndex(), 3);
    FModalRun::SetResponder(std::move(previous));
}

// The commands make the real dialogs through their default factories:
// Save without a change writes the entry each dialog opens on.
TEST_F(RawBatchTest, TheRealDialogsSavedUnchangedWriteAutoAndStandard)
{
    m_dialogs.reset();
    const Item raw = Raw("IMG_0001.K7R", SmallRaw("Portrait", "Shade"));
    Show({raw}, {0});
    std::vector<std::string> runs;
    lvtest::ModalResponder save([&runs](QDialog& dialog) {
        runs.push_back(dialog.objectName().toStdString());
        for (QPushButton* button : dialog.findChildren<QPushButton*>())
            if (button->text().toStdU16String() == FLocalizedString::Get("SaveButton"))
                button->click();
        return dialog.result();
    });
    Controller().setWhiteBalanceToImages(nullptr);
    EXPECT_EQ(Prop(raw->mFilePath(), "WB_DESC"), u"Auto");
    Controller().setColorModeToImages(nullptr);
    EXPECT_EQ(Prop(raw->mFilePath(), "CM_DESC"), u"Standard");
    EXPECT_EQ(runs, (std::vector<std::string>{"WhiteBalanceChangeWindow", "ColorModeChangeWindow"}));
}

// --- Turning and thumbnails ---

// A JPEG file of `width` x `height` made by the program's writer.
void WriteJpeg(const std::string& path, int width, int height)
{
    turntest::JpegSpec spec;
    spec.width = width;
    spec.height = height;
    spec.thumbnail = false;
    lvtest::WriteFileBytes(path, turntest::MakeJpeg(spec));
}

turntest::Picture DecodedFile(const std::string& path)
{
    return turntest::DecodeJpeg(lvtest::ReadFileBytes(path));
}

// Swaps the program's main manager for a fake while alive.
class FakeMainManager
{
public:
    FakeMainManager() : m_previous(SharedEngine::Current()->setMainManagerForTesting(&fake)) {}
    ~FakeMainManager() { SharedEngine::Current()->setMainManagerForTesting(m_previous); }
    FakeMainManager(const FakeMainManager&) = delete;
    FakeMainManager& operator=(const FakeMainManager&) = delete;

    FakeManager fake;

private:
    FIPManager* m_previous;
};

TEST_F(RawBatchTest, ARawFileTurnsByItsSettingAndGetsAThumbnailAtTheSlidersReadSize)
{
    const Item raw = Raw("A.K7R", SmallRaw(), true);
    Show({raw}, {0});
    MainWindowController& controller = Controller();
    controller.MakeThumbnailImageRep(*raw);
    ASSERT_EQ(raw->getOrgImgWidth(), 320u);
    ASSERT_EQ(raw->getOrgImgHeight(), 240u);
    const NSThumbnailItem::Picture old = raw->mThumbnailImageRep();
    ASSERT_TRUE(old);
    ASSERT_GT(old->Columns(), old->Rows());
    ASSERT_EQ(controller.thumbnailReadSize(), 160);
    controller.mThumbnailSizeSlider->setValue(200);

    EXPECT_FALSE(controller.rotateImageByIPManager(1));

    EXPECT_EQ(Prop(raw->mFilePath(), "ROTATION"), u"90");
    // The read size was brought up to the slider first; the preview is
    // turned upright inside it.
    EXPECT_EQ(controller.thumbnailReadSize(), 256);
    const NSThumbnailItem::Picture turned = raw->mThumbnailImageRep();
    ASSERT_TRUE(turned);
    EXPECT_NE(turned, old);
    EXPECT_EQ(turned->Rows(), 256u);
    EXPECT_EQ(turned->Columns(), 192u);
    // The grid draws the new picture, not the workers' old ones; it is the
    // small picture too, and the large one is made again from the file.
    ASSERT_TRUE(raw->mThumbnailImage());
    EXPECT_EQ(raw->mThumbnailImage()->Columns(), 192u);
    ASSERT_TRUE(raw->smallThumbCGImage());
    EXPECT_TRUE(raw->smallThumbCGImage()->SharesPixelsWith(*turned));
    EXPECT_FALSE(raw->largeThumbCGImage());
    // The sides swapped; the lock is back.
    EXPECT_EQ(raw->getOrgImgWidth(), 240u);
    EXPECT_EQ(raw->getOrgImgHeight(), 320u);
    EXPECT_TRUE(WriteBitsOff(raw->mFilePath()));
    EXPECT_TRUE(raw->mIsLock());

    controller.rotateImageByIPManager(0);
    EXPECT_EQ(Prop(raw->mFilePath(), "ROTATION"), u"0");
    EXPECT_GT(raw->mThumbnailImageRep()->Columns(), raw->mThumbnailImageRep()->Rows());
    controller.rotateImageByIPManager(0);
    EXPECT_EQ(Prop(raw->mFilePath(), "ROTATION"), u"270");
}

// --- The grid's pictures after a turn ---

constexpr std::uint32_t kRed = 0xDC1E1Eu;
constexpr std::uint32_t kBlue = 0x1E1EDCu;

// A JPEG file without an EXIF thumbnail whose stored picture is red in its
// left half and blue in its right half, with the orientation given.
void WriteHalvesJpeg(const std::string& path, int width, int height, int orientation)
{
    turntest::JpegSpec spec;
    spec.width = width;
    spec.height = height;
    spec.thumbnail = false;
    spec.pixel = [width](int x, int) { return x < width / 2 ? kRed : kBlue; };
    turntest::Bytes stream = turntest::MakeJpeg(spec);
    if (orientation != 1)
        turntest::PatchOrientation(stream, orientation);
    lvtest::WriteFileBytes(path, stream);
}

bool NearColour(std::uint32_t argb, std::uint32_t rgb)
{
    for (int shift : {16, 8, 0})
        if (std::abs(static_cast<int>((argb >> shift) & 0xFFu) - static_cast<int>((rgb >> shift) & 0xFFu)) > 60)
            return false;
    return true;
}

// Whether a picture stands upright, red above blue.
::testing::AssertionResult RedAboveBlue(const ThumbPicture& picture)
{
    const std::uint32_t x = picture.Columns() / 2;
    if (picture.Columns() >= picture.Rows())
        return ::testing::AssertionFailure() << picture.Columns() << " x " << picture.Rows() << " lies on its side";
    if (!NearColour(picture.Pixel(x, picture.Rows() / 4), kRed) ||
        !NearColour(picture.Pixel(x, picture.Rows() * 3 / 4), kBlue))
        return ::testing::AssertionFailure() << "not red above blue";
    return ::testing::AssertionSuccess();
}

// The cell of `item` as the grid draws it now: red above blue inside its
// picture rectangle, which stands upright.
::testing::AssertionResult CellShowsRedAboveBlue(ThumbnailView& grid, const Item& item)
{
    QImage target(grid.size(), QImage::Format_ARGB32);
    target.fill(Qt::magenta);
    grid.setCellTargetForTesting(&target);
    grid.DrawThumbnail(item, false);
    grid.setCellTargetForTesting(nullptr);
    const ThumbRect t = item->mThumbnailDisps().thumbRect;
    if (t.width <= 0.0f || t.height <= 0.0f)
        return ::testing::AssertionFailure() << "the cell is blank";
    if (t.width >= t.height)
        return ::testing::AssertionFailure() << "the picture lies on its side";
    const int x = static_cast<int>(t.x + t.width / 2);
    const QRgb top = target.pixel(x, static_cast<int>(t.y + t.height / 4));
    const QRgb bottom = target.pixel(x, static_cast<int>(t.y + t.height * 3 / 4));
    if (!NearColour(top, kRed) || !NearColour(bottom, kBlue))
        return ::testing::AssertionFailure() << "not red above blue: " << std::hex << top << ", " << bottom;
    return ::testing::AssertionSuccess();
}

// What the workers had made of a file before: a picture of its own size.
NSThumbnailItem::Picture WorkersPicture(std::uint32_t columns, std::uint32_t rows)
{
    return ThumbPicture::FromWords(columns, rows, std::vector<std::uint32_t>(std::size_t{columns} * rows, 0xFF808080u));
}

// The redraw that a turn asks for gives every visible cell a bitmap at the
// read size; one of a JPEG file with orientation 6 stands upright too.
TEST_F(RawBatchTest, TheRedrawAfterATurnShowsOtherPicturesUpright)
{
    for (const int size : {100, 200, 384})
    {
        SCOPED_TRACE(size);
        const std::string folder = NewFolder(std::to_string(size));
        // Stored 160 x 128, shown 128 x 160 with red above blue.
        WriteHalvesJpeg(folder + "/O.JPG", 160, 128, 6);
        WriteJpeg(folder + "/T.JPG", 160, 128);
        ShowFolderAt(folder, size, {{"O.JPG", WorkersPicture(128, 160)}, {"T.JPG", WorkersPicture(160, 128)}});
        Controller().rebuildSelIndexesFromPaths({folder + "/T.JPG"});

        Controller().rotateImageByIPManager(1);

        const Item sideways = Grid().findThumbnailItem(folder + "/O.JPG");
        const NSThumbnailItem::Picture drawn = sideways->mThumbnailImage();
        ASSERT_TRUE(drawn);
        EXPECT_TRUE(RedAboveBlue(*drawn));
        EXPECT_TRUE(CellShowsRedAboveBlue(Grid(), sideways));
    }
}

// The turned file's cell shows its turned picture at every size, also once
// the grid dropped its bitmaps (a cell that gets none, here a CMYK TIFF,
// makes it drop them when the read size is above 160).
TEST_F(RawBatchTest, ATurnedFilesCellShowsItsTurnedPictureAtEverySize)
{
    for (const int size : {100, 200, 384})
    {
        SCOPED_TRACE(size);
        const std::string folder = NewFolder(std::to_string(size));
        tifftest::ForeignTiff cmyk;
        cmyk.width = 160;
        cmyk.height = 128;
        cmyk.samples = 4;
        cmyk.photometric = PHOTOMETRIC_SEPARATED;
        ASSERT_TRUE(tifftest::WriteForeignTiff(folder + "/C.TIF", cmyk));
        // Red left of blue as stored; turned clockwise, red above blue.
        WriteHalvesJpeg(folder + "/T.JPG", 160, 128, 1);
        ShowFolderAt(folder, size, {{"T.JPG", WorkersPicture(160, 128)}});
        ASSERT_TRUE(Grid().findThumbnailItem(folder + "/C.TIF"));
        Controller().rebuildSelIndexesFromPaths({folder + "/T.JPG"});

        Controller().rotateImageByIPManager(1);
        const Item turned = Grid().findThumbnailItem(folder + "/T.JPG");
        ASSERT_EQ(DecodedFile(turned->mFilePath()).width, 128);
        // The redraws the turn asked for.
        for (int pass = 0; pass < 2; ++pass)
        {
            QApplication::processEvents();
            Grid().repaint();
        }
        EXPECT_TRUE(CellShowsRedAboveBlue(Grid(), turned));
    }
}

TEST_F(RawBatchTest, JpegFilesTurnOnDiskAndSmallOnesAreLeftAlone)
{
    WriteJpeg(Path("A.JPG"), 128, 112);
    WriteJpeg(Path("B.JPG"), 64, 48);
    WriteJpeg(Path("C.JPG"), 90, 120);
    WriteJpeg(Path("D.JPG"), 128, 112);
    const Item a = MakeItem("A.JPG");
    const Item b = MakeItem("B.JPG");
    const Item c = MakeItem("C.JPG");
    // The grid never read this one's size: it is read for the turn.
    const Item d = MakeItem("D.JPG");
    Show({a, b, c, d}, {2, 1, 0, 3});
    MainWindowController& controller = Controller();
    // The sizes as the grid's bitmaps read them.
    for (const Item& item : {a, b, c})
        controller.MakeThumbnailImageRep(*item);
    ASSERT_EQ(a->getOrgImgWidth(), 128u);
    ASSERT_EQ(a->getOrgImgHeight(), 112u);
    ASSERT_EQ(b->getOrgImgWidth(), 64u);
    ASSERT_EQ(c->getOrgImgWidth(), 90u);
    const lvtest::Bytes aBefore = lvtest::ReadFileBytes(a->mFilePath());
    const lvtest::Bytes bBefore = lvtest::ReadFileBytes(b->mFilePath());
    const lvtest::Bytes cBefore = lvtest::ReadFileBytes(c->mFilePath());
    const NSThumbnailItem::Picture old = a->mThumbnailImageRep();
    ASSERT_TRUE(old);

    // While the grid makes thumbnails nothing turns.
    Grid().scheduleVisibleLargeThumbnails();
    ASSERT_TRUE(Grid().isMakingThumbnail());
    controller.rotateImageByIPManager(1);
    Grid().stopMakingThumbnail();
    EXPECT_EQ(lvtest::ReadFileBytes(a->mFilePath()), aBefore);

    controller.rotateImageByIPManager(1);
    const turntest::Picture turned = DecodedFile(a->mFilePath());
    EXPECT_EQ(turned.width, 112);
    EXPECT_EQ(turned.height, 128);
    const NSThumbnailItem::Picture remade = a->mThumbnailImageRep();
    ASSERT_TRUE(remade);
    EXPECT_NE(remade, old);
    EXPECT_LT(remade->Columns(), remade->Rows());
    EXPECT_EQ(lvtest::ReadFileBytes(b->mFilePath()), bBefore);
    EXPECT_EQ(lvtest::ReadFileBytes(c->mFilePath()), cBefore);
    EXPECT_EQ(DecodedFile(d->mFilePath()).width, 112);
    EXPECT_EQ(d->getOrgImgWidth(), 112u);
    EXPECT_EQ(d->getOrgImgHeight(), 128u);
}

// The grid's workers keep no size of JPEG files: selecting one reads it, so
// the turn buttons offer a large picture and refuse a small one.
TEST_F(RawBatchTest, SelectingAPictureOfUnknownSizeReadsItForTheTurnButtons)
{
    WriteJpeg(Path("A.JPG"), 128, 112);
    WriteJpeg(Path("B.JPG"), 64, 48);
    const Item a = MakeItem("A.JPG");
    const Item b = MakeItem("B.JPG");
    MainWindowController& controller = Controller();
    Show({a, b}, {});
    struct Case
    {
        std::vector<int> selection;
        bool turn;
    };
    for (const Case& c : {Case{{1}, false}, Case{{0}, true}, Case{{1, 0}, true}})
    {
        Grid().setSelIndexes(c.selection);
        FNotificationCenter::Default().Post(kNote_SelectThumbnail, &controller);
        const std::string which = ::testing::PrintToString(c.selection);
        EXPECT_EQ(controller.mRotaLeftButton->isEnabled(), c.turn) << which;
        EXPECT_EQ(controller.mRotaRightButton->isEnabled(), c.turn) << which;
    }
    EXPECT_EQ(a->getOrgImgWidth(), 128u);
    EXPECT_EQ(a->getOrgImgHeight(), 112u);
    EXPECT_EQ(b->getOrgImgWidth(), 64u);
}

TEST_F(RawBatchTest, AFailedTurnKeepsTheLockAndTheOldThumbnail)
{
    const Item raw = Raw("A.K7R", SmallRaw(), true);
    {
        lvtest::Bytes bytes = lvtest::ReadFileBytes(raw->mFilePath());
        bytes.resize(100);
        chmod(raw->mFilePath().c_str(), 0644);
        lvtest::WriteFileBytes(raw->mFilePath(), bytes);
        chmod(raw->mFilePath().c_str(), 0444);
    }
    std::ofstream(Path("B.JPG")) << "no picture in here";
    const Item jpeg = MakeItem("B.JPG");
    const NSThumbnailItem::Picture rawOld = ThumbPicture::FromWords(2, 1, {0xFF000000u, 0xFFFFFFFFu});
    const NSThumbnailItem::Picture jpegOld = ThumbPicture::FromWords(2, 1, {0xFF000000u, 0xFFFFFFFFu});
    for (const Item& item : {raw, jpeg})
    {
        item->setOrgImgWidth(320);
        item->setOrgImgHeight(240);
    }
    raw->SetThumbImageRep(rawOld, nullptr);
    jpeg->SetThumbImageRep(jpegOld, nullptr);
    Show({raw, jpeg}, {0, 1});
    lvtest::DebugCapture debug;

    Controller().rotateImageByIPManager(1);

    EXPECT_EQ(raw->mThumbnailImageRep(), rawOld);
    EXPECT_EQ(jpeg->mThumbnailImageRep(), jpegOld);
    EXPECT_TRUE(WriteBitsOff(raw->mFilePath()));
    EXPECT_TRUE(raw->mIsLock());
    EXPECT_EQ(raw->getOrgImgWidth(), 320u);
    EXPECT_EQ(debug.LinesStartingWith("[MainWindowController rotateImageByIPManager]: IPManager returned ").size(), 1u);
    EXPECT_EQ(debug.LinesStartingWith("[MainWindowController rotateImageByIPManager]: " + jpeg->mFilePath()).size(), 1u);
}

TEST_F(RawBatchTest, OneThumbnailIsMadeAgainFromItsFile)
{
    const Item raw = Raw("A.K7R", SmallRaw(), true);
    const Item other = Raw("B.K7R", SmallRaw());
    Show({other, raw}, {1});
    MainWindowController& controller = Controller();
    controller.MakeThumbnailImageRep(*raw);
    ASSERT_GT(raw->mThumbnailImageRep()->Columns(), raw->mThumbnailImageRep()->Rows());
    // A review window wrote the turn into the file.
    {
        FIPManager* manager = FIPManager::Create();
        FIPManagerRequest request;
        request.m_usURL = lvtest::DiskURL(raw->mFilePath());
        request.m_eType = FIPManagerRequest::kRequestModify;
        request.m_pImageProps->SetStrPropValue(FUnicodeStr("ROTATION"), FUnicodeStr("+90"));
        chmod(raw->mFilePath().c_str(), 0644);
        RawFileWrites::RunRequest(*manager, request);
        chmod(raw->mFilePath().c_str(), 0444);
        ASSERT_EQ(request.m_Async.m_eState.load(), FAsync::kStateDone);
        FIPManager::Destroy(manager);
    }

    controller.updateThumbnailIamgeOfInvisibleArray(raw->mFilePath());
    NSThumbnailItem::Picture turned = raw->mThumbnailImageRep();
    ASSERT_TRUE(turned);
    EXPECT_LT(turned->Columns(), turned->Rows());
    EXPECT_TRUE(WriteBitsOff(raw->mFilePath()));
    EXPECT_TRUE(raw->mIsLock());
    EXPECT_FALSE(other->mThumbnailImageRep());

    raw->SetThumbImageRep(nullptr, nullptr);
    controller.updateK7RThumbnailImage();
    turned = raw->mThumbnailImageRep();
    ASSERT_TRUE(turned);
    EXPECT_LT(turned->Columns(), turned->Rows());

    // No item with the path, or no selection: no request at all. A busy
    // manager fails the request and the item keeps its picture.
    FakeMainManager busy;
    controller.updateThumbnailIamgeOfInvisibleArray(Path("missing.K7R"));
    Grid().setSelIndexes({});
    controller.updateK7RThumbnailImage();
    EXPECT_TRUE(busy.fake.Served().empty());
    FIPManagerRequest holding;
    busy.fake.Request(&holding);
    Grid().setSelIndexes({1});
    controller.updateK7RThumbnailImage();
    EXPECT_EQ(raw->mThumbnailImageRep(), turned);
    EXPECT_TRUE(raw->mIsLock());
    busy.fake.Finish();
}
}
