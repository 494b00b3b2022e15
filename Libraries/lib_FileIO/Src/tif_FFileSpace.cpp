#include "tif_FFileSpace.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "ExifSupport.h"
#include "FDebug.h"
#include "FException.h"
#include "FExceptionFileWriteErrno.h"
#include "FFileSpace.h"
#include "FIFile.h"
#include "FUnicodeStr.h"
#include "UniStrUtil.h"

static_assert(sizeof(void*) == 8, "64-bit hosts only");

namespace
{
constexpr std::uint32_t kTagPhotoshop = 34377;
constexpr std::uint32_t kTagExifIfd = 34665;
constexpr std::uint32_t kTagIccProfile = 34675;
constexpr std::uint32_t kTagMakerNote = 37500;
constexpr unsigned kMakerNoteHeaderBytes = 10;
constexpr std::uint32_t kTagInteropIfd = 40965;
// No block nests more IFDs than this (the EXIF IFD and its maker note).
constexpr std::size_t kMaxNestedIFDs = 16;
// Directories followed from the header to the last one.
constexpr unsigned kMaxDirectoryChain = 65536;
constexpr unsigned kMessageBytes = 2048;

// The open file: libtiff's client data. The record lives from the open to
// TIFFCloseURL, beyond the close procedure, so that messages libtiff reports
// while it cleans up still find it.
struct TiffOpenFile
{
    enum class Failure
    {
        None,
        Read,
        Write,
        Other,
    };

    FIFile* file = nullptr;
    bool closed = false;
    // Opened for writing: only then may a position lie past the end.
    bool writable = false;
    // The handle's position and the file's size as the procedures left
    // them, so that libtiff's many seeks cost no system calls. Code that
    // moves the handle by other ways calls ForgetPosition.
    bool known = false;
    std::uint64_t position = 0;
    std::uint64_t size = 0;
    // `position` lies past the end of a file being written; the handle
    // itself has not moved there, and the file grows to it when data are
    // written (the write procedure).
    bool beyondEnd = false;
    FUnicodeStr url;
    char name[1024] = {};
    // What the file handle threw inside the last failing procedure.
    Failure failure = Failure::None;
    int failureErrno = 0;
    char lastError[256] = {};
    // The EXIF block as set for the directory being built; its file copy is
    // in place already.
    std::vector<unsigned char> exifBlock;
    bool exifPlaced = false;
};

TiffOpenFile* OpenFileOf(TIFF* tif)
{
    return tif != nullptr ? static_cast<TiffOpenFile*>(TIFFClientdata(tif)) : nullptr;
}

TiffOpenFile* OpenFileOf(thandle_t client)
{
    return static_cast<TiffOpenFile*>(client);
}

// Takes the handle's position and size from the handle itself.
void SyncPosition(TiffOpenFile* open)
{
    if (open->known)
        return;
    open->size = open->file->GetFileSize();
    open->position = open->file->Tell();
    open->beyondEnd = false;
    open->known = true;
}

// The handle is about to move, or has moved, by other ways than the client
// procedures.
void ForgetPosition(TiffOpenFile* open)
{
    open->known = false;
    open->beyondEnd = false;
}

// Remembers what the file handle threw; called from inside a catch block.
void RecordFailure(TiffOpenFile* open)
{
    ForgetPosition(open);
    try
    {
        throw;
    }
    catch (const FExceptionFileWriteErrno& e)
    {
        open->failure = TiffOpenFile::Failure::Write;
        open->failureErrno = e.GetErrno();
    }
    catch (const FExceptionFileWrite&)
    {
        open->failure = TiffOpenFile::Failure::Write;
        open->failureErrno = 0;
    }
    catch (const FExceptionFileRead&)
    {
        open->failure = TiffOpenFile::Failure::Read;
        open->failureErrno = 0;
    }
    catch (...)
    {
        open->failure = TiffOpenFile::Failure::Other;
        open->failureErrno = 0;
    }
}

// Sends a formatted libtiff message to the debug print. Never throws: it runs
// inside libtiff's C frames.
void PrintMessage(const char* module, const char* prefix, const char* format, va_list args, char* copy,
                  std::size_t copySize)
{
    char text[kMessageBytes];
    std::vsnprintf(text, sizeof text, format, args);
    if (copy != nullptr && copySize > 0)
    {
        const std::size_t length = std::min(std::strlen(text), copySize - 1);
        std::memcpy(copy, text, length);
        copy[length] = '\0';
    }
    try
    {
        if (module != nullptr)
            FDebugPrintf("%s: %s%s.\n", module, prefix, text);
        else
            FDebugPrintf("%s%s.\n", prefix, text);
    }
    catch (...)
    {
    }
}

int FileErrorHandler(TIFF*, void* userData, const char* module, const char* format, va_list args)
{
    auto* open = static_cast<TiffOpenFile*>(userData);
    PrintMessage(module, "", format, args, open != nullptr ? open->lastError : nullptr,
                 open != nullptr ? sizeof open->lastError : 0);
    return 1;
}

int FileWarningHandler(TIFF*, void*, const char* module, const char* format, va_list args)
{
    PrintMessage(module, "Warning, ", format, args, nullptr, 0);
    return 1;
}

// An error of this layer, reported the way libtiff reports its own.
void ReportError(TiffOpenFile* open, const char* module, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void ReportError(TiffOpenFile* open, const char* module, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    PrintMessage(module, "", format, args, open != nullptr ? open->lastError : nullptr,
                 open != nullptr ? sizeof open->lastError : 0);
    va_end(args);
}

TIFFExtendProc gParentExtender = nullptr;
char gBrenikFieldName[] = "Brenik";

void ExtendTags(TIFF* tif)
{
    static const TIFFFieldInfo info[] = {
        {static_cast<ttag_t>(kTiffTagBrenik), TIFF_VARIABLE2, TIFF_VARIABLE2, TIFF_LONG, FIELD_CUSTOM, 0, 1,
         gBrenikFieldName},
    };
    TIFFMergeFieldInfo(tif, info, 1);
    if (gParentExtender != nullptr)
        gParentExtender(tif);
}

bool FileOpenMode(const char* mode, FIFile::OpenMode& openMode)
{
    if (mode == nullptr)
        return false;
    switch (mode[0])
    {
    case 'r':
        openMode = mode[1] == '+' ? FIFile::kOpenRead | FIFile::kOpenWrite | FIFile::kOpenAppend : FIFile::kOpenRead;
        return true;
    case 'w':
        openMode = FIFile::kOpenRead | FIFile::kOpenWrite;
        return true;
    case 'a':
        openMode = FIFile::kOpenRead | FIFile::kOpenWrite | FIFile::kOpenAppend;
        return true;
    default:
        return false;
    }
}

const char* ExtraFieldName(std::uint32_t tag)
{
    switch (tag)
    {
    case kTagPhotoshop:
        return "Photoshop";
    case kTagExifIfd:
        return "Exif";
    case kTagIccProfile:
        return "ICCProfile";
    case kTiffTagBrenik:
        return "Brenik";
    default:
        return nullptr;
    }
}

std::uint32_t TypeSize(unsigned type)
{
    switch (type)
    {
    case TIFF_BYTE:
    case TIFF_ASCII:
    case TIFF_SBYTE:
    case TIFF_UNDEFINED:
        return 1;
    case TIFF_SHORT:
    case TIFF_SSHORT:
        return 2;
    case TIFF_LONG:
    case TIFF_SLONG:
    case TIFF_FLOAT:
    case TIFF_IFD:
        return 4;
    case TIFF_RATIONAL:
    case TIFF_SRATIONAL:
    case TIFF_DOUBLE:
        return 8;
    default:
        return 0;
    }
}

// Host-order (little-endian) fields of an EXIF block.
std::uint32_t Get16(const unsigned char* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8);
}

std::uint32_t Get32(const unsigned char* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

void Put32(unsigned char* p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

// Numbers of a file in its byte order.
std::uint32_t FileGet16(const unsigned char* p, bool bigEndian)
{
    return bigEndian ? (std::uint32_t(p[0]) << 8) | p[1] : Get16(p);
}

std::uint32_t FileGet32(const unsigned char* p, bool bigEndian)
{
    return bigEndian ? (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3]
                     : Get32(p);
}

// The block's entries whose data take more than 4 bytes: their value is an
// offset inside the block.
std::uint64_t EntryDataBytes(const unsigned char* entry)
{
    return std::uint64_t(Get32(entry + 4)) * TypeSize(Get16(entry + 2));
}

// True for the interoperability pointer of an EXIF IFD: one LONG, the
// offset of a nested IFD.
bool IsInteropPointer(const unsigned char* entry)
{
    return Get16(entry) == kTagInteropIfd && Get16(entry + 2) == TIFF_LONG && Get32(entry + 4) == 1;
}

// True when the maker note at `value` is of this program's own form, whose
// IFD follows its signature and version; another maker's note is bytes only.
bool IsOwnMakerNote(const unsigned char* block, std::uint32_t value, std::uint64_t bytes)
{
    return bytes >= 7 && exif_detail::HasOwnMakerNoteSignature(block + value, bytes);
}

// Finds every IFD of the block and checks it; false when anything lies
// outside the block or an IFD repeats.
bool CollectNestedIFDs(const unsigned char* block, std::uint32_t blockSize, std::uint32_t ifdOffset,
                       std::vector<std::uint32_t>& ifds)
{
    std::vector<std::uint32_t> pending{ifdOffset};
    while (!pending.empty())
    {
        const std::uint32_t at = pending.back();
        pending.pop_back();
        if (std::find(ifds.begin(), ifds.end(), at) != ifds.end() || ifds.size() >= kMaxNestedIFDs)
            return false;
        if (std::uint64_t(at) + 2 > blockSize)
            return false;
        const std::uint32_t count = Get16(block + at);
        if (std::uint64_t(at) + 2 + 12ull * count > blockSize)
            return false;
        ifds.push_back(at);
        for (std::uint32_t i = 0; i < count; ++i)
        {
            const unsigned char* entry = block + at + 2 + 12 * i;
            const std::uint64_t bytes = EntryDataBytes(entry);
            if (IsInteropPointer(entry))
                pending.push_back(Get32(entry + 8));
            if (bytes <= 4)
                continue;
            const std::uint32_t value = Get32(entry + 8);
            if (value + bytes > blockSize)
                return false;
            if (Get16(entry) == kTagMakerNote && IsOwnMakerNote(block, value, bytes))
                pending.push_back(value + kMakerNoteHeaderBytes);
        }
    }
    return true;
}

// Reads exactly `size` bytes at `offset` of the handle.
void ReadAt(FIFile* file, std::uint64_t offset, void* buffer, std::uint64_t size)
{
    file->Seek(offset);
    file->Read(buffer, size);
}

// In the directory written last (the end of the chain), the EXIF pointer
// that libtiff writes as type IFD becomes a LONG entry, the form readers of
// EXIF data expect. Throws what the handle throws; false for a chain that
// does not hold together.
bool MakeExifPointerLong(FIFile* file)
{
    const std::uint64_t fileSize = file->GetFileSize();
    unsigned char header[8];
    if (fileSize < sizeof header)
        return false;
    ReadAt(file, 0, header, sizeof header);
    const bool bigEndian = header[0] == 'M';
    if (FileGet16(header + 2, bigEndian) != 42)
        return true; // not a classic TIFF: nothing of ours to mend
    std::uint64_t dir = FileGet32(header + 4, bigEndian);
    std::vector<unsigned char> entries;
    for (unsigned step = 0;; ++step)
    {
        if (step >= kMaxDirectoryChain || dir < sizeof header || dir + 2 > fileSize)
            return false;
        unsigned char countBytes[2];
        ReadAt(file, dir, countBytes, 2);
        const std::uint32_t count = FileGet16(countBytes, bigEndian);
        if (dir + 2 + 12ull * count + 4 > fileSize)
            return false;
        entries.resize(12ull * count + 4);
        file->Read(entries.data(), entries.size());
        const std::uint64_t next = FileGet32(entries.data() + 12ull * count, bigEndian);
        if (next != 0)
        {
            dir = next;
            continue;
        }
        for (std::uint32_t i = 0; i < count; ++i)
        {
            const unsigned char* entry = entries.data() + 12ull * i;
            if (FileGet16(entry, bigEndian) != kTagExifIfd)
                continue;
            if (FileGet16(entry + 2, bigEndian) == TIFF_IFD && FileGet32(entry + 4, bigEndian) == 1)
            {
                const unsigned char longType[2] = {static_cast<unsigned char>(bigEndian ? 0 : TIFF_LONG),
                                                   static_cast<unsigned char>(bigEndian ? TIFF_LONG : 0)};
                file->Seek(dir + 2 + 12ull * i + 2);
                file->Write(longType, sizeof longType);
            }
            break;
        }
        return true;
    }
}

int PlaceExifBlock(TIFF* tif, TiffOpenFile* open, std::uint32_t count, const void* data)
{
    if (count > kTiffMaxExifBlock)
    {
        ReportError(open, "TIFFSetExtraField", "%s: EXIF block of %u bytes is too long", open->name, count);
        return 0;
    }
    std::vector<unsigned char> block;
    std::vector<unsigned char> placed;
    std::uint64_t end = 0;
    try
    {
        block.assign(static_cast<const unsigned char*>(data), static_cast<const unsigned char*>(data) + count);
        placed = block;
        end = open->file->GetFileSize();
    }
    catch (...)
    {
        RecordFailure(open);
        ReportError(open, "TIFFSetExtraField", "%s: Cannot place the EXIF block", open->name);
        return 0;
    }
    // Out-of-line data start at even offsets, as libtiff keeps its own.
    const std::uint64_t at = (end + 1) & ~std::uint64_t(1);
    if (at + count > 0xFFFFFFFFull || !FinalizeNestedIFDsOffsets(placed.data(), count, 0, std::uint32_t(at)))
    {
        ReportError(open, "TIFFSetExtraField", "%s: Malformed EXIF block", open->name);
        return 0;
    }
    ForgetPosition(open);
    try
    {
        open->file->Seek(end);
        if (at != end)
        {
            const unsigned char pad = 0;
            open->file->Write(&pad, 1);
        }
        open->file->Write(placed.data(), placed.size());
    }
    catch (...)
    {
        RecordFailure(open);
        ReportError(open, "TIFFSetExtraField", "%s: Write error placing the EXIF block", open->name);
        return 0;
    }
    if (TIFFSetField(tif, TIFFTAG_EXIFIFD, static_cast<std::uint64_t>(at)) == 0)
        return 0;
    open->exifBlock.swap(block);
    open->exifPlaced = true;
    return 1;
}

void ForgetExifBlock(TiffOpenFile* open)
{
    open->exifBlock.clear();
    open->exifBlock.shrink_to_fit();
    open->exifPlaced = false;
}
} // namespace

namespace TiffFileSpace
{
tmsize_t _tiffReadProc(thandle_t client, void* buffer, tmsize_t size)
{
    TiffOpenFile* open = OpenFileOf(client);
    if (size < 0)
        return -1;
    if (open->beyondEnd)
        return 0; // nothing lies past the end
    try
    {
        const std::uint64_t done = open->file->ReadUpTo(buffer, static_cast<std::uint64_t>(size));
        open->position += done;
        return static_cast<tmsize_t>(done);
    }
    catch (...)
    {
        RecordFailure(open);
        return -1;
    }
}

tmsize_t _tiffWriteProc(thandle_t client, void* buffer, tmsize_t size)
{
    TiffOpenFile* open = OpenFileOf(client);
    if (size < 0)
        return -1;
    try
    {
        if (open->beyondEnd)
        {
            // Data go past the end: the file grows to where they start, the
            // gap reading as zeros.
            open->file->SetFileSize(open->position);
            open->file->Seek(open->position);
            open->size = open->position;
            open->beyondEnd = false;
        }
        open->file->Write(buffer, static_cast<std::uint64_t>(size));
        open->position += static_cast<std::uint64_t>(size);
        open->size = std::max(open->size, open->position);
        return size;
    }
    catch (...)
    {
        RecordFailure(open);
        return -1;
    }
}

toff_t _tiffSeekProc(thandle_t client, toff_t offset, int origin)
{
    TiffOpenFile* open = OpenFileOf(client);
    // Relative offsets arrive as two's complement in the unsigned type.
    const auto delta = static_cast<std::int64_t>(offset);
    try
    {
        SyncPosition(open);
        const auto size = static_cast<std::int64_t>(open->size);
        std::int64_t target;
        switch (origin)
        {
        case SEEK_SET:
            if (delta < 0)
                return static_cast<toff_t>(-1);
            target = delta;
            break;
        case SEEK_CUR:
            target = static_cast<std::int64_t>(open->position) + delta;
            break;
        case SEEK_END:
            target = size + delta;
            break;
        default:
            return open->position;
        }
        if (target < 0)
            return static_cast<toff_t>(-1);
        if (target > size)
        {
            // Nothing can be read past the end, and a seek never changes the
            // file (offsets come from the file, which may be damaged): a
            // read-only file refuses, a file being written only remembers
            // the position until data are written there.
            if (!open->writable)
                return static_cast<toff_t>(-1);
            open->position = static_cast<std::uint64_t>(target);
            open->beyondEnd = true;
            return open->position;
        }
        if (open->beyondEnd || static_cast<std::uint64_t>(target) != open->position)
        {
            open->beyondEnd = false;
            open->file->Seek(static_cast<std::uint64_t>(target));
            open->position = static_cast<std::uint64_t>(target);
        }
        return open->position;
    }
    catch (...)
    {
        RecordFailure(open);
        return static_cast<toff_t>(-1);
    }
}

int _tiffCloseProc(thandle_t client)
{
    TiffOpenFile* open = OpenFileOf(client);
    if (!open->closed)
    {
        open->closed = true;
        try
        {
            open->file->Close();
        }
        catch (...)
        {
        }
    }
    return 0;
}

toff_t _tiffSizeProc(thandle_t client)
{
    TiffOpenFile* open = OpenFileOf(client);
    try
    {
        SyncPosition(open);
        return open->size;
    }
    catch (...)
    {
        RecordFailure(open);
        return 0;
    }
}

int _tiffMapProc(thandle_t, void**, toff_t*)
{
    return 0;
}

void _tiffUnmapProc(thandle_t, void*, toff_t)
{
}
} // namespace TiffFileSpace

void TIFFDebugErrorHandler(const char* module, const char* format, va_list args)
{
    PrintMessage(module, "", format, args, nullptr, 0);
}

void TIFFDebugWarningHandler(const char* module, const char* format, va_list args)
{
    PrintMessage(module, "Warning, ", format, args, nullptr, 0);
}

void TIFFRegisterFileSpaceExtensions()
{
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetErrorHandler(TIFFDebugErrorHandler);
        TIFFSetWarningHandler(TIFFDebugWarningHandler);
        gParentExtender = TIFFSetTagExtender(ExtendTags);
    });
}

TIFF* TIFFOpenURL(const unsigned short* url, const char* mode, TIFFOpenFailure* failure)
{
    TIFFRegisterFileSpaceExtensions();
    char name[1024];
    utoastr(url != nullptr ? url : FUnicodeStr().GetUnicodeString(), name, sizeof name);
    FIFile::OpenMode openMode = 0;
    if (!FileOpenMode(mode, openMode))
    {
        ReportError(nullptr, name, "\"%s\": Bad mode", mode != nullptr ? mode : "");
        if (failure != nullptr)
            *failure = TIFFOpenFailure{true, "Bad mode"};
        return nullptr;
    }
    FIFile* file = nullptr;
    try
    {
        file = FFileSpace::CreateFileHandle(url, openMode);
    }
    catch (...)
    {
        file = nullptr;
    }
    if (file == nullptr)
    {
        ReportError(nullptr, "TIFFOpenURL", "%s: Cannot open file", name);
        if (failure != nullptr)
            *failure = TIFFOpenFailure{true, "Cannot open file"};
        return nullptr;
    }
    return TIFFFdOpenURL(file, url, mode, failure);
}

TIFF* TIFFFdOpenURL(FIFile* file, const unsigned short* url, const char* mode, TIFFOpenFailure* failure)
{
    TIFFRegisterFileSpaceExtensions();
    if (failure != nullptr)
        *failure = TIFFOpenFailure{};
    if (file == nullptr)
    {
        if (failure != nullptr)
            failure->fileNotOpened = true;
        return nullptr;
    }
    FIFile::OpenMode openMode = 0;
    TiffOpenFile* open = new (std::nothrow) TiffOpenFile;
    if (open == nullptr || !FileOpenMode(mode, openMode))
    {
        if (open != nullptr)
            ReportError(nullptr, "TIFFFdOpenURL", "\"%s\": Bad mode", mode != nullptr ? mode : "");
        if (failure != nullptr)
            *failure = TIFFOpenFailure{true, open != nullptr ? "Bad mode" : "Out of memory"};
        delete open;
        file->Close();
        return nullptr;
    }
    open->writable = (openMode & FIFile::kOpenWrite) != 0;
    TIFF* tif = nullptr;
    try
    {
        // libtiff reads the header from where the handle stands; a handle
        // opened to keep its contents stands at the end, and libtiff would
        // take the file for an empty one and write a new header over it.
        file->Seek(0);
        open->file = file;
        open->url = url;
        utoastr(open->url.GetUnicodeString(), open->name, sizeof open->name);
        TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
        if (options != nullptr)
        {
            TIFFOpenOptionsSetErrorHandlerExtR(options, FileErrorHandler, open);
            TIFFOpenOptionsSetWarningHandlerExtR(options, FileWarningHandler, open);
            tif = TIFFClientOpenExt(open->name, mode, open, TiffFileSpace::_tiffReadProc,
                                    TiffFileSpace::_tiffWriteProc, TiffFileSpace::_tiffSeekProc,
                                    TiffFileSpace::_tiffCloseProc, TiffFileSpace::_tiffSizeProc,
                                    TiffFileSpace::_tiffMapProc, TiffFileSpace::_tiffUnmapProc, options);
            TIFFOpenOptionsFree(options);
        }
    }
    catch (...)
    {
        tif = nullptr;
    }
    if (tif == nullptr)
    {
        if (failure != nullptr)
        {
            failure->fileNotOpened = false;
            failure->reason = open->lastError[0] != '\0' ? open->lastError : "Cannot read the file";
            failure->writeErrno = open->failure == TiffOpenFile::Failure::Write ? open->failureErrno : 0;
        }
        // libtiff closes the handle when it fails after taking it over.
        TiffFileSpace::_tiffCloseProc(open);
        delete open;
    }
    return tif;
}

void TIFFCloseURL(TIFF* tif)
{
    if (tif == nullptr)
        return;
    TiffOpenFile* open = OpenFileOf(tif);
    TIFFClose(tif);
    delete open;
}

const unsigned short* TIFFFileUName(TIFF* tif)
{
    return OpenFileOf(tif)->url.GetUnicodeString();
}

const char* TIFFFileAName(TIFF* tif)
{
    return OpenFileOf(tif)->name;
}

int TIFFSetExtraField(TIFF* tif, std::uint32_t tag, std::uint32_t count, const void* data)
{
    TiffOpenFile* open = OpenFileOf(tif);
    const char* fieldName = ExtraFieldName(tag);
    if (fieldName == nullptr)
    {
        ReportError(open, "TIFFSetExtraField", "%s: Unknown extra field %u", open->name, tag);
        return 0;
    }
    // Like every field that describes the image, these are fixed once rows
    // of the directory have gone out.
    if (TIFFCurrentRow(tif) != static_cast<std::uint32_t>(-1))
    {
        ReportError(open, "TIFFSetField", "%s: Cannot modify tag \"%s\" while writing", open->name, fieldName);
        return 0;
    }
    const bool remove = data == nullptr || count == 0;
    if (tag == kTagExifIfd)
    {
        if (remove)
        {
            ForgetExifBlock(open);
            return TIFFUnsetField(tif, TIFFTAG_EXIFIFD);
        }
        // The block is in the host's byte order; a file of the other order
        // (opened to update or append) would get it garbled.
        if (TIFFIsByteSwapped(tif))
        {
            ReportError(open, "TIFFSetExtraField", "%s: EXIF block in a file of the other byte order", open->name);
            return 0;
        }
        return PlaceExifBlock(tif, open, count, data);
    }
    if (remove)
        return TIFFUnsetField(tif, tag);
    return TIFFSetField(tif, tag, count, data);
}

int TIFFGetExtraField(TIFF* tif, std::uint32_t tag, std::uint32_t* count, const void** data)
{
    TiffOpenFile* open = OpenFileOf(tif);
    if (tag == kTagExifIfd)
    {
        if (!open->exifPlaced)
            return 0;
        *count = static_cast<std::uint32_t>(open->exifBlock.size());
        *data = open->exifBlock.data();
        return 1;
    }
    if (ExtraFieldName(tag) == nullptr)
        return 0;
    std::uint32_t n = 0;
    void* p = nullptr;
    if (TIFFGetField(tif, tag, &n, &p) == 0)
        return 0;
    *count = n;
    *data = p;
    return 1;
}

int TIFFGetExifLocation(TIFF* tif, std::uint64_t* offset, std::uint32_t* size)
{
    TiffOpenFile* open = OpenFileOf(tif);
    std::uint64_t at = 0;
    if (TIFFGetField(tif, TIFFTAG_EXIFIFD, &at) == 0)
        return 0;
    std::uint64_t fileSize = 0;
    try
    {
        fileSize = open->file->GetFileSize();
    }
    catch (...)
    {
        RecordFailure(open);
    }
    *offset = at;
    *size = at < fileSize ? static_cast<std::uint32_t>(std::min<std::uint64_t>(fileSize - at, kTiffMaxExifBlock)) : 0;
    return 1;
}

int TIFFReadFileBytes(TIFF* tif, std::uint64_t offset, void* buffer, std::uint32_t size)
{
    TiffOpenFile* open = OpenFileOf(tif);
    ForgetPosition(open);
    try
    {
        const std::uint64_t fileSize = open->file->GetFileSize();
        if (offset > fileSize || size > fileSize - offset)
            return 0;
        ReadAt(open->file, offset, buffer, size);
        return 1;
    }
    catch (...)
    {
        RecordFailure(open);
        return 0;
    }
}

int TIFFDirectoryHasEntry(TIFF* tif, std::uint32_t tag)
{
    TiffOpenFile* open = OpenFileOf(tif);
    const bool big = TIFFIsBigTIFF(tif) != 0;
    const bool bigEndian = TIFFIsBigEndian(tif) != 0;
    const std::uint64_t countBytes = big ? 8 : 2;
    const std::uint64_t entryBytes = big ? 20 : 12;
    const std::uint64_t dir = TIFFCurrentDirOffset(tif);
    ForgetPosition(open);
    try
    {
        const std::uint64_t fileSize = open->file->GetFileSize();
        if (dir == 0 || dir > fileSize || fileSize - dir < countBytes)
            return -1;
        unsigned char head[8];
        ReadAt(open->file, dir, head, countBytes);
        std::uint64_t count = big ? (std::uint64_t(FileGet32(head + (bigEndian ? 0 : 4), bigEndian)) << 32) |
                                        FileGet32(head + (bigEndian ? 4 : 0), bigEndian)
                                  : FileGet16(head, bigEndian);
        if (count > (fileSize - dir - countBytes) / entryBytes)
            return -1;
        std::vector<unsigned char> entries(static_cast<std::size_t>(count * entryBytes));
        open->file->Read(entries.data(), entries.size());
        for (std::uint64_t i = 0; i < count; ++i)
            if (FileGet16(entries.data() + i * entryBytes, bigEndian) == tag)
                return 1;
        return 0;
    }
    catch (...)
    {
        RecordFailure(open);
        return -1;
    }
}

int TIFFWriteDirectoryURL(TIFF* tif)
{
    TiffOpenFile* open = OpenFileOf(tif);
    const bool exifPlaced = open->exifPlaced;
    const int written = TIFFWriteDirectory(tif);
    ForgetExifBlock(open);
    if (written == 0 || !exifPlaced)
        return written;
    ForgetPosition(open);
    try
    {
        if (MakeExifPointerLong(open->file))
            return 1;
        ReportError(open, "TIFFWriteDirectoryURL", "%s: Cannot find the directory just written", open->name);
    }
    catch (...)
    {
        RecordFailure(open);
        ReportError(open, "TIFFWriteDirectoryURL", "%s: Cannot complete the EXIF pointer", open->name);
    }
    return 0;
}

int TIFFFlushURL(TIFF* tif)
{
    TiffOpenFile* open = OpenFileOf(tif);
    if (TIFFFlush(tif) == 0)
        return 0;
    try
    {
        open->file->Flush();
        return 1;
    }
    catch (...)
    {
        RecordFailure(open);
        ReportError(open, "TIFFFlushURL", "%s: Flush failed", open->name);
        return 0;
    }
}

void TIFFThrowWriteError(TIFF* tif, const char* message)
{
    TiffOpenFile* open = OpenFileOf(tif);
    int error = 0;
    if (open != nullptr)
    {
        if (open->failure == TiffOpenFile::Failure::Write)
            error = open->failureErrno;
        open->failure = TiffOpenFile::Failure::None;
        open->failureErrno = 0;
    }
    if (error != 0)
        throw FExceptionFileWriteErrno(message, error);
    throw FExceptionFileWrite(message);
}

void TIFFThrowReadError(TIFF* tif, const char* message)
{
    std::string text = message != nullptr ? message : "";
    if (TiffOpenFile* open = OpenFileOf(tif))
    {
        open->failure = TiffOpenFile::Failure::None;
        open->failureErrno = 0;
        if (open->lastError[0] != '\0')
            text.append(": ").append(open->lastError);
        open->lastError[0] = '\0';
    }
    throw FExceptionFileRead(text.c_str());
}

const char* TIFFLastErrorText(TIFF* tif)
{
    TiffOpenFile* open = OpenFileOf(tif);
    return open != nullptr ? open->lastError : "";
}

void TIFFClearLastErrorText(TIFF* tif)
{
    if (TiffOpenFile* open = OpenFileOf(tif))
        open->lastError[0] = '\0';
}

bool FinalizeNestedIFDsOffsets(unsigned char* block, std::uint32_t blockSize, std::uint32_t ifdOffset,
                               std::uint32_t amount)
{
    if (block == nullptr || std::uint64_t(amount) + blockSize > 0xFFFFFFFFull)
        return false;
    std::vector<std::uint32_t> ifds;
    if (!CollectNestedIFDs(block, blockSize, ifdOffset, ifds))
        return false;
    for (const std::uint32_t at : ifds)
    {
        const std::uint32_t count = Get16(block + at);
        for (std::uint32_t i = 0; i < count; ++i)
        {
            unsigned char* entry = block + at + 2 + 12 * i;
            if (EntryDataBytes(entry) > 4 || IsInteropPointer(entry))
                Put32(entry + 8, Get32(entry + 8) + amount);
        }
    }
    return true;
}
