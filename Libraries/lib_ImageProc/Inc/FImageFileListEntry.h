// FImageFileListEntry: one image file as the browsers show it: its URL and
// name, what the file system says of it (size, lock), the facts and short
// information texts of its properties, and a small display thumbnail.
// Entries live in an FImageFileList, or belong to a window that makes one for
// itself; either deletes it through its virtual destructor.
//
// An entry learns about its image by sending requests to a request manager
// and waiting for them: GetProps and GetIFLEThumbnail call the manager's
// Idle in a loop on the calling thread until the request ends, so they block,
// and the manager must not be driven from another thread meanwhile. Entries
// take no lock.
//
// The windows read the members directly. Information texts that the
// properties do not provide hold a single blank " ".
#pragma once

#include "FUnicodeStr.h"

#include <cstdint>
#include <memory>

class FIPManager;
class FIPMImage;
class FPropList;

class FImageFileListEntry
{
public:
    // The order of a list (the key of SetSort).
    enum etSortingMethod : int32_t
    {
        kSortNone = 0,        // no key
        kSortByName = 1,      // the file name
        kSortByDate = 2,      // capture time, then the name
        kSortBySize = 3,      // file size, then the name
        kSortByType = 4,      // raw files first, then by extension, then the name
        kSortByResolution = 5,  // pixel count and rows, then the name
    };

    FImageFileListEntry();
    // Releases the thumbnail.
    virtual ~FImageFileListEntry();

    FImageFileListEntry(const FImageFileListEntry&) = delete;
    FImageFileListEntry& operator=(const FImageFileListEntry&) = delete;

    // Stores the URL and takes the file name, extension and raw flag from it.
    void SetImageURL(const FUnicodeStr& url);

    // Reads the file's lock and size and then its properties through a
    // properties request (type 1) to `pIpMgr`. False when there is no
    // manager, no URL or the file cannot be opened (nothing changes then).
    // A failed request leaves every property at its default and still
    // gives true. A caller that needs more of the properties than the
    // entry keeps (the settings a raw file holds) passes `read`: it
    // receives a copy of the request's whole list when the request ended
    // done, and is null otherwise, so that such a caller reads the
    // properties once.
    bool GetProps(FIPManager* pIpMgr, std::unique_ptr<FPropList>* read = nullptr);

    // Fetches a display thumbnail (32-bit ARGB) that fits into width x
    // height through a preview request (type 2). True when the entry holds
    // the new thumbnail; on failure the previous one stays.
    bool GetIFLEThumbnail(FIPManager* pIpMgr, int width, int height);

    // GetProps, then, when it succeeded, GetIFLEThumbnail; true when both did.
    bool GetPropsAndThumbnail(FIPManager* pIpMgr, int width, int height, std::unique_ptr<FPropList>* read = nullptr);

    // Moves the file to the trash. False, with the file kept, when the entry
    // has no URL, is locked, or the storage class refuses (a debug line says
    // why). The entry itself stays; a list's RemoveEntry deletes it.
    bool DeleteImage();

    // Reads the file's lock as it is now (a file may be locked on the camera
    // after the list was read) into m_bLocked and answers it. A lock that
    // cannot be read counts as set: what may be locked is never deleted.
    bool ReadLockNow();

    // Builds the sort key for `method` (kept in m_usSortKey). Numbers are
    // zero-padded to at least 12 digits so that text order is numeric order.
    void SetSort(etSortingMethod method);

    FUnicodeStr m_usURL;
    FUnicodeStr m_usFilename;   // last component of the URL
    FUnicodeStr m_usExtension;  // the file name's text after its last ".", no dot
    bool m_bRawFile;            // from the extension, then from "PROCESSABLE"
    bool m_bLocked;             // the file is read-only
    bool m_bMarked;             // "MARKBITS"
    bool m_bSelected;           // list state
    bool m_bVisible;            // list state
    FUnicodeStr m_usSortKey;
    FImageFileListEntry* m_pPrev;
    FImageFileListEntry* m_pNext;
    int64_t m_llFileSize;       // bytes
    int32_t m_iCols;            // "COLS"
    int32_t m_iRows;            // "ROWS"
    uint32_t m_uiCaptureTime;   // "TIME", seconds since 1970; 0 when the file has none
    FUnicodeStr m_usTime;       // local time of day of the capture
    FUnicodeStr m_usDate;       // local date of the capture
    FUnicodeStr m_usAperture;
    FUnicodeStr m_usShutter;
    FUnicodeStr m_usISO;
    FUnicodeStr m_usResolution;
    FUnicodeStr m_usProgramMode;
    FUnicodeStr m_usFocalLength;
    FIPMImage* m_pThumbnail;    // one reference held by the entry, or null

private:
    void ExtractFilenameFromURL();
    void ExtractImageInfoFromPropList(const FPropList& props);
};
