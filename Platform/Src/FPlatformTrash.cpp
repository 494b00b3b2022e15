/*
 * Moves items into a trash folder by renaming them within their own file system, and can put them
 * back. MoveToTrash chooses the home trash when it shares the item's device, otherwise a trash
 * folder at the top of the item's volume, and hands over to MoveToTrashFolder. There each item
 * gets a matching pair: an info file in "info", written first, and the item itself in "files".
 * PutBack undoes the rename and then removes the info file. The moves report failure as errno
 * values.
 */
#include "FPlatformTrash.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

#include "FPlatformFolders.h"
#include "FPlatformPath.h"

namespace
{
constexpr const char* kInfoSuffix = ".trashinfo";
// Must equal the length of kInfoSuffix, since TrashName reserves this much room for it.
constexpr size_t kInfoSuffixLength = 10;
constexpr int kMaxAttempts = 10000;

// A real folder (not a link) owned by the user.
bool IsOwnFolder(const std::string& path)
{
    struct stat st{};
    // lstat does not follow a link, so a link to a folder fails the S_ISDIR test.
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
}

// The name of the n-th candidate in the trash for `name`: the name itself,
// then "stem.2.ext", "stem.3.ext" ...; cut so that its info file's name
// still fits the file system's limit.
std::string TrashName(const std::string& name, int n)
{
    std::string stem = FPlatformPath::WithoutExtension(name);
    // Holds the extension with its dot, or nothing when the name has none, so stem + ext is the
    // whole name.
    std::string ext = name.substr(stem.size());
    std::string suffix;
    if (n > 1)
    {
        suffix = ".";
        suffix += std::to_string(n);
    }
    // With NAME_MAX 255 the limit is 245. A 250-byte name ending in ".txt" with n = 2 keeps 245 -
    // 2 - 4 = 239 bytes of its stem, and the info suffix then brings it to exactly 255.
    const size_t limit = NAME_MAX - kInfoSuffixLength;
    if (stem.size() + suffix.size() + ext.size() > limit)
    {
        if (suffix.size() + ext.size() + 1 > limit)
            ext.clear();
        size_t keep = limit - suffix.size() - ext.size();
        // Do not cut a UTF-8 sequence in two.
        while (keep > 1 && keep < stem.size() && (static_cast<unsigned char>(stem[keep]) & 0xC0) == 0x80)
            --keep;
        stem.resize(keep);
    }
    return stem + suffix + ext;
}

std::string DeletionDate()
{
    const time_t now = time(nullptr);
    struct tm local{};
    localtime_r(&now, &local);
    char text[64];
    // Local time without a zone; tm_year counts from 1900 and tm_mon from 0.
    snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", local.tm_year + 1900,
             local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

// write may take only part of the text, so it goes on from `done` until all is written.
int WriteAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size())
    {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return errno;
        }
        // A write that makes no progress would otherwise repeat for ever.
        if (n == 0)
            return ENOSPC;
        done += static_cast<size_t>(n);
    }
    return 0;
}

// The descriptor keeps pointing at the folder that was opened, even if its path is renamed later;
// a link in the last component is refused.
int OpenFolder(const std::string& path)
{
    return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Moves dirFd/name to filesFd/trashName without replacing anything there.
int MoveNoReplace(int dirFd, const std::string& name, int filesFd, const std::string& trashName)
{
    if (renameat2(dirFd, name.c_str(), filesFd, trashName.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    // Any other error goes back as it is. EEXIST matters most, because it makes MoveToTrashFolder
    // try the next name.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // The file system cannot rename without replacing: check, then rename.
    struct stat st{};
    if (fstatat(filesFd, trashName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return EEXIST;
    return renameat(dirFd, name.c_str(), filesFd, trashName.c_str()) == 0 ? 0 : errno;
}

// The mount point of the file system holding `path` (whose device is `dev`):
// the highest folder above it on the same device.
std::string TopDir(const std::string& path, dev_t dev)
{
    // Starts at the parent, since the item may itself be a link to another device. For
    // "/mnt/usb/a/b.txt" it climbs from "/mnt/usb/a" to "/mnt/usb" and stops there when "/mnt" has
    // another device.
    std::string top = FPlatformPath::Normalize(path + "/..", "/");
    while (top != "/")
    {
        const std::string up = FPlatformPath::Normalize(top + "/..", "/");
        struct stat st{};
        if (stat(up.c_str(), &st) != 0 || st.st_dev != dev)
            break;
        top = up;
    }
    return top;
}
}

namespace FPlatformTrash
{
std::string EscapeInfoPath(const std::string& path)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // The unsigned type keeps bytes from 0x80 up from becoming negative indexes into `hex`. A
    // space becomes "%20", and C3 A9 becomes "%C3%A9".
    for (unsigned char c : path)
    {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '_' || c == '.' || c == '~' || c == '!' || c == '*' ||
                           c == '\'' || c == '(' || c == ')' || c == '/';
        if (plain)
            out += static_cast<char>(c);
        else
        {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Empty when there is no data folder or the trash cannot be made; MoveToTrash then turns to the
// volume's trash.
std::string HomeTrashFolder()
{
    const std::string data = FPlatformFolders::Data();
    if (data.empty())
        return "";
    const std::string trash = data + "/Trash";
    return FPlatformFolders::MakeFolders(trash, 0700) ? trash : "";
}

std::string VolumeTrashFolder(const std::string& topdir)
{
    // Dropping the root's slash avoids "//.Trash".
    const std::string base = topdir == "/" ? std::string() : topdir;
    const std::string uid = std::to_string(geteuid());
    struct stat st{};
    const std::string shared = base + "/.Trash";
    // The shared folder counts only if it is a real folder with the sticky bit, which stops users
    // from removing each other's entries. Otherwise the user's own ".Trash-<uid>" is tried.
    if (lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0)
    {
        const std::string mine = shared + "/" + uid;
        // EEXIST may mean a link or another user's folder, so the owner is checked even after
        // mkdir.
        if ((mkdir(mine.c_str(), 0700) == 0 || errno == EEXIST) && IsOwnFolder(mine))
            return mine;
    }
    const std::string own = base + "/.Trash-" + uid;
    if ((mkdir(own.c_str(), 0700) == 0 || errno == EEXIST) && IsOwnFolder(own))
        return own;
    return "";
}

int MoveToTrashFolder(const std::string& trashDir, int dirFd, const std::string& name,
                      const std::string& infoPath, Trashed* where)
{
    if (!FPlatformPath::IsValidName(name))
        return EINVAL;
    for (const char* sub : {"/files", "/info"})
    {
        const std::string folder = trashDir + sub;
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return errno;
        if (!IsOwnFolder(folder))
            return EACCES;
    }
    const int filesFd = OpenFolder(trashDir + "/files");
    if (filesFd < 0)
        return errno;
    const int infoFd = OpenFolder(trashDir + "/info");
    if (infoFd < 0)
    {
        const int err = errno;
        close(filesFd);
        return err;
    }
    const std::string info = "[Trash Info]\nPath=" + EscapeInfoPath(infoPath) +
                             "\nDeletionDate=" + DeletionDate() + "\n";
    // Starting with EEXIST lets the loop run; it goes on only while a name is taken, and after
    // kMaxAttempts that error is returned.
    int result = EEXIST;
    for (int n = 1; n <= kMaxAttempts && result == EEXIST; ++n)
    {
        const std::string trashName = TrashName(name, n);
        const std::string infoName = trashName + kInfoSuffix;
        // The info file is made first and exclusively: it reserves the name.
        const int fd = openat(infoFd, infoName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
        {
            // A taken info name gives EEXIST and moves on to the next number; other errors end the
            // loop.
            result = errno;
            continue;
        }
        result = WriteAll(fd, info);
        // close can report a write error that came late, but an earlier error is kept.
        if (close(fd) != 0 && result == 0)
            result = errno;
        if (result == 0)
            result = MoveNoReplace(dirFd, name, filesFd, trashName);
        // Gives up the reserved name, so that no info file stays behind without its item. A name
        // taken only in "files" also ends here and leads to the next number.
        if (result != 0)
            unlinkat(infoFd, infoName.c_str(), 0);
        else if (where != nullptr)
            *where = Trashed{trashDir, trashName};
    }
    close(infoFd);
    close(filesFd);
    return result;
}

int MoveToTrash(int dirFd, const std::string& name, const std::string& originalPath, Trashed* where)
{
    struct stat item{};
    // Looks at the item itself, not at a link's target, because the link is what gets moved.
    if (fstatat(dirFd, name.c_str(), &item, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    const std::string home = HomeTrashFolder();
    struct stat trash{};
    // A rename cannot cross devices, so the home trash serves only items on its own device.
    if (!home.empty() && stat(home.c_str(), &trash) == 0 && trash.st_dev == item.st_dev)
        return MoveToTrashFolder(home, dirFd, name, originalPath, where);

    const std::string top = TopDir(originalPath, item.st_dev);
    const std::string volumeTrash = VolumeTrashFolder(top);
    if (volumeTrash.empty())
        return EXDEV;
    // A volume's info file records the path relative to the top folder: "/mnt/usb/a/b.txt" under
    // "/mnt/usb" becomes "a/b.txt". The home trash gets the path as given.
    std::string relative = originalPath;
    if (top != "/" && relative.compare(0, top.size() + 1, top + "/") == 0)
        relative = relative.substr(top.size() + 1);
    else if (top == "/" && !relative.empty() && relative[0] == '/')
        relative = relative.substr(1);
    return MoveToTrashFolder(volumeTrash, dirFd, name, relative, where);
}

int PutBack(const Trashed& item, int dirFd, const std::string& name)
{
    if (!FPlatformPath::IsValidName(name) || !FPlatformPath::IsValidName(item.name) || item.trashDir.empty())
        return EINVAL;
    const int filesFd = OpenFolder(item.trashDir + "/files");
    if (filesFd < 0)
        return errno;
    // An item already at the destination is not replaced; the error is returned and the trash
    // entry keeps its info file.
    const int result = MoveNoReplace(filesFd, item.name, dirFd, name);
    close(filesFd);
    // Its info file tells of an item that is no longer in the trash.
    if (result == 0)
        unlink((item.trashDir + "/info/" + item.name + kInfoSuffix).c_str());
    return result;
}
}
