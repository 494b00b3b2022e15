// The camera import window (nib "ImportCameraWindow"): copies a group of the
// camera's pictures (all, marked or selected) into a folder, showing each
// picture's thumbnail, its number among the count and, in its bar, the
// progress of the whole run.
//
// Nothing is lost: each picture is copied into a fresh temporary file beside
// its name in the folder (FReplacementFile), which is checked against the
// source's size and synced before it takes the picture's name; only then is the camera file marked as transferred or
// deleted. A failure removes the temporary file and leaves the camera file
// and any file of that name in the folder as they were. The pictures not
// imported are named in one alert at the end, each with the reason in words
// (ErrorSentences). What dooms every later picture stops the run instead: a
// full disk, a folder that cannot be written to or is gone, a camera that
// went; the alert then counts what was imported and names what is left.
//
// startImport runs on the main thread and handles no events until it returns:
// texts, thumbnail and bar are repainted at once after each change, and
// Cancel cannot stop a run; the overwrite question's "OverWriteCancel" can.
// Only the question's modal loop, and the window system's events while a
// window shown just before the run first appears, run inside it; the run
// works on its own copy of the group, so a list rebuilt meanwhile does not
// pull entries from under it.
//
// Callers make the controller with Make(), which tests replace (SetFactory)
// to record what the callers hand over instead of importing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QElapsedTimer>

#include "ErrorSentences.h"
#include "FWindowController.h"

class FIFile;
class FReplacementFile;
class FImageFileList;
class FImageFileListEntry;
class QLabel;
class QProgressBar;
class QPushButton;
class SingleThumbnailView;

class ImportCameraWindowController : public FWindowController
{
public:
    // The answers of the overwrite question.
    enum : int
    {
        kOverwriteYes = 1000,
        kOverwriteNo = 1001,
        kOverwriteYesToAll = 1002,
        kOverwriteCancel = 1003,
    };
    // The copy buffer's size: files are copied in chunks of this many bytes.
    static constexpr int kCopyBufSize = 65536;
    // The least time between two repaints of the bar on its way.
    static constexpr int kBarRepaintMs = 40;
    // The most names of pictures an alert at the end lists.
    static constexpr std::size_t kNamesShown = 10;

    ImportCameraWindowController();
    ~ImportCameraWindowController() override;

    using Factory = std::function<std::unique_ptr<ImportCameraWindowController>()>;
    // A controller with its window built, from the installed factory.
    static std::unique_ptr<ImportCameraWindowController> Make();
    // Installs a factory (empty: the real controller) and returns the one it replaces.
    static Factory SetFactory(Factory factory);

    // The camera's list; not owned, never changed.
    virtual void setCameraImageList(FImageFileList* list);
    virtual void setNeedDeleteAfterImport(bool needDelete);
    // 0 all images, 1 marked images, 2 selected images (any other: none).
    virtual void setImportKindTag(int tag);
    // The destination folder, a native path.
    virtual void setImportDestDirPath(const std::string& path);
    // Imports the group, then closes the window.
    virtual void startImport();
    // The window's Cancel: closes the window.
    void canceled(void* sender);
    // Whether a run is in progress.
    bool isImporting() const { return m_running; }
    // Ends a run in progress after the picture in hand (which is either
    // complete under its name or not there at all), as the program's end
    // asks from a modal loop inside the run.
    void stopAfterPicture() { m_stopAsked = m_running; }

    FImageFileList* cameraImageList() const { return _cameraImageList; }
    bool needDeleteAfterImport() const { return _needDeleteAfterImport; }
    int importKindTag() const { return _selectImageKind; }
    const std::string& importDestDirPath() const { return _destDirPath; }
    // The pictures the last run did not import, in order, as the alert
    // names them (a run stopped by its folder or disk does not count the
    // picture it stopped at here).
    std::vector<std::u16string> failedImages() const;
    // The pictures the last run imported but the camera did not delete.
    const std::vector<std::u16string>& notDeletedImages() const { return m_notDeleted; }
    // The pictures the last run imported but kept on the camera, since they
    // were locked when they would have been deleted.
    const std::vector<std::u16string>& keptLockedImages() const { return m_keptLocked; }
    // Whether the camera stopped answering during the last run.
    bool cameraDisconnected() const { return m_disconnected; }
    // What stopped the last run before its end for its folder or disk
    // (kUnknown: nothing did).
    ErrorSentences::Reason stopReason() const { return m_stopReason; }
    // The alert at the end of the last run: its message ("" for none) and
    // the names it gives.
    std::u16string endMessage() const;
    std::u16string endDetails() const;

    // Outlets, connected by the nib.
    SingleThumbnailView* _thumbnailView = nullptr;
    QLabel* _imageIndexText = nullptr;
    QProgressBar* _progressIndicator = nullptr;
    QPushButton* _cancelButton = nullptr;

    FImageFileList* _cameraImageList = nullptr;
    bool _needDeleteAfterImport = false;
    int _selectImageKind = 0;
    std::string _destDirPath;
    int _numOfImages = 0;
    bool _allOverwriteOK = false;
    bool _startCopyingAFile = false;
    double _progressValue = 0.0;
    // The open source while a picture is copied (owned; closed with Close).
    FIFile* _fileCopySrc = nullptr;
    // The copy while a picture is copied, else null.
    std::unique_ptr<FReplacementFile> _fileCopyDst;
    const int _copyBufSize = kCopyBufSize;
    // Made on first use, kept for the controller's life.
    std::unique_ptr<std::uint8_t[]> _copyBuf;
    std::int64_t _copySize = 0;
    std::int64_t _copyRemaining = 0;

protected:
    QWidget* loadNib() override;

    // What one picture came to.
    enum class Outcome
    {
        kImported,
        kPassedOver,  // "OverWriteNo"
        kCanceled,    // "OverWriteCancel": the run ends
        kFailed,      // why: m_failure
        kNotDeleted,  // imported, but the camera refused the delete
        kKeptLocked,  // imported, but locked: not deleted from the camera
    };
    Outcome importEntry(FImageFileListEntry& entry, int folderFd);
    // Copies the open source into the open temporary file; false on any
    // failure, with its reason in m_failure. Moves the bar after every chunk.
    bool copyToTemporary();
    // kFailed for `reason`.
    Outcome failed(ErrorSentences::Reason reason);
    // Asks before an existing name is replaced (unless the user said "all").
    int askOverwrite(const std::u16string& name);
    void setBarValue(double percent);
    // Sets the bar to the run's progress with the picture in hand at
    // `filePercent` percent of its copy.
    void showFileProgress(double filePercent);
    void setIndexText(int index);
    void showImageEntry(const FImageFileListEntry* entry);
    void closeHandles();
    // The one alert at the end: pictures not imported, a camera that went,
    // locked pictures kept.
    void reportEnd();

private:
    struct FailedImage
    {
        std::u16string name;
        ErrorSentences::Reason reason;
    };
    std::vector<FailedImage> m_failedImages;
    std::vector<std::u16string> m_notDeleted;
    std::vector<std::u16string> m_keptLocked;
    // Why the picture in hand failed.
    ErrorSentences::Reason m_failure = ErrorSentences::Reason::kUnknown;
    ErrorSentences::Reason m_stopReason = ErrorSentences::Reason::kUnknown;
    // With a camera that went or a run stopped by its folder or disk: the
    // picture in hand and those after it.
    std::vector<std::u16string> m_notReached;
    std::size_t m_imported = 0;
    std::size_t m_groupSize = 0;
    // The picture in hand, counted from 1.
    int m_fileIndex = 0;
    bool m_disconnected = false;
    bool m_running = false;
    bool m_stopAsked = false;
    QElapsedTimer m_barPainted;
};
