// FolderReader: reads the folder the grid shows on a thread of its own, so
// that the main thread never waits for the disk or the engine. A read first
// lists the folder (its picture files with what their status says: size,
// times, lock) and then reads the facts of the files the grid does not hold
// yet from their property lists, through the manager pool (the main manager
// is the main thread's). The
// listing and the facts reach the main thread through the main queue, the
// facts in batches (one at most every kBatchSeconds), so that the main thread
// takes them in short turns and the grid fills as they come.
//
// A new read replaces the one in progress, and Cancel ends it: what an older
// read finds afterwards reaches nobody. Handlers run on the main thread, and
// only for the read in progress.
//
// Picture files: names that end with ".jpg", ".jpeg", ".tiff", ".tif" or
// ".k7r" exactly or in upper case (".K7R", ".JPG"; mixed case such as ".Jpg"
// does not count), not beginning with "." and not naming a folder (a link
// counts by what it points to and keeps the name it is listed under).
//
// Threads: Read, Cancel, IsReading and the destructor run on the main thread;
// the reading runs on the reader's thread.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "ThumbnailItemTexts.h"

class FIPManager;

class FolderReader
{
public:
    // What tells a file's contents from what they were when its facts were
    // read: a file whose stamp changed is read again.
    struct Stamp
    {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::uint64_t size = 0;
        std::int64_t modifiedNs = 0;
        bool operator==(const Stamp&) const = default;
    };
    struct File
    {
        std::string name;  // as listed (native bytes)
        std::string path;
        Stamp stamp;
        bool locked = false;
        // What the grid's item takes of it, made on the reading thread: the
        // name as text, the file-space URL and the size text.
        std::u16string displayName;
        std::u16string url;
        std::u16string sizeText;
    };
    struct Listing
    {
        std::string folder;
        // False when the folder could not be opened (gone, no access).
        bool opened = false;
        // In the order of their names' bytes.
        std::vector<File> files;
    };
    struct Facts
    {
        std::string path;
        Stamp stamp;
        // False for a file no reader takes (or an empty one): it stays out
        // of the grid until it changes.
        bool readable = false;
        ThumbnailItemTexts texts;
        bool marked = false;
        std::uint32_t columns = 0;
        std::uint32_t rows = 0;
        // Why it could not be read (the engine's error).
        int error = 0;
        std::string errorText;
    };
    struct Handlers
    {
        std::function<void(Listing&)> listed;
        std::function<void(std::vector<Facts>&)> facts;
        // Every fact of the read was handed over.
        std::function<void()> done;
    };
    using FileStamps = std::unordered_map<std::string, Stamp>;

    static constexpr double kBatchSeconds = 0.03;

    FolderReader();
    // Ends the reading thread (a read in progress stops after its current
    // file).
    ~FolderReader();
    FolderReader(const FolderReader&) = delete;
    FolderReader& operator=(const FolderReader&) = delete;

    // Reads `folder`; the facts of the files `known` names with their
    // current stamp are not read again.
    void Read(std::string folder, FileStamps known, Handlers handlers);
    void Cancel();
    // From Read until its `done` ran or it was cancelled or replaced.
    bool IsReading() const { return m_reading; }

    // The steps of a read, each on the calling thread.
    static bool HasImageSuffix(std::string_view name);
    // The lock of a local file by the disk class's rule (no write bit, a
    // read-only mount or write access refused), from its status and one
    // access check instead of opening the file.
    static bool IsLockedFile(const std::string& path, const struct stat& info);
    static Stamp StampOf(const struct stat& info);
    static Listing List(const std::string& folder);
    // One properties request on `manager` (none for an empty file).
    static Facts ReadFacts(FIPManager& manager, const File& file);

private:
    struct Job
    {
        std::uint64_t generation = 0;
        std::string folder;
        FileStamps known;
    };
    void priRun();
    void priRead(const Job& job);
    bool priSuperseded(std::uint64_t generation) const;
    // Hands `work` to the main thread, for the read `generation` only.
    void priPost(std::uint64_t generation, std::function<void(Handlers&)> work);

    // Main thread.
    Handlers m_handlers;
    std::uint64_t m_shownGeneration = 0;
    bool m_reading = false;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);

    // Shared with the reading thread.
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::optional<Job> m_job;
    std::atomic<std::uint64_t> m_generation{0};
    bool m_stop = false;
    FIPManager* m_manager = nullptr;
    std::thread m_thread;
};
