/*
 * Lists a folder's pictures and reads their properties on one worker thread, handing the results
 * to handlers on the main queue. Read stores a job and wakes the worker, which posts the listing,
 * then batches of facts for files whose stamps are new or changed, then the end. Each job carries
 * a generation number: the worker stops between files once it is outdated, and posts of an
 * outdated read are dropped when they run. Read and Cancel change the handlers and the shown
 * generation without a lock, so they must be called on the main queue's thread.
 */
#include "FolderReader.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>

#include "FIPManager.h"
#include "FIPManagerRequest.h"
#include "FIPRequestWait.h"
#include "FMainQueue.h"
#include "FPlatformPath.h"
#include "FPropList.h"
#include "ManagerFactory.h"
#include "UnicodeTextConversion.h"
#include "VbnPathAddition.h"

namespace
{
constexpr std::string_view kImageSuffixes[] = {".jpg", ".jpeg", ".tiff", ".tif", ".k7r"};

// The strict comparison refuses a name that is nothing but the suffix, such as "jpg" with its dot.
bool EndsWith(std::string_view name, std::string_view suffix)
{
    return name.size() > suffix.size() && name.substr(name.size() - suffix.size()) == suffix;
}

std::string UpperAscii(std::string_view text)
{
    std::string upper(text);
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}
}

// Tests each suffix in all lower and all upper case: "a.jpg" and "a.JPG" pass, "a.Jpg" does not.
bool FolderReader::HasImageSuffix(std::string_view name)
{
    for (const std::string_view suffix : kImageSuffixes)
        if (EndsWith(name, suffix) || EndsWith(name, UpperAscii(suffix)))
            return true;
    return false;
}

// A file with no write bit for anybody counts as locked even if this process could write to it, as
// root can. Otherwise access() decides, and only a refusal or a read-only file system counts, not
// a failure such as a vanished file.
bool FolderReader::IsLockedFile(const std::string& path, const struct stat& info)
{
    if ((info.st_mode & 0222) == 0)
        return true;
    return access(path.c_str(), W_OK) != 0 && (errno == EACCES || errno == EROFS);
}

FolderReader::Stamp FolderReader::StampOf(const struct stat& info)
{
    Stamp stamp;
    stamp.device = static_cast<std::uint64_t>(info.st_dev);
    stamp.inode = static_cast<std::uint64_t>(info.st_ino);
    stamp.size = static_cast<std::uint64_t>(info.st_size);
    // Widened before multiplying, so the product is made in 64 bits: 12 s and 5 ns give
    // 12000000005.
    stamp.modifiedNs = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return stamp;
}

// `opened` tells a folder that could not be opened from one without pictures, as both give an
// empty list.
FolderReader::Listing FolderReader::List(const std::string& folder)
{
    Listing listing;
    listing.folder = folder;
    DIR* dir = folder.empty() ? nullptr : opendir(folder.c_str());
    if (dir == nullptr)
        return listing;
    listing.opened = true;
    while (const dirent* entry = readdir(dir))
    {
        const std::string name = entry->d_name;
        if (name.empty() || name[0] == '.' || !HasImageSuffix(name))
            continue;
        // A link keeps the path it is listed under; what it points to must
        // be a file.
        const std::string path = folder == "/" ? "/" + name : folder + "/" + name;
        struct stat info{};
        // stat follows links, so a broken link fails here and is left out.
        if (stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode))
            continue;
        File file{name, path, StampOf(info), IsLockedFile(path, info)};
        file.displayName = FPlatformPath::DecodeName(name);
        file.url = convertPathToBrenikURLString(std::string_view(path));
        file.sizeText = ThumbnailSizeText(file.stamp.size);
        listing.files.push_back(std::move(file));
    }
    closedir(dir);
    // readdir promises no order. Names compare by their bytes, so "B.jpg" comes before "a.jpg".
    std::sort(listing.files.begin(), listing.files.end(),
              [](const File& a, const File& b) { return a.name < b.name; });
    return listing;
}

// `readable` is set only after the request is done; a failure returns with the error's code and
// text instead. The path and stamp are filled in first, so every result can be matched to its file
// and state.
FolderReader::Facts FolderReader::ReadFacts(FIPManager& manager, const File& file)
{
    Facts facts;
    facts.path = file.path;
    facts.stamp = file.stamp;
    // An empty file (one being made, say) is no picture yet.
    if (file.stamp.size == 0)
        return facts;
    FIPManagerRequest request;
    request.m_usURL = ToFUnicode(file.url.empty() ? convertPathToBrenikURLString(std::string_view(file.path)) : file.url);
    request.m_eType = FIPManagerRequest::kRequestProperties;
    if (FIPRequestWait::Run(manager, request) != FIPRequestWait::Outcome::kDone)
    {
        facts.error = static_cast<int>(request.m_Async.m_eError.load());
        facts.errorText = request.m_Async.m_sErrorStr.GetASCIIString();
        return facts;
    }
    // Stands in when the request ends without properties, so the lookups below yield their
    // defaults.
    const FPropList empty(nullptr, FIPManagerRequest::kImagePropsName);
    const FPropList& props = request.m_pImageProps != nullptr ? *request.m_pImageProps : empty;
    facts.readable = true;
    facts.texts = ThumbnailItemTexts::FromProps(props);
    facts.marked = props.GetBoolPropValue(FUnicodeStr("MARKBITS"), false);
    facts.columns = props.GetIntPropValue(FUnicodeStr("COLS"), 0);
    facts.rows = props.GetIntPropValue(FUnicodeStr("ROWS"), 0);
    return facts;
}

FolderReader::FolderReader() = default;

// Raising the generation makes a running read stop after its current file, and the join waits for
// that. Setting m_stop under the lock keeps the worker from missing it between its test and its
// sleep.
FolderReader::~FolderReader()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stop = true;
        m_generation.fetch_add(1);
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void FolderReader::Read(std::string folder, FileStamps known, Handlers handlers)
{
    // The worker uses m_manager without a lock, so it must exist before the thread starts.
    if (m_manager == nullptr)
        m_manager = MainManagerFactory::CreatePool();
    if (!m_thread.joinable())
        m_thread = std::thread([this] { priRun(); });
    std::uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        generation = m_generation.fetch_add(1) + 1;
        // Replaces a job the worker has not yet taken, so only the latest folder waits.
        m_job = Job{generation, std::move(folder), std::move(known)};
    }
    // The worker may already have the job, but its posts run on the main queue after this call
    // returns and so find the new handlers.
    m_handlers = std::move(handlers);
    m_shownGeneration = generation;
    m_reading = true;
    m_wake.notify_all();
}

void FolderReader::Cancel()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_generation.fetch_add(1);
        m_job.reset();
    }
    // Job generations start at 1 at the lowest, so 0 matches no post still in the queue.
    m_shownGeneration = 0;
    m_reading = false;
    m_handlers = {};
}

bool FolderReader::priSuperseded(std::uint64_t generation) const
{
    return m_generation.load() != generation;
}

void FolderReader::priPost(std::uint64_t generation, std::function<void(Handlers&)> work)
{
    FMainQueue::Post([this, alive = std::weak_ptr<int>(m_alive), generation, work = std::move(work)] {
        // `alive` is tested first because `this` may be gone by now; only then may a member be
        // read.
        if (alive.expired() || generation != m_shownGeneration)
            return;
        // A copy: a handler may start the next read, which replaces them.
        Handlers handlers = m_handlers;
        work(handlers);
    });
}

void FolderReader::priRun()
{
    for (;;)
    {
        Job job;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            m_wake.wait(lock, [this] { return m_stop || m_job.has_value(); });
            if (m_stop)
                return;
            job = std::move(*m_job);
            // A moved-from optional still holds a value; without the reset the loop would run an
            // emptied job again.
            m_job.reset();
        }
        // Runs without the lock, so Read and Cancel need not wait for a long read.
        priRead(job);
    }
}

void FolderReader::priRead(const Job& job)
{
    using Clock = std::chrono::steady_clock;
    auto listing = std::make_shared<Listing>(List(job.folder));
    // Holds copies, so the worker no longer touches the listing once it is posted.
    std::vector<File> toRead;
    for (const File& file : listing->files)
    {
        // An empty file is no picture yet: it is told when it changes.
        if (file.stamp.size == 0)
            continue;
        const auto known = job.known.find(file.path);
        if (known == job.known.end() || !(known->second == file.stamp))
            toRead.push_back(file);
    }
    priPost(job.generation, [listing](Handlers& handlers) {
        if (handlers.listed)
            handlers.listed(*listing);
    });

    std::vector<Facts> batch;
    auto posted = Clock::now();
    const auto postBatch = [&] {
        if (batch.empty())
            return;
        auto facts = std::make_shared<std::vector<Facts>>(std::move(batch));
        // A moved-from vector has no specified content, so it is emptied before it is filled
        // again.
        batch.clear();
        priPost(job.generation, [facts](Handlers& handlers) {
            if (handlers.facts)
                handlers.facts(*facts);
        });
        posted = Clock::now();
    };
    for (const File& file : toRead)
    {
        if (priSuperseded(job.generation))
            return;
        batch.push_back(ReadFacts(*m_manager, file));
        // Tested after each file, so a slow file is posted as soon as it is read. If the limit
        // were 0.5 s and each file took 0.2 s, a batch would hold three.
        if (std::chrono::duration<double>(Clock::now() - posted).count() >= kBatchSeconds)
            postBatch();
    }
    if (priSuperseded(job.generation))
        return;
    postBatch();
    priPost(job.generation, [this](Handlers& handlers) {
        // Cleared before the handler runs, since the handler may start another read, which sets it
        // again.
        m_reading = false;
        if (handlers.done)
            handlers.done();
    });
}
