// Shared pieces of the image file list tests: a manager made through the
// public interface, a preview factory whose fake managers answer preview
// requests with thumbnails that count themselves, a stand-in "camera"
// storage class over disk folders, and entries made in memory.
#pragma once

#include "FException.h"
#include "FFileSpace.h"
#include "FIPMImage.h"
#include "FIPManager.h"
#include "FIPManagerRequest.h"
#include "FIPPreviewManager.h"
#include "FIStorageClass.h"
#include "FImageFileList.h"
#include "FImageFileListEntry.h"
#include "FPixmap.h"
#include "K7RRecipe.h"
#include "LoaderTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace lvtest
{
// A display image over its own pixels that counts the instances alive.
class CountedImage : public FIPMImage
{
public:
    CountedImage(int cols, int rows)
        : m_Pixels(size_t(cols) * size_t(rows), 0xFF808080u), m_Pixmap(m_Pixels.data(), cols, rows, 0)
    {
        ++sm_iAlive;
    }

    FPixmap* GetPixmapPtr() override { return &m_Pixmap; }
    FPropList* GetPropList() override { return nullptr; }
    void SetPropList(FPropList*) override {}
    FIHistogram* GetHistogram() override { return nullptr; }
    void SetHistogram() override {}
    void AddRef() override { ++m_iRefs; }
    void RemoveRef() override
    {
        if (--m_iRefs == 0)
            delete this;
    }

    int Refs() const { return m_iRefs; }
    static int Alive() { return sm_iAlive; }

private:
    ~CountedImage() override { --sm_iAlive; }

    std::vector<uint32_t> m_Pixels;
    FPixmap_Display m_Pixmap;
    int m_iRefs = 1;
    static inline std::atomic<int> sm_iAlive{0};
};

// What a fake preview manager was asked.
struct PreviewCall
{
    FUnicodeStr url;
    FIPManagerRequest::RequestType type;
    FIPManagerRequest::OutputFormat format;
    FColorSpace colorSpace;
    FSize outputSize;
    FRect crop;
};

// A preview manager that answers after `idles` Idle calls, with a
// CountedImage of the requested output size, or fails with error 12.
class ThumbnailManager : public FIPManager
{
public:
    ThumbnailManager(std::vector<PreviewCall>& calls, const bool& fail, int idles)
        : m_Calls(calls), m_bFail(fail), m_iIdles(idles)
    {
    }

    bool IsBusy() override { return m_pRequest != nullptr; }
    void Request(FIPManagerRequest* r) override
    {
        m_Calls.push_back({r->m_usURL, r->m_eType, r->m_eOutputFormat, r->m_ColorSpace, r->m_OutputSize,
                           r->m_CropRect});
        m_pRequest = r;
        m_iLeft = m_iIdles;
        r->m_Async.m_eState.store(FAsync::kStateWorking);
    }
    void Idle() override
    {
        if (m_pRequest == nullptr || m_iLeft-- > 0)
            return;
        FIPManagerRequest* r = m_pRequest;
        m_pRequest = nullptr;
        if (m_bFail)
        {
            r->m_Async.Fail(FAsync::kErrMissingPreview, "No preview images found in image file");
            return;
        }
        r->m_pResultImage = new CountedImage(r->m_OutputSize.m_h, r->m_OutputSize.m_v);
        r->m_Async.m_eState.store(FAsync::kStateDone);
    }

private:
    std::vector<PreviewCall>& m_Calls;
    const bool& m_bFail;
    int m_iIdles;
    int m_iLeft = 0;
    FIPManagerRequest* m_pRequest = nullptr;
};

// Installs, for its life, a preview factory that makes ThumbnailManagers.
// Make it before the manager that is to use it.
class ThumbnailFactory
{
public:
    explicit ThumbnailFactory(int idles = 2)
    {
        m_Previous = FIPPreviewManager::SetFactory([this, idles](FIPManager*, FIDataRetriever*, FIIPEngine2*) {
            return new ThumbnailManager(m_Calls, m_bFail, idles);
        });
    }
    ~ThumbnailFactory() { FIPPreviewManager::SetFactory(m_Previous); }
    ThumbnailFactory(const ThumbnailFactory&) = delete;
    ThumbnailFactory& operator=(const ThumbnailFactory&) = delete;

    std::vector<PreviewCall> m_Calls;
    bool m_bFail = false;

private:
    FIPPreviewManager::Factory m_Previous;
};

// "camera://<p>" is the disk item "disk://<p>": a folder of files standing
// for a camera's images folder. Like the camera, it refuses the trash.
class TestCameraStorage : public FIStorageClass
{
public:
    static FUnicodeStr DiskOf(const unsigned short* path)
    {
        FUnicodeStr url("disk://");
        url += path;
        return url;
    }

    FIFile* CreateFileHandle(const unsigned short* path, FIFile::OpenMode mode) override
    {
        return FFileSpace::CreateFileHandle(DiskOf(path).GetUnicodeString(), mode);
    }
    FIFolder* CreateFolderHandle(const unsigned short* path, FUnicodeStr& name, bool create) override
    {
        return FFileSpace::CreateFolderHandle(DiskOf(path).GetUnicodeString(), name, create);
    }
    bool GetStandardFolderURL(FFileSpace::StandardFolderType, FUnicodeStr&) const override { return false; }
    bool ConvertPathToNative(const unsigned short*, FUnicodeStr&) const override { return false; }
    bool ConvertNativeToPath(const unsigned short*, FUnicodeStr&) const override { return false; }
    FUnicodeStr GetName() const override { return "camera"; }
    FUnicodeStr GetDescription() const override { return "disk folders standing for a camera"; }
    void Launch(const unsigned short*, const unsigned short*) const override {}
    bool Exists(const unsigned short* path, bool* isFolder) override
    {
        return FFileSpace::Exists(DiskOf(path).GetUnicodeString(), isFolder);
    }
    void MoveToTrash(const unsigned short*) const override
    {
        throw FExceptionFileIO("camera: images are deleted on the camera only");
    }
};

// The "camera" URL of a disk URL (registers the class on first use).
inline FUnicodeStr CameraURL(const FUnicodeStr& diskURL)
{
    static std::once_flag once;
    std::call_once(once, [] {
        FFileSpace::RegisterStorageClass(FUnicodeStr("camera").GetUnicodeString(), new TestCameraStorage);
    });
    const std::string text = diskURL.GetASCIIString();
    return FUnicodeStr(("camera://" + text.substr(text.find("://") + 3)).c_str());
}

// An entry made in memory, appended at the list's tail.
inline FImageFileListEntry* Append(FImageFileList& list, const std::string& name, int64_t size = 0)
{
    auto* entry = new FImageFileListEntry;
    entry->SetImageURL(FUnicodeStr(("disk://Computer/images/" + name).c_str()));
    entry->m_llFileSize = size;
    entry->m_pPrev = list.m_pLast;
    if (list.m_pLast != nullptr)
        list.m_pLast->m_pNext = entry;
    else
        list.m_pFirst = entry;
    list.m_pLast = entry;
    return entry;
}

// The file names from first to last; checks on the way that every link
// runs both ways and that the last entry is the list's last.
inline std::vector<std::string> Names(const FImageFileList& list)
{
    std::vector<std::string> names;
    const FImageFileListEntry* prev = nullptr;
    for (const FImageFileListEntry* e = list.m_pFirst; e != nullptr; prev = e, e = e->m_pNext)
    {
        EXPECT_EQ(e->m_pPrev, prev) << "broken link before " << e->m_usFilename.GetASCIIString();
        names.push_back(e->m_usFilename.GetASCIIString());
    }
    EXPECT_EQ(list.m_pLast, prev) << "the list's last entry";
    return names;
}
}  // namespace lvtest
