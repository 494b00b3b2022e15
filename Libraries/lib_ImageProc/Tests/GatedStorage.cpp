#include "GatedStorage.h"

#include "FException.h"
#include "FExceptionFileWriteErrno.h"
#include "FFileSpace.h"
#include "FIFile.h"
#include "FIStorageClass.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace lvtest
{
namespace
{
constexpr uint64_t kGatedReadBytes = 1024;

// Guards gOpen, gFail and gHeld. gChanged carries two kinds of news, a read arriving at the gate
// and the gate opening, so both sides use notify_all and recheck their own predicate.
std::mutex gMutex;
std::condition_variable gChanged;
bool gOpen = true;
bool gFail = false;
int gHeld = 0;
// Negative means no limit; 0 refuses the first write that is not empty.
std::atomic<long long> gWriteLimit{-1};
std::atomic<int> gWriteError{ENOSPC};

void Pass(uint64_t size)
{
    if (size < kGatedReadBytes)
        return;
    std::unique_lock<std::mutex> lock(gMutex);
    // Checked before the gate, so a failing read throws even while the gate is closed. A read
    // already waiting does not look at gFail again and goes on to the disk once released.
    if (gFail)
        throw FExceptionFileRead("gated: read failed");
    if (gOpen)
        return;
    // Raised under the lock before the notification, so WaitForHeldRead sees the count when it
    // wakes. The wait then releases the mutex, without which Open could not get in.
    ++gHeld;
    gChanged.notify_all();
    gChanged.wait(lock, [] { return gOpen; });
    --gHeld;
}

FUnicodeStr DiskOf(const unsigned short* path)
{
    FUnicodeStr url("disk://");
    url += path;
    return url;
}

class GatedFile : public FIFile
{
public:
    explicit GatedFile(FIFile* inner) : m_pInner(inner) {}

    void Close() override
    {
        m_pInner->Close();
        // The private destructor makes this the way a handle ends; the pointer is dead after
        // Close.
        delete this;
    }
    void Seek(uint64_t position) override { m_pInner->Seek(position); }
    uint64_t Tell() const override { return m_pInner->Tell(); }
    bool ReadLine(FUnicodeStr& line) override { return m_pInner->ReadLine(line); }
    void Read(volatile void* buffer, uint64_t size) override
    {
        Pass(size);
        m_pInner->Read(buffer, size);
    }
    uint64_t ReadUpTo(volatile void* buffer, uint64_t size) override
    {
        Pass(size);
        return m_pInner->ReadUpTo(buffer, size);
    }
    void Write(const void* buffer, uint64_t size) override
    {
        const long long limit = gWriteLimit.load();
        // With a limit of 1000 and 900 bytes written, 100 more pass and 101 throw before any of
        // them reach the disk. The total is per handle, and seeking back does not lower it.
        if (limit >= 0 && m_uiWritten + size > static_cast<uint64_t>(limit))
        {
            const int error = gWriteError.load();
            throw FExceptionFileWriteErrno(error == ENOSPC ? "gated: disk full" : "gated: write failed", error);
        }
        m_pInner->Write(buffer, size);
        m_uiWritten += size;
    }
    void Flush() override { m_pInner->Flush(); }
    void SetFileSize(uint64_t size) override { m_pInner->SetFileSize(size); }
    uint64_t GetFileSize() override { return m_pInner->GetFileSize(); }
    FUnicodeStr GetURL() override { return m_pInner->GetURL(); }
    void GetFileAttribs(FileAttribs* attribs) override { m_pInner->GetFileAttribs(attribs); }
    void SetFileAttribs(FileAttribs* attribs) override { m_pInner->SetFileAttribs(attribs); }

private:
    ~GatedFile() override = default;
    FIFile* m_pInner;
    uint64_t m_uiWritten = 0;
};

class GatedStorage : public FIStorageClass
{
public:
    FIFile* CreateFileHandle(const unsigned short* path, FIFile::OpenMode mode) override
    {
        FIFile* inner = FFileSpace::CreateFileHandle(DiskOf(path).GetUnicodeString(), mode);
        return inner != nullptr ? new GatedFile(inner) : nullptr;
    }
    FIFolder* CreateFolderHandle(const unsigned short* path, FUnicodeStr& name, bool create) override
    {
        return FFileSpace::CreateFolderHandle(DiskOf(path).GetUnicodeString(), name, create);
    }
    bool GetStandardFolderURL(FFileSpace::StandardFolderType, FUnicodeStr&) const override { return false; }
    bool ConvertPathToNative(const unsigned short*, FUnicodeStr&) const override { return false; }
    bool ConvertNativeToPath(const unsigned short*, FUnicodeStr&) const override { return false; }
    FUnicodeStr GetName() const override { return "gated"; }
    FUnicodeStr GetDescription() const override { return "disk files behind a read gate"; }
    void Launch(const unsigned short*, const unsigned short*) const override {}
    bool Exists(const unsigned short* path, bool* isFolder) override
    {
        return FFileSpace::Exists(DiskOf(path).GetUnicodeString(), isFolder);
    }
    void MoveToTrash(const unsigned short*) const override { throw FException("gated: no trash"); }
};

void EnsureRegistered()
{
    // Several threads may ask for their first gated URL at once; the class is still registered a
    // single time.
    static std::once_flag once;
    std::call_once(once, [] { FFileSpace::RegisterStorageClass(FUnicodeStr("gated").GetUnicodeString(),
                                                               new GatedStorage); });
}
}  // namespace

void ReadGate::Close()
{
    std::lock_guard<std::mutex> lock(gMutex);
    gOpen = false;
}

void ReadGate::Open()
{
    std::lock_guard<std::mutex> lock(gMutex);
    gOpen = true;
    gChanged.notify_all();
}

void WriteLimit::Set(long long bytes, int error)
{
    // Stored before the limit, so a write that sees the new limit does not report the previous
    // error code.
    gWriteError.store(error);
    gWriteLimit.store(bytes);
}

void WriteLimit::Clear()
{
    gWriteLimit.store(-1);
}

bool ReadGate::WaitForHeldRead()
{
    std::unique_lock<std::mutex> lock(gMutex);
    // The predicate is tested before sleeping, so a read held before this call returns true at
    // once.
    return gChanged.wait_for(lock, std::chrono::seconds(10), [] { return gHeld > 0; });
}

void ReadGate::FailReads(bool fail)
{
    std::lock_guard<std::mutex> lock(gMutex);
    gFail = fail;
}

FUnicodeStr GatedURL(const FUnicodeStr& diskURL)
{
    EnsureRegistered();
    const std::string text = diskURL.GetASCIIString();
    return FUnicodeStr(("gated://" + text.substr(text.find("://") + 3)).c_str());
}
}  // namespace lvtest
