// IPSaveManager: the save manager behind FIPSaveManager::Create. It turns one
// save request (type 6) into a TIFF or JPEG file without computing anything
// itself: it asks its owner (the adapter of the manager that made it) for
// the source's properties, for a small developed image for the thumbnail and
// for the developed image in strips of at most 500 rows, and hands each
// strip's rows to a writer thread (IPSaveStripWriter) as soon as they
// arrive, asking for the next strip at once, so that the encoder runs while
// the next strip develops and a full-size image is never held whole.
//
// Steps: Setup (the writer is made) -> RequestProperties -> WaitProperties
// -> CreateThumbnail -> WaitThumbnail (thumbnail, properties and profile are
// written) -> RequestStrip <-> WaitStrip -> Finalize (the file is completed)
// -> Idle. A strip is asked with up to 2 extra rows above and below, inside
// the crop, so that the filters of the development see the same neighbours
// as in one whole development; only the strip's own rows are written.
//
// A save ends in state 2 only after every strip was written and the
// writer's Finish() returned. While a
// file is open the save counts as a write in flight (FInFlightWrites). Every
// other ending (a failed or cancelled sub-request, an exception, destruction)
// destroys the writer unfinished and deletes the file. A request is checked
// completely before any file is made.
//
// Threads: driven only by the thread that drives its owner; the strips'
// rows are written on the strip writer's thread, which touches nothing else.
#pragma once

#include "ColorTypes.h"
#include "FHiResTimer.h"
#include "FInFlightWrites.h"
#include "FIPManager.h"
#include "FIPManagerRequest.h"
#include "FUnicodeStr.h"

#include <cstdint>
#include <memory>
#include <optional>

class FImageLineWriter;
class FPropList;
class IPSaveStripWriter;

class IPSaveManager : public FIPManager
{
public:
    enum SaveState : int32_t
    {
        kIdle = 0,
        kSetup = 1,
        kRequestProperties = 2,
        kWaitProperties = 3,
        kCreateThumbnail = 4,
        kWaitThumbnail = 5,
        kRequestStrip = 6,
        kWaitStrip = 7,
        kFinalize = 8,
    };

    static constexpr const char* kBusyText = "IPSaveManager is busy.";
    static constexpr const char* kNotSaveText = "IPSaveManager can only handle save requests.";
    static constexpr const char* kDisplayFormatText = "IPSaveManager: Cannot save with an output format of kDisplay";
    static constexpr const char* kFileKindText = "IPSaveManager: Cannot save as a file kind other than TIFF or JPEG";
    static constexpr const char* kOutputFormatText =
        "IPSaveManager: Cannot save with this output format (JPEG takes 24-bit RGB only)";
    static constexpr const char* kColorSpaceText = "IPSaveManager: Cannot save in an unknown color space";
    static constexpr const char* kNoPathText = "IPSaveManager: Cannot save without an output path";
    static constexpr const char* kCropText = "IPSaveManager: Cannot save a crop that is empty or outside the output size";
    static constexpr const char* kMissingProfileText = "IPSaveManager::priSaveWriteProperties: Color profile missing.";
    static constexpr const char* kPropertiesBusyText = "IPSaveManager::priSaveRequestProperties: IP Manager is busy!";
    static constexpr const char* kThumbnailBusyText = "IPSaveManager::priSaveCreateThumbnail: IP Manager is busy!";
    static constexpr const char* kStripBusyText = "IPSaveManager::priSaveRequestStrip: IP Manager is busy!";
    static constexpr const char* kThumbnailImageText = "IPSaveManager::priSaveWaitThumbnail: No thumbnail image.";
    static constexpr const char* kStripImageText =
        "IPSaveManager::priSaveWaitStrip: The strip image does not hold the rows asked for.";
    static constexpr const char* kNotTakenText = "IPSaveManager: The IP Manager did not take a request.";
    static constexpr const char* kExceptionText = "IPSaveManager::priProcessIdle: caught exception!";

    // A strip holds at most this many rows; margins are this many rows.
    static constexpr uint32_t kStripRows = 500;
    static constexpr uint32_t kMarginRows = 2;
    // An Idle slice starts no new step after this long.
    static constexpr double kSliceSeconds = 0.02;
    // The thumbnail box: a square of this side, or a box of about this many
    // pixels for images close to square.
    static constexpr int kThumbnailSide = 160;
    static constexpr double kThumbnailPixels = 21800.0;
    // The TIFF writer's thumbnail resource: its header and its largest size.
    static constexpr int kThumbnailResourceHeader = 40;
    static constexpr int kThumbnailResourceLimit = 65535;

    explicit IPSaveManager(FIPManager* owner);
    // Runs the cleanup (an unfinished file is deleted); a request still
    // attached ends in state 3. Never throws.
    ~IPSaveManager() override;

    IPSaveManager(const IPSaveManager&) = delete;
    IPSaveManager& operator=(const IPSaveManager&) = delete;

    // True while a caller's request is attached.
    bool IsBusy() override;
    // Runs steps until 20 ms have passed or a step leaves the state as it
    // was (it waits for its sub-request).
    void Idle() override;
    // Takes one save request and runs one Idle slice; refusals end it at
    // once. Nothing is thrown.
    void Request(FIPManagerRequest* r) override;

    SaveState GetState() const { return m_eState; }

    // The box a thumbnail is asked for, for a source of `cols` x `rows`
    // ("COLS", "ROWS"; 0 when unknown): 160 x 160, or for sources close to
    // square a box of about 21800 pixels with the source's aspect; lowered
    // row by row until the image the development fits into it, packed at 3
    // bytes a pixel, fits the TIFF thumbnail resource.
    static FSize ThumbnailBox(int cols, int rows);
    // The size the development fits a `cols` x `rows` source into within
    // `box`: the side that is too long for the source's aspect is cut to it,
    // unless the cut would be less than two pixels.
    static FSize FitToAspect(FSize box, int cols, int rows);
    // The "rpSettingMode" text of a setting mode and custom setting name.
    static FUnicodeStr SettingModeText(FIPManagerRequest::SettingMode mode, const FUnicodeStr& name);
    // The profile embedded for a colour space in a file of `kind`: data and
    // size, or null with `missing` telling whether the colour space has no
    // profile (true) or the file needs none (a JPEG file in sRGB: false).
    static const void* ProfileFor(FIPManagerRequest::FileKind kind, FColorSpace space, unsigned int& size,
                                  bool& missing);

private:
    // The text of the first check a request fails, or null.
    static const char* priInvalidParameters(const FIPManagerRequest& r);

    void priProcessIdle();
    void priProcessState(SaveState state);
    void priSaveSetup();
    void priSaveRequestProperties();
    void priSaveWaitProperties();
    void priSaveCreateThumbnail();
    void priSaveWaitThumbnail();
    void priSaveWriteProperties();
    void priSaveRequestStrip();
    void priSaveWaitStrip();
    void priSaveFinalize();
    void priSaveCleanup();
    // Deletes the file at the output path; failures are swallowed.
    void priDeleteOutputFile();

    // Fails the caller's request; the Idle loop then detaches it and runs
    // the cleanup.
    void priFail(FAsync::ErrorCode error, const FUnicodeStr& text);
    // Ends the save after a step threw: the caller's request fails with
    // `error` and `text` and is detached, and the cleanup runs.
    void priEndAfterException(FAsync::ErrorCode error, const FUnicodeStr& text);
    // The same for a write the system refused with `error` (FAsync::FailWrite).
    void priEndAfterWriteFailure(int error, const FUnicodeStr& text);
    // True when the sub-request still runs at the owner: the caller's
    // request then fails with `busyText`.
    bool priSubRequestBusy(const char* busyText);
    // Clears the sub-request and copies the caller's request into it, but
    // for the property lists and the result image; a developed-image request.
    void priPrepareImageRequest();
    // True when the sub-request ended in state 2. False while it runs, and
    // when it ended otherwise, which has then ended the caller's request.
    bool priSubRequestDone();
    // A sub-request that ended in state 3 or 4 ends the caller's request
    // with its status.
    void priCopyStatus(FAsync::State state);
    void priReleaseResult();
    // Gives back the references of the strips the writer thread has
    // written (all of them, the thread stopped, with `all`); passes on the
    // writer's failure unless `all`.
    void priReleaseWrittenStrips(bool all);

    FIPManager* m_pOwner;                 // not owned
    SaveState m_eState;
    FIPManagerRequest* m_pCallerRequest;  // not owned; null when idle
    FIPManagerRequest m_SubRequest;       // every request sent to the owner
    FImageLineWriter* m_pWriter;          // owned; null when no file is open
    // Writes the strips' rows into m_pWriter from the first strip until the
    // file is finished or given up; made and destroyed before m_pWriter goes.
    std::unique_ptr<IPSaveStripWriter> m_pStripWriter;
    FUnicodeStr m_usOutputPath;
    uint32_t m_uiTotalRows;
    uint32_t m_uiRowsWritten;
    FPropList* m_pPropList;               // owned: the source's properties
    uint32_t m_uiMarginAbove;
    uint32_t m_uiMarginBelow;
    uint32_t m_uiStripRows;
    int32_t m_iSourceCols;
    int32_t m_iSourceRows;
    // Held from the making of the writer until the file is complete or
    // deleted, so that a quit waits for the save.
    std::optional<FInFlightWrites::Hold> m_WriteHold;
};
