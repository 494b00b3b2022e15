// The camera import window: which pictures it copies, what it shows while it
// copies them, the overwrite question, and that nothing is lost: a camera
// file is marked or deleted only once its complete copy has its name, and
// any failure leaves the camera file, the folder's old file and no temporary
// file behind. Over the simulated USB camera through the whole camera stack,
// and over a disk folder standing for the camera where the order of copy and
// delete, odd names and an empty picture are easier to set up.
#include <QEvent>
#include <QLabel>
#include <QObject>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "CameraLinkage.h"
#include "ErrorSentences.h"
#include "CameraRegisterMap.h"
#include "CameraSim.h"
#include "CameraSimUSB.h"
#include "DriverClientTestSupport.h"
#include "FFileSpace.h"
#include "FIPManager.h"
#include "FImageFileList.h"
#include "FImageFileListEntry.h"
#include "FLocalizedString.h"
#include "FNotificationCenter.h"
#include "FPlatformFileOps.h"
#include "FReplacementFile.h"
#include "FSCCameraFolder.h"
#include "ImportCameraWindowController.h"
#include "K7RFixtureGenerator.h"
#include "ManualCameraClock.h"
#include "NotificationNames.h"
#include "SCCamera.h"
#include "SCDiskPosix.h"
#include "SingleThumbnailView.h"
#include "ThumbnailItemTexts.h"
#include "VbnPathAddition.h"
#include "ImageFileListTestSupport.h"
#include "AlertResponder.h"
#include "TestFolders.h"

namespace
{
using Bytes = std::vector<uint8_t>;

// These are the window's own answer codes under short names. A test queues them in
// `AlertResponder` before the run, one for each question it expects.
constexpr int kYes = ImportCameraWindowController::kOverwriteYes;
constexpr int kNo = ImportCameraWindowController::kOverwriteNo;
constexpr int kYesAll = ImportCameraWindowController::kOverwriteYesToAll;
constexpr int kCancel = ImportCameraWindowController::kOverwriteCancel;

Bytes ReadAll(const std::string& path)
{
    return lvtest::ReadFileBytes(path);
}

void WriteAll(const std::string& path, const Bytes& bytes)
{
    lvtest::WriteFileBytes(path, bytes);
}

// Uses lstat, so a symbolic link counts as present even when its target is gone. Any lstat error,
// not only a missing file, reads as absent.
bool ImportOnDisk(const std::string& path)
{
    struct stat st{};
    return lstat(path.c_str(), &st) == 0;
}

// The names in a folder, "." and ".." left out.
std::set<std::string> Names(const std::string& folder)
{
    // A folder that cannot be opened gives the same empty set as an empty folder. The set is
    // sorted, so comparisons don't depend on readdir's order, and names with a leading dot are
    // kept, so a hidden leftover would show up too.
    std::set<std::string> names;
    if (DIR* dir = opendir(folder.c_str()))
    {
        while (const dirent* item = readdir(dir))
            if (std::string(item->d_name) != "." && std::string(item->d_name) != "..")
                names.insert(item->d_name);
        closedir(dir);
    }
    return names;
}

// A small raw fixture of the generator; `seed` makes each picture's pixels
// its own, `marked` sets its mark bits.
Bytes Fixture(uint32_t seed, bool marked)
{
    // The folder lives only for this call. The return value is read before `folder` is destroyed,
    // so callers get the bytes and no path to a file.
    lvtest::TempFolder folder;
    lvtest::K7RRecipe recipe = lvtest::K7RRecipe::SmallBasic();
    recipe.seed = seed;
    recipe.markBits = marked ? 1 : 0;
    const std::string path = folder.Path() + "/fixture.k7r";
    lvtest::K7RFixtureGenerator::Write(recipe, path);
    return ReadAll(path);
}

// What the window showed, seen as it was painted: startImport repaints its
// texts and bar at once, so each paint is one state the user saw.
class PaintLog : public QObject
{
public:
    // The log must not outlive the window, whose label and bar it reads through the reference. A
    // QObject that is destroyed drops out as an event filter by itself, so a log made for one
    // round leaves nothing installed.
    explicit PaintLog(ImportCameraWindowController& window) : m_window(window)
    {
        window._imageIndexText->installEventFilter(this);
        window._progressIndicator->installEventFilter(this);
    }

    std::vector<std::string> texts;
    // The bar's values, each with the file name the thumbnail view showed.
    std::vector<std::pair<std::string, int>> bars;

    // Runs before the widget handles the event, so it reads the text or value that is about to be
    // drawn. Nothing is merged here: two paints of the same state give two entries. The tests can
    // therefore compare `texts` exactly only if the label is painted once per picture, while
    // `bars` is checked for order and range.
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() != QEvent::Paint)
            return false;
        // (The window's first paint shows the label empty.)
        if (object == m_window._imageIndexText && !m_window._imageIndexText->text().isEmpty())
            texts.push_back(m_window._imageIndexText->text().toStdString());
        else if (object == m_window._progressIndicator)
        {
            const int value = m_window._progressIndicator->value();
            bars.emplace_back(m_window._thumbnailView->fileName().toStdString(), value);
        }
        // False passes the event on to the widget; returning true would swallow the paint.
        return false;
    }

private:
    ImportCameraWindowController& m_window;
};

// Counts "CameraListIsUpdated" while it lives.
class ListUpdates
{
public:
    // The callback captures `this`, and `this` is also the key under which it is registered. The
    // destructor has to remove it, or a later post would write to a dead counter.
    ListUpdates()
    {
        FNotificationCenter::Default().AddObserver(this, kNote_CameraListIsUpdated,
                                                   [this](const FNotification&) { ++count; });
    }
    ~ListUpdates() { FNotificationCenter::Default().RemoveObserver(this); }
    int count = 0;
};


// The names the summary alert gave, or none when there was no such alert.
std::u16string Summary(const lvtest::AlertResponder& alerts)
{
    // The alert is recognised by its whole message, the title of the failure summary, and the
    // first match wins. Tests that expect u"" therefore assert that no picture was reported as
    // failed, not that no alert came at all.
    for (const lvtest::AlertResponder::Seen& seen : alerts.Alerts())
        if (seen.request.message == FLocalizedString::Get("ImportFailedTitle"))
            return seen.request.informative;
    return u"";
}

// A summary line: the name and the reason's sentence.
std::u16string Line(const std::u16string& name, ErrorSentences::Reason reason)
{
    return name + u": " + ErrorSentences::Sentence(reason);
}

// The question's text has the file name in place of %1, so only the part before that mark can be
// compared. With a text such as "Replace %1?" the prefix would be "Replace ", and rfind(before, 0)
// == 0 means "starts with". The text needs some words before its %1: an empty prefix would match
// each alert.
int Questions(const lvtest::AlertResponder& alerts)
{
    const std::u16string question = FLocalizedString::Get("ImportOverWriteText");
    const std::u16string before = question.substr(0, question.find(u"%1"));
    int count = 0;
    for (const lvtest::AlertResponder::Seen& seen : alerts.Alerts())
        count += seen.request.message.rfind(before, 0) == 0 ? 1 : 0;
    return count;
}

// The alert at the end whose message is `key`'s text filled with `first`
// and `second`; none when there was none.
std::optional<FAlert::Request> EndAlert(const lvtest::AlertResponder& alerts, const char* key, const std::u16string& first = {},
                                const std::u16string& second = {})
{
    // The marks are filled one after the other, %1 first, each at most once; a text without the
    // mark stays as it is. "%1 of %2" with 2 and 14 would become "2 of 14". An omitted argument is
    // empty and so would delete its mark, which is why a caller must pass a value for each mark in
    // the text.
    std::u16string message = FLocalizedString::Get(key);
    for (const auto& [mark, value] : {std::pair(u"%1", first), std::pair(u"%2", second)})
        if (const std::size_t at = message.find(mark); at != std::u16string::npos)
            message.replace(at, 2, value);
    for (const lvtest::AlertResponder::Seen& seen : alerts.Alerts())
        if (seen.request.message == message)
            return seen.request;
    return std::nullopt;
}

// Lets a unique_ptr give the manager back through `Destroy`, the counterpart of the `Create` that
// made it, rather than through a plain delete.
struct ManagerDeleter
{
    void operator()(FIPManager* manager) const { FIPManager::Destroy(manager); }
};

// ---- Over the simulated USB camera -------------------------------------------

class SimCameraImport : public ::testing::Test
{
protected:
    // Ends in a slash, because the helpers append the bare file name directly.
    static constexpr char kImages[] = "/cf/images/";

    void SetUp() override
    {
        // Storage classes are registered for the whole process, so each test first clears what an
        // earlier one left and then registers disk and camera anew. The simulated camera is
        // attached before any of this, so it is there when the link is first used. The handle is
        // kept for the test that unplugs it.
        m_camera.SetTranscript(false);
        m_usb.SetTranscript(false);
        m_handle = m_usb.Attach(m_camera, lvtest::MatchingUSBCamera());
        CleanUpCameraLinkage();
        FFileSpace::UnRegisterAllStorageClasses();
        RegisterStorageClassDisk();
        RegisterStorageClassCamera();
        m_window = ImportCameraWindowController::Make();
        m_window->showWindow();
    }
    void TearDown() override
    {
        // The window goes first, while the storage classes and the camera link it worked with
        // still exist. Afterwards only the disk class is registered again, so tests that follow
        // find the disk but no camera.
        m_window.reset();
        FFileSpace::UnRegisterAllStorageClasses();
        RegisterStorageClassDisk();
        CleanUpCameraLinkage();
    }

    // The bit says "not transferred", so an attribute value of 0 stands for a picture that was
    // already transferred. Adding a name again puts the file back with fresh bytes and attributes,
    // which the looping tests rely on between rounds.
    void AddImage(const std::string& name, const Bytes& bytes, uint32_t attributes = kFileAttributeNotTransferred)
    {
        lvtest::CameraSimFile file;
        file.bytes = bytes;
        file.attributes = attributes;
        m_camera.AddFile(kImages + name, file);
    }
    uint32_t Attributes(const std::string& name) const { return m_camera.File(kImages + name).attributes; }
    bool OnCamera(const std::string& name) const { return m_camera.HasFile(kImages + name); }

    // The camera's list as the main window makes it.
    void List()
    {
        // ASSERT_TRUE returns only from this helper, not from the test that called it. After a
        // failed listing the test goes on with whatever the list holds.
        ASSERT_TRUE(m_list.FindFiles(m_manager.get(), FUnicodeStr("camera://USB@1/cf/images/")));
        m_list.UpdateStats();
    }
    void Select(const std::set<std::string>& names)
    {
        // Writes the flag of each entry, so a name missing from the set is deselected and nothing
        // remains of an earlier selection.
        for (FImageFileListEntry* e = m_list.m_pFirst; e != nullptr; e = e->m_pNext)
            e->m_bSelected = names.count(e->m_usFilename.GetASCIIString()) > 0;
        m_list.UpdateStats();
    }

    // As the main window starts a run: the window shown first.
    void Import(int kind, bool withDelete)
    {
        // The tag picks the group: 0 takes the whole list, 1 the pictures with marks, 2 the
        // selected ones. List, delete flag, tag and folder must all be set before `startImport`,
        // which returns only when the run is over; the tests check the results on the next line.
        m_window->showWindow();
        m_window->setCameraImageList(&m_list);
        m_window->setNeedDeleteAfterImport(withDelete);
        m_window->setImportKindTag(kind);
        m_window->setImportDestDirPath(m_dest.Path());
        m_window->startImport();
    }
    std::string Dest(const std::string& name) const { return m_dest.Path() + "/" + name; }

    // Retries of the camera link sleep on this clock, not for real.
    lvtest::ManualCameraClock m_clock;
    // Members are built in this order and destroyed in reverse. Each scope object therefore has to
    // follow the object it points to, and the manager comes after the simulated USB and the driver
    // clients so that it is destroyed before them.
    lvtest::ScopedCameraLinkClock m_clockScope{&m_clock};
    lvtest::CameraSim m_camera;
    lvtest::CameraSimUSB m_usb;
    u32 m_handle = 0;
    lvtest::ScopedPlatformUSB m_usbScope{&m_usb};
    lvtest::ScopedDriverClients m_clients;
    std::unique_ptr<FIPManager, ManagerDeleter> m_manager{FIPManager::Create()};
    FImageFileList m_list;
    lvtest::TempFolder m_dest;
    lvtest::AlertResponder m_alerts;
    std::unique_ptr<ImportCameraWindowController> m_window;
};

TEST_F(SimCameraImport, TheChosenGroupIsCopiedByteForByteAndMarkedAsTransferred)
{
    // Ten pictures; 2, 5 and 9 carry marks, 1 and 4 get selected; 7 was
    // transferred before.
    std::vector<Bytes> pictures;
    for (int i = 0; i < 10; ++i)
    {
        pictures.push_back(Fixture(100 + i, i == 2 || i == 5 || i == 9));
        // Number 7 gets attribute 0, already transferred. The run must neither copy it nor set its
        // bit again.
        AddImage("IMG_000" + std::to_string(i) + ".K7R", pictures.back(), i == 7 ? 0 : kFileAttributeNotTransferred);
    }
    List();
    ASSERT_EQ(m_list.m_iNumFiles, 10);
    // The selection {1, 4} shares no picture with the marks {2, 5, 9}. A run that took the wrong
    // group would show at once in the folder's names.
    Select({"IMG_0001.K7R", "IMG_0004.K7R"});

    struct Case
    {
        // The counter texts run to the size of the group, not to the ten pictures of the list:
        // three marked pictures give "1 / 3" to "3 / 3".
        int kind;
        std::vector<int> copied;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {1, {2, 5, 9}, {"1 / 3", "2 / 3", "3 / 3"}},
        // What copy-to-folder asks for: the selected ones, none deleted.
        {2, {1, 4}, {"1 / 2", "2 / 2"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.kind);
        // Copies of the previous case would raise the overwrite question, while this test expects
        // no alert, and they would spoil the exact comparison of names.
        for (const std::string& name : Names(m_dest.Path()))
            unlink(Dest(name).c_str());
        // The previous case cleared the not-transferred bit of what it copied. Putting all ten
        // files back restores it, so the attribute check below speaks of this run alone.
        for (int i = 0; i < 10; ++i)
            AddImage("IMG_000" + std::to_string(i) + ".K7R", pictures[i], i == 7 ? 0 : kFileAttributeNotTransferred);
        ListUpdates updates;
        PaintLog log(*m_window);
        Import(c.kind, false);

        // An exact comparison: a skipped number, a wrong total or a repeated paint of the label
        // would each fail here.
        EXPECT_EQ(log.texts, c.texts);
        std::set<std::string> expected;
        for (int i : c.copied)
            expected.insert("IMG_000" + std::to_string(i) + ".K7R");
        EXPECT_EQ(Names(m_dest.Path()), expected) << "the group only, no temporary file";
        for (int i = 0; i < 10; ++i)
        {
            const std::string name = "IMG_000" + std::to_string(i) + ".K7R";
            const bool copied = expected.count(name) > 0;
            if (copied)
            {
                EXPECT_EQ(ReadAll(Dest(name)), pictures[i]) << name;
            }
            EXPECT_TRUE(OnCamera(name)) << name;
            // In the second case the expected value is 0 for 1 and 4, just copied, and for 7,
            // transferred earlier. For the other seven the bit must still be set, including 2, 5
            // and 9, which the first case had cleared.
            EXPECT_EQ(Attributes(name) & kFileAttributeNotTransferred, copied || i == 7 ? 0u : kFileAttributeNotTransferred)
                << name;
        }
        EXPECT_EQ(updates.count, 0) << "nothing posted without deletion";
        EXPECT_EQ(m_alerts.Count(), 0u);
        EXPECT_FALSE(m_window->window()->isVisible()) << "the window closes at the end";
        EXPECT_FALSE(m_window->_thumbnailView->hasThumbnail());
        EXPECT_TRUE(m_window->_thumbnailView->fileName().isEmpty());
    }
}

TEST_F(SimCameraImport, AReadOnlyCameraFileGivesACopyItsOwnerCanWriteAndStaysLocked)
{
    const Bytes picture = Fixture(7, false);
    AddImage("LOCKED.K7R", picture, kFileAttributeReadOnly | kFileAttributeNotTransferred);
    List();
    // Files are made with what the umask allows: here the owner's reading only.
    const mode_t previous = umask(0277);
    Import(0, false);
    // The umask belongs to the whole process, so it is put back before anything else creates a
    // file.
    umask(previous);

    struct stat st{};
    ASSERT_EQ(stat(Dest("LOCKED.K7R").c_str(), &st), 0);
    // Under that umask a file created with 0666 ends up as 0400, without the owner's write bit.
    // The copy must have the bit all the same.
    EXPECT_NE(st.st_mode & S_IWUSR, 0u);
    EXPECT_EQ(ReadAll(Dest("LOCKED.K7R")), picture);
    // Compared as a whole, not bit by bit: marking may clear the not-transferred bit and must
    // leave the read-only bit alone.
    EXPECT_EQ(Attributes("LOCKED.K7R"), kFileAttributeReadOnly) << "locked still, and marked as transferred";
}

TEST_F(SimCameraImport, AFailedCopyLeavesTheCameraFileTheOldFileAndNoTemporaryFile)
{
    const Bytes picture = Fixture(11, false);
    // The read fault is armed while the first chunk is being written. With a picture of a single
    // chunk no read of picture data would follow, and nothing would fail.
    ASSERT_GT(picture.size(), std::size_t(ImportCameraWindowController::kCopyBufSize)) << "more than one chunk";
    // Differs from the picture in length and content, so a replaced or partly overwritten file
    // cannot pass for the old one.
    const Bytes old(1000, 'o');
    enum class Fault
    {
        kReadInMidFile,
        kWrite,
        kSync,
        kRename,
    };
    using ErrorSentences::Reason;
    // What the end says of each: the name with its reason, or, for a full
    // disk, a stopped run.
    const auto reason = [](Fault fault) {
        return fault == Fault::kReadInMidFile ? Reason::kFileUnreadable
               : fault == Fault::kWrite       ? Reason::kDiskFull
                                              : Reason::kFileUnwritable;
    };
    for (bool withDelete : {false, true})
        for (Fault fault : {Fault::kReadInMidFile, Fault::kWrite, Fault::kSync, Fault::kRename})
        {
            SCOPED_TRACE(testing::Message() << "fault " << int(fault) << (withDelete ? ", deleting" : ""));
            // Removes the read fault that an earlier round armed; otherwise the listing and the
            // copy of this round would run into it.
            m_camera.ClearFaults();
            AddImage("IMG_0001.K7R", picture);
            m_list.FindFiles(m_manager.get(), FUnicodeStr("camera://USB@1/cf/images/"));
            m_list.UpdateStats();
            WriteAll(Dest("IMG_0001.K7R"), old);
            m_alerts.Clear();
            // One answer is enough: the old file in the folder causes exactly one overwrite
            // question. Yes is needed to get as far as the copy and its fault.
            m_alerts.Answer(kYes);

            // The hook sees each file step before it is carried out: an errno makes the step fail,
            // 0 lets it go ahead. It stays in force until the end of the round, but it reacts only
            // to paths that contain the picture's name.
            FPlatformFileOps::ScopedFaultForTesting hook([&](FPlatformFileOps::Operation op, const std::string& path) {
                // The copy's steps name the picture it replaces.
                const bool temporary = path.find("/IMG_0001.K7R") != std::string::npos;
                // The camera's reads fail once the first chunk has come.
                if (fault == Fault::kReadInMidFile && op == FPlatformFileOps::Operation::kWrite && temporary)
                    m_camera.FailReadsAt(kFileAccessBufferAddress);
                if (fault == Fault::kWrite && op == FPlatformFileOps::Operation::kWrite && temporary)
                    return ENOSPC;
                if (fault == Fault::kSync && op == FPlatformFileOps::Operation::kSync && temporary)
                    return EIO;
                if (fault == Fault::kRename && op == FPlatformFileOps::Operation::kReplace && temporary)
                    return EIO;
                // The read case ends up here too. The first chunk is written normally, and the
                // failure then comes from the camera at the next read, not from the disk.
                return 0;
            });
            ListUpdates updates;
            Import(0, withDelete);

            EXPECT_EQ(Questions(m_alerts), 1);
            EXPECT_TRUE(OnCamera("IMG_0001.K7R"));
            EXPECT_EQ(Attributes("IMG_0001.K7R"), kFileAttributeNotTransferred) << "not marked";
            EXPECT_EQ(ReadAll(Dest("IMG_0001.K7R")), old) << "the old file as it was";
            EXPECT_EQ(Names(m_dest.Path()), std::set<std::string>{"IMG_0001.K7R"}) << "no temporary file";
            // A full disk stops the run instead of failing one picture. The alert then says 0 of 1
            // imported, and the picture is named under the advice after a blank line; it does not
            // count among `failedImages`.
            if (reason(fault) == Reason::kDiskFull)
            {
                const std::optional<FAlert::Request> end = EndAlert(m_alerts, "ImportStoppedDiskFull", u"0", u"1");
                ASSERT_TRUE(end);
                EXPECT_EQ(end->informative,
                          FLocalizedString::Get("ImportStoppedDiskFullAdvice") + u"\n\nIMG_0001.K7R");
                EXPECT_TRUE(m_window->failedImages().empty());
            }
            else
            {
                EXPECT_EQ(Summary(m_alerts), Line(u"IMG_0001.K7R", reason(fault)));
            }
            // With deletion asked for, the update is posted once even though the failed copy meant
            // nothing was deleted.
            EXPECT_EQ(updates.count, withDelete ? 1 : 0);
        }
}

TEST_F(SimCameraImport, ACameraThatRefusesTheDeleteKeepsItsFileAndTheCopyStays)
{
    const Bytes picture = Fixture(12, false);
    AddImage("IMG_0001.K7R", picture);
    // The second picture shows that the run goes on after a refused delete and that the camera
    // takes commands again.
    AddImage("IMG_0002.K7R", Fixture(13, false));
    List();
    // The camera refuses the commands after the first copy took its name: the
    // delete and each of its retries.
    bool armed = false;
    FPlatformFileOps::ScopedFaultForTesting hook([&](FPlatformFileOps::Operation op, const std::string&) {
        // Replace is the step in which the copy takes its final name, so everything that fails
        // from here on comes after a complete import. `armed` limits this to the first picture;
        // without it the second delete would be refused as well.
        if (op == FPlatformFileOps::Operation::kReplace && !armed)
        {
            armed = true;
            // One first try plus each retry. One failure fewer would let the last retry succeed
            // and delete the file, one more would spill over to later commands.
            m_camera.FailNextCommands(lvtest::CameraSim::kCommandFailed, 1 + FSCCameraFolder::kDeleteRetries);
        }
        return 0;
    });
    ListUpdates updates;
    Import(0, true);
    EXPECT_TRUE(OnCamera("IMG_0001.K7R"));
    EXPECT_FALSE(OnCamera("IMG_0002.K7R"));
    EXPECT_EQ(ReadAll(Dest("IMG_0001.K7R")), picture);
    EXPECT_TRUE(ImportOnDisk(Dest("IMG_0002.K7R")));
    // Copying and deleting are reported apart: this picture has its copy, so it appears under the
    // alert for pictures not deleted.
    EXPECT_EQ(Summary(m_alerts), u"") << "imported, so not among the failed";
    const std::optional<FAlert::Request> end = EndAlert(m_alerts, "ImportNotDeletedTitle");
    ASSERT_TRUE(end);
    EXPECT_EQ(end->informative, ErrorSentences::Filled(FLocalizedString::Get("ImportNotDeleted"), {u"1"}) +
                                    u"\nIMG_0001.K7R");
    EXPECT_EQ(end->style, FAlert::kWarningStyle);
    EXPECT_EQ(updates.count, 1);
}

// Three states of the lock: never set, set when the list was read, and set only afterwards. All
// three pictures are copied; only the first may leave the camera.
TEST_F(SimCameraImport, DeletingAfterImportKeepsLockedPicturesAndSaysWhy)
{
    const Bytes free = Fixture(21, false);
    const Bytes locked = Fixture(22, false);
    const Bytes lockedLater = Fixture(23, false);
    AddImage("FREE.K7R", free);
    AddImage("LOCKED.K7R", locked, kFileAttributeReadOnly | kFileAttributeNotTransferred);
    AddImage("LATER.K7R", lockedLater);
    List();
    // Locked on the camera after the list was read: the lock is read again
    // just before the picture would go.
    lvtest::CameraSimFile later = m_camera.File(std::string(kImages) + "LATER.K7R");
    later.attributes |= kFileAttributeReadOnly;
    m_camera.AddFile(std::string(kImages) + "LATER.K7R", later);
    // The list is deliberately not read again after the lock was added, so its entry for LATER.K7R
    // is out of date when the run starts.
    Import(0, true);

    EXPECT_EQ(ReadAll(Dest("FREE.K7R")), free);
    EXPECT_EQ(ReadAll(Dest("LOCKED.K7R")), locked);
    EXPECT_EQ(ReadAll(Dest("LATER.K7R")), lockedLater);
    EXPECT_FALSE(OnCamera("FREE.K7R"));
    EXPECT_TRUE(OnCamera("LOCKED.K7R")) << "a locked picture is never deleted";
    EXPECT_TRUE(OnCamera("LATER.K7R")) << "locked since the list was read";
    // LATER comes before LOCKED although it was added after it; the order is the list's, not that
    // of adding.
    EXPECT_EQ(m_window->keptLockedImages(), (std::vector<std::u16string>{u"LATER.K7R", u"LOCKED.K7R"}));
    const std::optional<FAlert::Request> end = EndAlert(m_alerts, "ImportKeptLockedTitle");
    ASSERT_TRUE(end) << "the end says what was kept";
    // Both kept pictures share one alert: the count 2 goes into the text's %1, and the names
    // follow on a line each.
    EXPECT_EQ(end->informative, FLocalizedString::Get("ImportKeptLocked").replace(
                                    FLocalizedString::Get("ImportKeptLocked").find(u"%1"), 2, u"2") +
                                    u"\nLATER.K7R\nLOCKED.K7R");
    EXPECT_EQ(m_alerts.Count(), 1u);
}

TEST_F(SimCameraImport, ACameraUnpluggedDuringARunEndsItWithOneShortAlert)
{
    std::vector<Bytes> pictures;
    for (int i = 0; i < 14; ++i)
    {
        pictures.push_back(Fixture(40 + i, false));
        // i from 0 to 13 gives IMG_0010 to IMG_0023. All numbers have two digits, so the third
        // picture is IMG_0012.
        AddImage("IMG_00" + std::to_string(10 + i) + ".K7R", pictures.back());
    }
    List();
    ASSERT_EQ(m_list.m_iNumFiles, 14);
    // The camera goes while the third picture is being written.
    int copies = 0;
    FPlatformFileOps::ScopedFaultForTesting hook([&](FPlatformFileOps::Operation op, const std::string& path) {
        // The write step can come several times for one picture. The handle is set to 0 as it is
        // used, so the camera is detached once only.
        if (op == FPlatformFileOps::Operation::kWrite && path.find("/IMG_0012.K7R") != std::string::npos &&
            m_handle != 0)
        {
            ++copies;
            m_usb.Detach(std::exchange(m_handle, 0u));
        }
        // The write itself goes through. What fails is the next thing the run wants from the
        // camera.
        return 0;
    });
    Import(0, false);

    EXPECT_EQ(copies, 1);
    EXPECT_TRUE(m_window->cameraDisconnected());
    EXPECT_EQ(Names(m_dest.Path()), (std::set<std::string>{"IMG_0010.K7R", "IMG_0011.K7R"}))
        << "the pictures before, whole, and no partial file";
    EXPECT_EQ(ReadAll(Dest("IMG_0011.K7R")), pictures[1]);
    const std::optional<FAlert::Request> end = EndAlert(m_alerts, "ImportDisconnected", u"2", u"14");
    ASSERT_TRUE(end);
    EXPECT_EQ(m_alerts.Count(), 1u) << "one alert";
    // The twelve left: ten names and a last line for the other two.
    std::u16string names;
    // Names 12 to 21 are the ten that are spelled out. 22 and 23 are left for the last line, hence
    // the 2 filled in below. Each name brings its own line break, so that last line can be
    // appended directly.
    for (int i = 12; i < 22; ++i)
        names += u"IMG_00" + std::u16string(1, char16_t(u'0' + i / 10)) + char16_t(u'0' + i % 10) + u".K7R\n";
    std::u16string more = FLocalizedString::Get("UnreadableFilesMore");
    more.replace(more.find(u"%1"), 2, u"2");
    EXPECT_EQ(end->informative, names + more);
}

// ---- Over a disk folder standing for the camera --------------------------------

// The stand-in camera class that, at each delete, checks that the picture's
// copy is already complete under its own name in the destination folder.
struct DeleteLog
{
    // The fixture fills in the two folders before a run, and the storage class adds to the two
    // lists during it. Both work on the same object.
    std::string cameraFolder;
    std::string destFolder;
    std::vector<std::string> deleted;
    std::vector<std::string> early;  // deleted before the copy was in place
};

// Keeps only a reference to the fixture's log. The fixture unregisters the storage classes in its
// `TearDown`, while the log still exists.
class CheckingCameraStorage : public lvtest::TestCameraStorage
{
public:
    explicit CheckingCameraStorage(DeleteLog& log) : m_log(log) {}
    // Stands in for the camera's delete, so it is called at the moment the window believes the
    // copy is done. It must compare before it unlinks, as the source is gone afterwards. The file
    // is removed even when the check fails: `early` keeps the finding, and the run goes on as it
    // would with a camera.
    void MoveToTrash(const unsigned short* path) const override
    {
        const std::string text = FUnicodeStr(path).GetASCIIString();
        // The part after the last slash. Without a slash, rfind gives npos, and npos + 1 wraps to
        // 0, so the whole text is the name.
        const std::string name = text.substr(text.rfind('/') + 1);
        const std::string source = m_log.cameraFolder + "/" + name;
        const std::string copy = m_log.destFolder + "/" + name;
        bool temporaryLeft = false;
        for (const std::string& item : Names(m_log.destFolder))
            temporaryLeft |= FReplacementFile::IsTemporaryNameOf(item, name);
        // Too early means one of three things: no file under the final name yet, bytes that differ
        // from the source, or a temporary file for this picture still in the folder.
        if (!ImportOnDisk(copy) || ReadAll(copy) != ReadAll(source) || temporaryLeft)
            m_log.early.push_back(name);
        m_log.deleted.push_back(name);
        unlink(source.c_str());
    }

private:
    DeleteLog& m_log;
};

class StandInCameraImport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The folders must be in the log before the first delete, since the checking class builds
        // its paths from them.
        m_log.cameraFolder = m_camera.Path();
        m_log.destFolder = m_dest.Path();
        FFileSpace::UnRegisterAllStorageClasses();
        RegisterStorageClassDisk();
        // Registered under the name "camera", so camera URLs reach the checking class while the
        // copies go through the ordinary disk class.
        FFileSpace::RegisterStorageClass(FUnicodeStr("camera").GetUnicodeString(), new CheckingCameraStorage(m_log));
        m_window = ImportCameraWindowController::Make();
        m_window->showWindow();
    }
    void TearDown() override
    {
        // The same order as in the USB fixture: the window first, then the classes, and the disk
        // class put back for whatever test comes next.
        m_window.reset();
        FFileSpace::UnRegisterAllStorageClasses();
        RegisterStorageClassDisk();
    }

    // A picture in the stand-in camera folder and its entry, made in memory;
    // `name` (when given) is the name the entry reports.
    FImageFileListEntry* Add(const std::string& file, const Bytes& bytes, const char* name = nullptr)
    {
        WriteAll(m_camera.Path() + "/" + file, bytes);
        // The URL is narrowed character by character into a std::string, which holds only as long
        // as it is pure ASCII.
        const std::u16string disk = convertPathToBrenikURLString(std::string_view(m_camera.Path() + "/" + file));
        auto* entry = new FImageFileListEntry;
        entry->SetImageURL(lvtest::CameraURL(FUnicodeStr(std::string(disk.begin(), disk.end()).c_str())));
        // Has to come after `SetImageURL`, from which the entry otherwise has its name. The file
        // in the folder keeps the name `file`, so an entry can report a name that no file could
        // have.
        if (name != nullptr)
            entry->m_usFilename = FUnicodeStr(name);
        entry->m_llFileSize = static_cast<int64_t>(bytes.size());
        // Appends at the tail of the doubly linked list: back link first, then the old tail's
        // forward link, or `m_pFirst` when the list is empty, and `m_pLast` at the end. No folder
        // is searched here, so the file count and the byte total are kept by hand.
        entry->m_pPrev = m_list->m_pLast;
        (m_list->m_pLast != nullptr ? m_list->m_pLast->m_pNext : m_list->m_pFirst) = entry;
        m_list->m_pLast = entry;
        ++m_list->m_iNumFiles;
        m_list->m_llTotalBytes += entry->m_llFileSize;
        return entry;
    }

    // Tag 0 takes the whole list, so these tests need neither marks nor a selection.
    void Import(bool withDelete)
    {
        m_window->showWindow();
        m_window->setCameraImageList(m_list.get());
        m_window->setNeedDeleteAfterImport(withDelete);
        m_window->setImportKindTag(0);
        m_window->setImportDestDirPath(m_dest.Path());
        m_window->startImport();
    }
    std::string Dest(const std::string& name) const { return m_dest.Path() + "/" + name; }
    bool OnCamera(const std::string& name) const { return ImportOnDisk(m_camera.Path() + "/" + name); }

    lvtest::TempFolder m_camera;
    lvtest::TempFolder m_dest;
    DeleteLog m_log;
    // Held by pointer so that a test can start each round with a fresh list; entries of pictures
    // deleted in the last round would otherwise still be in it.
    std::unique_ptr<FImageFileList> m_list = std::make_unique<FImageFileList>();
    lvtest::AlertResponder m_alerts;
    std::unique_ptr<ImportCameraWindowController> m_window;
};

TEST_F(StandInCameraImport, EachCameraFileGoesOnlyOnceItsCopyHasItsNameAndOddNamesArePassedOver)
{
    const Bytes a(70000, 'a');
    const Bytes b(300, 'b');
    // Five pictures, so each has a fifth of the bar. The two odd names and the empty file lie
    // between ordinary ones, which shows that the run continues after each of them.
    Add("A.K7R", a);
    Add("DOTS.K7R", b, "..");
    Add("EMPTY.K7R", {});
    Add("SLASH.K7R", b, "a/b");
    Add("B.K7R", b);
    ListUpdates updates;
    PaintLog log(*m_window);
    Import(true);

    // Pictures that are passed over count as well, so the counter reaches 5 / 5 though only three
    // files are copied.
    EXPECT_EQ(log.texts, (std::vector<std::string>{"1 / 5", "2 / 5", "3 / 5", "4 / 5", "5 / 5"}));
    // An empty picture is a proper import: it gets an empty copy and is then deleted like the
    // others. The two with unusable names are not copied, so they have to stay on the camera.
    EXPECT_EQ(m_log.deleted, (std::vector<std::string>{"A.K7R", "EMPTY.K7R", "B.K7R"}));
    EXPECT_TRUE(m_log.early.empty()) << "a camera file went before its copy was complete under its name";
    EXPECT_EQ(Names(m_dest.Path()), (std::set<std::string>{"A.K7R", "EMPTY.K7R", "B.K7R"}));
    EXPECT_EQ(ReadAll(Dest("A.K7R")), a);
    EXPECT_TRUE(ReadAll(Dest("EMPTY.K7R")).empty());
    EXPECT_TRUE(OnCamera("DOTS.K7R"));
    EXPECT_TRUE(OnCamera("SLASH.K7R"));
    // The bar shows the run, not the picture in hand: it never goes back,
    // each picture moves it only within its fifth, and the last fills it
    // (also when a picture is empty or passed over).
    const std::vector<std::string> order = {"A.K7R", "..", "EMPTY.K7R", "a/b", "B.K7R"};
    int last = 0;
    for (const auto& [name, value] : log.bars)
    {
        EXPECT_GE(value, last) << name;
        last = value;
        // A paint may carry a name outside the list, such as the empty one when no picture is
        // shown. It is still held to the rule of never going back, but it has no fifth to be
        // checked against.
        const auto at = std::find(order.begin(), order.end(), name);
        if (at == order.end())
            continue;
        const int index = static_cast<int>(at - order.begin());
        // EMPTY.K7R has index 2, so its values must lie from 40 to 60. The limits belong to both
        // neighbours: 60 may be the end of this picture or the start of the next.
        EXPECT_GE(value, index * 20) << name;
        EXPECT_LE(value, (index + 1) * 20) << name;
    }
    EXPECT_EQ(last, 100);
    EXPECT_EQ(Summary(m_alerts), Line(u"..", ErrorSentences::Reason::kNameUnusable) + u"\n" +
                                     Line(u"a/b", ErrorSentences::Reason::kNameUnusable));
    EXPECT_EQ(updates.count, 1);
}

TEST_F(StandInCameraImport, TheSummaryKeepsAFailedNameOnItsLine)
{
    // The slash makes the name unusable, and the line break would split the summary, where each
    // line stands for one picture. The break is expected as the sign U+21B5 instead.
    Add("BREAK.K7R", Bytes(300, 'b'), "a/b\nc");
    Import(true);
    EXPECT_EQ(Summary(m_alerts), Line(u"a/b\u21B5c", ErrorSentences::Reason::kNameUnusable));
}

// Each failure's end says why in words, names at most ten pictures and
// counts the rest; what dooms every later picture (a folder that takes no
// file, a full disk, a folder gone) stops the run and counts what was
// imported, leaving the rest on the camera.
TEST_F(StandInCameraImport, TheEndSaysWhyAndAFullDiskOrLostFolderStopsTheRun)
{
    using ErrorSentences::Filled;
    using ErrorSentences::Reason;
    using Op = FPlatformFileOps::Operation;
    // Two digits for 1 to 13: 3 gives P03.K7R and 13 gives P13.K7R. The fixed width also keeps one
    // name from being part of another when the fault looks for it in a path.
    const auto name = [](int i) { return std::string("P") + char('0' + i / 10) + char('0' + i % 10) + ".K7R"; };
    const auto name16 = [&](int i) {
        const std::string text = name(i);
        return std::u16string(text.begin(), text.end());
    };
    const std::string destination = m_dest.Path();
    // The alerts show the folder's own name, not its path: the part after the last slash. This
    // needs a path without a slash at its end.
    const std::u16string folder(destination.begin() + destination.rfind('/') + 1, destination.end());
    struct Case
    {
        const char* what;
        Op op;
        int error;
        std::string on;      // the path the fault hits: the folder, or a part of a file's
        std::u16string message;
        std::u16string advice;  // before the names
        int firstNamed;         // the first picture named; at most ten, then "and N more"
        std::vector<Reason> lineReasons;  // for a run that went on: each line's reason
        int imported;
    };
    // In the first three cases the run stops, so the picture at which it stopped is the first one
    // named and the ones before it are imported: a disk full at P03 gives 2 of 13. In the last
    // case the run goes on through all thirteen failures, and each named line carries its own
    // reason.
    const Case cases[] = {
        {"a folder that refuses writing", Op::kCreate, EROFS, destination,
         Filled(FLocalizedString::Get("ImportStoppedFolderReadOnly"), {folder, u"0", u"13"}),
         FLocalizedString::Get("ImportStoppedFolderAdvice"), 1, {}, 0},
        {"a full disk at the third", Op::kWrite, ENOSPC, "/P03.K7R",
         Filled(FLocalizedString::Get("ImportStoppedDiskFull"), {u"2", u"13"}),
         FLocalizedString::Get("ImportStoppedDiskFullAdvice"), 3, {}, 2},
        {"the folder gone at the fifth", Op::kCreate, ENOENT, "/P05.K7R",
         Filled(FLocalizedString::Get("ImportStoppedFolderGone"), {folder, u"4", u"13"}),
         FLocalizedString::Get("ImportStoppedFolderAdvice"), 5, {}, 4},
        {"every file fails to reach the disk", Op::kSync, EIO, "/P", FLocalizedString::Get("ImportFailedTitle"), u"", 1,
         std::vector<Reason>(10, Reason::kFileUnwritable), 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        for (const std::string& item : Names(destination))
            unlink(Dest(item).c_str());
        // The runs delete what they import, so pictures and list are made anew for each case.
        m_list = std::make_unique<FImageFileList>();
        for (int i = 1; i <= 13; ++i)
            Add(name(i), Bytes(100, char('a' + i)));
        m_alerts.Clear();
        FPlatformFileOps::ScopedFaultForTesting fault([&](Op op, const std::string& path) {
            // The folder is compared as a whole path, because as a part it would also match each
            // file inside it. The other cases look for a part: "/P" hits all thirteen, "/P05.K7R"
            // a single one.
            const bool hit = c.on == destination ? path == destination : path.find(c.on) != std::string::npos;
            return op == c.op && hit ? c.error : 0;
        });
        Import(true);

        // Also guards the access to the first alert below: when it fails, the test ends here.
        ASSERT_EQ(m_alerts.Count(), 1u);
        const FAlert::Request end = m_alerts.Alerts()[0].request;
        EXPECT_EQ(end.message, c.message);
        EXPECT_EQ(end.style, FAlert::kWarningStyle);
        std::u16string details = c.advice.empty() ? u"" : c.advice + u"\n\n";
        // At most ten names: from 1 to 10, from 3 to 12, but from 5 only to 13, as there are no
        // more.
        const int last = std::min(13, c.firstNamed + 9);
        for (int i = c.firstNamed; i <= last; ++i)
            details += (i != c.firstNamed ? u"\n" : u"") +
                       (c.lineReasons.empty() ? name16(i) : Line(name16(i), c.lineReasons[i - c.firstNamed]));
        // The rest is counted in a last line: 3 when the names end at 10, 1 when they end at 12.
        // When they reach 13 the line is left out.
        if (last < 13)
            details += u"\n" + Filled(FLocalizedString::Get("UnreadableFilesMore"), {CountText(13 - last)});
        EXPECT_EQ(end.informative, details);
        std::set<std::string> copied;
        for (int i = 1; i <= c.imported; ++i)
            copied.insert(name(i));
        EXPECT_EQ(Names(destination), copied) << "no temporary file";
        // Imported means copied and deleted, as the run was asked to delete. Everything from the
        // picture that failed onwards must still be on the camera.
        for (int i = 1; i <= 13; ++i)
            EXPECT_EQ(OnCamera(name(i)), i > c.imported) << name(i);
    }
}

TEST_F(StandInCameraImport, AnExistingNameAsksOncePerPicture)
{
    struct Case
    {
        std::vector<int> answers;
        int questions;
        // "Yes to all" at B replaces B and also C without another question, hence two questions. A
        // cancel at B leaves B and C as they were and also keeps back D, although nothing stood in
        // D's way.
        std::vector<bool> replaced;  // A, B, C (D is new)
        bool copiedD;
    };
    const Case cases[] = {
        {{kYes, kNo, kYes}, 3, {true, false, true}, true},
        {{kNo, kYesAll}, 2, {false, true, true}, true},
        {{kYesAll}, 1, {true, true, true}, true},
        {{kNo, kCancel}, 2, {false, false, false}, false},
    };
    const std::vector<std::string> names = {"A.K7R", "B.K7R", "C.K7R", "D.K7R"};
    for (bool withDelete : {false, true})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << c.answers.size() << " answers" << (withDelete ? ", deleting" : ""));
            for (const std::string& name : Names(m_dest.Path()))
                unlink(Dest(name).c_str());
            m_list = std::make_unique<FImageFileList>();
            // The new pictures hold 100 bytes of their own first letter, the old files 10 bytes of
            // x. Length and content both tell which one a name holds at the end.
            for (const std::string& name : names)
                Add(name, Bytes(100, name[0]));
            for (std::size_t i = 0; i < 3; ++i)
                WriteAll(Dest(names[i]), Bytes(10, 'x'));
            m_alerts.Clear();
            // Exactly as many answers as questions are expected; the count is checked after the
            // run.
            for (int answer : c.answers)
                m_alerts.Answer(answer);
            ListUpdates updates;
            Import(withDelete);

            EXPECT_EQ(Questions(m_alerts), c.questions);
            for (std::size_t i = 0; i < 3; ++i)
            {
                EXPECT_EQ(ReadAll(Dest(names[i])), c.replaced[i] ? Bytes(100, names[i][0]) : Bytes(10, 'x')) << names[i];
                // Only a picture that was copied may leave the camera. After a No or a cancel the
                // file stays there even when deletion was asked for.
                EXPECT_EQ(OnCamera(names[i]), !(withDelete && c.replaced[i])) << names[i];
            }
            EXPECT_EQ(ImportOnDisk(Dest("D.K7R")), c.copiedD);
            EXPECT_EQ(updates.count, withDelete ? 1 : 0) << "posted also after a cancel";
            EXPECT_TRUE(m_log.early.empty());
            EXPECT_EQ(Summary(m_alerts), u"") << "passing over is no failure";
        }
}

// The program's end asked inside a run (from the overwrite question's modal
// loop) stops it after the picture in hand, which is whole under its name;
// the pictures after it are not touched, and no summary follows.
TEST_F(StandInCameraImport, AStopAskedInsideARunEndsItAfterThePictureInHand)
{
    class StoppingPresenter : public FAlert::Presenter
    {
    public:
        explicit StoppingPresenter(ImportCameraWindowController& window) : m_window(window) {}
        // Called from inside `startImport`, while B is in hand. It notes whether the window
        // reports a run, asks for the stop, and then answers Yes, so B still has to be copied in
        // full before the stop takes effect.
        int Run(const FAlert::Request&) override
        {
            ++questions;
            importing = m_window.isImporting();
            m_window.stopAfterPicture();
            return ImportCameraWindowController::kOverwriteYes;
        }
        int questions = 0;
        bool importing = false;

    private:
        ImportCameraWindowController& m_window;
    };
    Add("A.K7R", Bytes(100, 'a'));
    Add("B.K7R", Bytes(100, 'b'));
    Add("C.K7R", Bytes(100, 'c'));
    // Only B exists in the folder, so the question comes up at the second picture: A is done by
    // then, B is in hand, and C has not been started.
    WriteAll(Dest("B.K7R"), Bytes(10, 'x'));
    auto presenter = std::make_shared<StoppingPresenter>(*m_window);
    const std::shared_ptr<FAlert::Presenter> previous = FAlert::SetPresenter(presenter);
    EXPECT_FALSE(m_window->isImporting());
    Import(true);
    // The fixture's own presenter is put back before the second run. The local one refers to the
    // window and is not meant for later alerts.
    FAlert::SetPresenter(previous);

    // `Run` counts each alert it is given, whatever its text. A count of 1 therefore also says
    // that no summary came after the question.
    EXPECT_EQ(presenter->questions, 1);
    EXPECT_TRUE(presenter->importing);
    EXPECT_FALSE(m_window->isImporting());
    EXPECT_EQ(Names(m_dest.Path()), (std::set<std::string>{"A.K7R", "B.K7R"})) << "no temporary file, no C";
    EXPECT_EQ(ReadAll(Dest("B.K7R")), Bytes(100, 'b'));
    EXPECT_EQ(m_log.deleted, (std::vector<std::string>{"A.K7R", "B.K7R"}));
    EXPECT_TRUE(OnCamera("C.K7R"));

    // The next run goes through again.
    m_list = std::make_unique<FImageFileList>();
    // C is the picture the stopped run left behind. A stop request that outlasted its run would
    // keep this one from being copied.
    Add("C.K7R", Bytes(100, 'c'));
    Import(false);
    EXPECT_EQ(ReadAll(Dest("C.K7R")), Bytes(100, 'c'));
}

TEST_F(StandInCameraImport, ALeftoverOrPlantedTemporaryNameIsLeftAlone)
{
    lvtest::TempFolder elsewhere;
    // Lies outside the destination folder, so it could change only if the import wrote through the
    // link.
    const std::string victim = elsewhere.Path() + "/victim";
    WriteAll(victim, Bytes(5, 'v'));
    const std::string fixed = Dest("~~~k7r_copy.tmp");
    for (bool link : {true, false})
    {
        SCOPED_TRACE(link ? "link" : "leftover");
        // Unlinking the link of the first round removes the link itself; the file it points to
        // remains.
        for (const std::string& name : Names(m_dest.Path()))
            unlink(Dest(name).c_str());
        if (link)
            ASSERT_EQ(symlink(victim.c_str(), fixed.c_str()), 0);
        else
            WriteAll(fixed, Bytes(7, 'l'));
        m_list = std::make_unique<FImageFileList>();
        Add("A.K7R", Bytes(2000, 'a'));
        Import(false);

        EXPECT_EQ(ReadAll(Dest("A.K7R")), Bytes(2000, 'a'));
        EXPECT_EQ(ReadAll(victim), Bytes(5, 'v'));
        struct stat st{};
        // lstat looks at the entry itself, where stat would follow the link. The name must still
        // be of the kind it was before the run: a link in the first round, a plain file in the
        // second.
        ASSERT_EQ(lstat(fixed.c_str(), &st), 0);
        EXPECT_EQ(S_ISLNK(st.st_mode), link);
        if (!link)
        {
            EXPECT_EQ(ReadAll(fixed), Bytes(7, 'l'));
        }
        // Exactly the copy and the old entry: the import neither reused that name for its own
        // temporary file nor left another one behind.
        EXPECT_EQ(Names(m_dest.Path()), (std::set<std::string>{"A.K7R", "~~~k7r_copy.tmp"}));
    }
}

// ---- The window ------------------------------------------------------------------

TEST(ImportCameraWindow, MakeBuildsTheNibAndCancelClosesIt)
{
    std::unique_ptr<ImportCameraWindowController> window = ImportCameraWindowController::Make();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isWindowLoaded());
    EXPECT_EQ(window->windowNibName(), "ImportCameraWindow");
    ASSERT_NE(window->_thumbnailView, nullptr);
    ASSERT_NE(window->_imageIndexText, nullptr);
    ASSERT_NE(window->_progressIndicator, nullptr);
    EXPECT_EQ(window->_progressIndicator->maximum(), 100);
    EXPECT_EQ(window->window()->windowTitle().toStdU16String(), FLocalizedString::Get("ImportCameraWindowTitle"));
    window->showWindow();
    window->_cancelButton->click();
    EXPECT_FALSE(window->window()->isVisible());

    // Adds nothing to the window; it is a separate type only so that the dynamic_cast below can
    // tell who built the object.
    struct Counting : ImportCameraWindowController
    {
    };
    ImportCameraWindowController::Factory previous =
        ImportCameraWindowController::SetFactory([] { return std::make_unique<Counting>(); });
    // `SetFactory` returns the factory it replaces. An empty one means none was installed, and
    // `Make` builds the standard window.
    EXPECT_FALSE(previous);
    std::unique_ptr<ImportCameraWindowController> made = ImportCameraWindowController::Make();
    EXPECT_NE(dynamic_cast<Counting*>(made.get()), nullptr);
    // `Make` loads the window for an object from a factory too, so a factory only has to construct
    // it.
    EXPECT_TRUE(made->isWindowLoaded());
    // Puts the empty factory back, so later tests get the standard window again. The value
    // returned is the lambda installed above, hence true.
    EXPECT_TRUE(ImportCameraWindowController::SetFactory(std::move(previous)));
}

TEST(ImportCameraWindow, WithoutAListOrFolderNothingIsCopiedAndTheWindowCloses)
{
    std::unique_ptr<ImportCameraWindowController> window = ImportCameraWindowController::Make();
    lvtest::AlertResponder alerts;
    window->showWindow();
    // Neither `setCameraImageList` nor `setImportDestDirPath` was called. The run has to end
    // quietly: the window closes, no alert comes up, and no picture is counted as failed.
    window->startImport();
    EXPECT_FALSE(window->window()->isVisible());
    EXPECT_EQ(alerts.Count(), 0u);
    EXPECT_TRUE(window->failedImages().empty());
}
} // namespace
