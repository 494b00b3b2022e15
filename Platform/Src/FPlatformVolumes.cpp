/*
 * Turns the kernel's mount table into the volumes a user sees, and classifies the drive behind a
 * path. ParseMountInfo makes a record of each usable line, SelectVolumes and SelectBrowsable
 * filter the records by different rules, and ArrangeVolumes names and orders what is left, with
 * the boot volume first. The live table sits in one process-wide MountCache, re-read after the
 * kernel signals a change; its lock must be held around Refresh and any use of its fields. Current
 * and Browsable honour the test override, while DriveType reads the real table.
 */
#include "FPlatformVolumes.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <set>

#include "FPlatformFolders.h"
#include "FPlatformPath.h"

namespace
{
// Undoes the octal escapes (\040 for a blank, \011, \012, \134) of the mount
// table's path fields.
std::string Unescape(std::string_view field)
{
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i)
    {
        // The test needs three characters after the backslash; a shorter tail is copied as it
        // stands.
        if (field[i] == '\\' && i + 3 < field.size())
        {
            const char a = field[i + 1], b = field[i + 2], c = field[i + 3];
            // A first digit of at most 3 keeps the value within one byte, as \377 is 255.
            if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7')
            {
                // For \040 this is (0 << 6) | (4 << 3) | 0 = 32, a blank. The output is not
                // scanned again, so \134040 becomes the plain text \040.
                out += static_cast<char>(((a - '0') << 6) | ((b - '0') << 3) | (c - '0'));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

// Splits at runs of blanks and yields no empty fields. The views point into the caller's text and
// are valid only as long as it is.
std::vector<std::string_view> Fields(std::string_view line)
{
    std::vector<std::string_view> fields;
    size_t i = 0;
    while (i < line.size())
    {
        while (i < line.size() && line[i] == ' ')
            ++i;
        const size_t start = i;
        while (i < line.size() && line[i] != ' ')
            ++i;
        if (i > start)
            fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

bool ParseNumber(std::string_view text, unsigned int& value)
{
    // Nine digits make at most 999999999, which fits 32 bits, so the sum below cannot overflow.
    if (text.empty() || text.size() > 9)
        return false;
    value = 0;
    for (char c : text)
    {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<unsigned int>(c - '0');
    }
    return true;
}

// True when `path` is `prefix` or lies below it (whole components).
bool IsAtOrBelow(std::string_view path, std::string_view prefix)
{
    // The root needs its own case: the general test looks for a slash right after the prefix, and
    // "/mnt" has an "m" there.
    if (prefix == "/")
        return !path.empty() && path[0] == '/';
    if (path.size() < prefix.size() || path.compare(0, prefix.size(), prefix) != 0)
        return false;
    // With prefix "/mnt", "/mnt/usb" passes here and "/mntx" does not.
    return path.size() == prefix.size() || path[prefix.size()] == '/';
}

// Reads from the start of the file each time, so the same descriptor can serve again and again.
// After a failure `text` may hold a part of the content.
bool ReadAll(int fd, std::string& text)
{
    text.clear();
    if (lseek(fd, 0, SEEK_SET) < 0)
        return false;
    char buf[8192];
    for (;;)
    {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return true;
        text.append(buf, static_cast<size_t>(n));
    }
}

bool ReadSmallFile(const std::string& path, std::string& text)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ReadAll(fd, text);
    close(fd);
    return ok;
}

// The live mount table, re-read when the kernel signals a change on the open
// table file (POLLPRI), and the test override.
struct MountCache
{
    // Guards the other fields. Refresh does not take it, so the caller must already hold it.
    std::mutex lock;
    int fd = -1;
    bool valid = false;
    std::vector<FPlatformVolume> mounts;
    std::vector<FPlatformVolume> volumes;
    std::vector<FPlatformVolume> override;

    // Refreshes the table when needed; false when it cannot be read.
    bool Refresh()
    {
        if (fd < 0)
        {
            fd = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                return false;
            valid = false;
        }
        if (valid)
        {
            // A timeout of 0 only asks whether a change is pending and does not wait. The
            // descriptor stays open between calls because the signal belongs to the open file.
            pollfd p{fd, POLLPRI, 0};
            if (poll(&p, 1, 0) > 0 && (p.revents & (POLLPRI | POLLERR)))
                valid = false;
        }
        if (!valid)
        {
            std::string text;
            // On failure `valid` stays false, so the next call tries to read again.
            if (!ReadAll(fd, text))
                return false;
            mounts = FPlatformVolumes::ParseMountInfo(text);
            // Both lists are replaced together, so `volumes` is always the selection made from the
            // present `mounts`.
            volumes = FPlatformVolumes::SelectVolumes(mounts, FPlatformFolders::UserName());
            valid = true;
        }
        return true;
    }
};

MountCache& Cache()
{
    static MountCache cache;
    return cache;
}

// The volumes of the mounts that `take` accepts: the boot volume "/" first,
// named "Computer", then the accepted mounts (a later entry at a mount point
// covers an earlier one) in name order. Each is named after the last
// component of its mount point; taken in the byte order of the mount
// points, a name already taken gets " 2", " 3" ... ("Computer" is the boot
// volume's).
std::vector<FPlatformVolume> ArrangeVolumes(const std::vector<FPlatformVolume>& mounts,
                                            const std::function<bool(const FPlatformVolume&)>& take)
{
    FPlatformVolume boot;
    std::vector<FPlatformVolume> candidates;
    for (const auto& m : mounts)
    {
        // The root is taken without asking `take`; when several entries have it, the last one
        // wins.
        if (m.mountPoint == "/")
        {
            boot = m;
            continue;
        }
        if (!take(m))
            continue;
        auto same = std::find_if(candidates.begin(), candidates.end(),
                                 [&](const FPlatformVolume& c) { return c.mountPoint == m.mountPoint; });
        if (same != candidates.end())
            *same = m;
        else
            candidates.push_back(m);
    }
    // Sorting by mount point first makes the numbering independent of the table's order:
    // /media/user/USB becomes "USB" and /mnt/USB becomes "USB 2" whichever was mounted first.
    std::sort(candidates.begin(), candidates.end(),
              [](const FPlatformVolume& a, const FPlatformVolume& b) { return a.mountPoint < b.mountPoint; });
    std::set<std::string> taken = {FPlatformVolumes::kBootVolumeName};
    for (auto& v : candidates)
    {
        const std::string base = FPlatformPath::LastComponent(v.mountPoint);
        std::string name = base;
        // Counts up until a name is free. Since the boot volume's name is in the set from the
        // start, a mount at /mnt/Computer becomes "Computer 2".
        for (unsigned int n = 2; taken.count(name) != 0; ++n)
            name = base + " " + std::to_string(n);
        taken.insert(name);
        v.name = name;
    }
    std::sort(candidates.begin(), candidates.end(),
              [](const FPlatformVolume& a, const FPlatformVolume& b) { return a.name < b.name; });
    // Set here as well because the table may have had no entry for "/"; the other fields then keep
    // their defaults.
    boot.name = FPlatformVolumes::kBootVolumeName;
    boot.mountPoint = "/";
    candidates.insert(candidates.begin(), std::move(boot));
    return candidates;
}

// The test override when one is set, else what `select` makes of the live
// mount table; the boot volume alone when the table cannot be read.
std::vector<FPlatformVolume> LiveVolumes(
    const std::function<std::vector<FPlatformVolume>(const MountCache& cache)>& select)
{
    MountCache& cache = Cache();
    // Held while `select` runs, and the mutex is not recursive, so `select` must not call Current,
    // Browsable or DriveType.
    std::lock_guard<std::mutex> guard(cache.lock);
    if (!cache.override.empty())
        return cache.override;
    if (!cache.Refresh())
    {
        FPlatformVolume boot;
        boot.name = FPlatformVolumes::kBootVolumeName;
        boot.mountPoint = "/";
        return {boot};
    }
    return select(cache);
}

// File systems of the system's own that hold nothing a user browses: kernel
// interfaces, memory file systems, container layers, snap images and the
// desktop's FUSE gateways.
bool IsPseudoType(std::string_view type)
{
    static const std::set<std::string_view> types = {
        "proc", "sysfs", "devtmpfs", "devpts", "tmpfs", "ramfs", "cgroup", "cgroup2", "securityfs", "pstore",
        "bpf", "debugfs", "tracefs", "hugetlbfs", "mqueue", "configfs", "fusectl", "autofs", "binfmt_misc",
        "efivarfs", "rpc_pipefs", "nfsd", "nsfs", "selinuxfs", "overlay", "aufs", "squashfs",
        "fuse.gvfsd-fuse", "fuse.portal", "fuse.lxcfs", "fuse.snapfuse", "fuse.xdg-document-portal",
    };
    return types.count(type) != 0;
}

// Folders of the system whose mounts hold the system itself.
bool IsSystemPlace(const std::string& mountPoint)
{
    // Whole components are compared, which is why /lib64 is listed beside /lib. /run also covers
    // /run/media, and SelectBrowsable makes its own exception for the user's folder there.
    static const char* const places[] = {"/bin", "/boot", "/dev", "/efi",  "/etc", "/lib", "/lib64", "/proc",
                                         "/run", "/sbin", "/snap", "/sys", "/tmp", "/usr", "/var"};
    for (const char* place : places)
        if (IsAtOrBelow(mountPoint, place))
            return true;
    return false;
}

// Shared by SelectBrowsable and DriveTypeOfMount, so a type added here changes both what is listed
// and how it is classified.
const std::set<std::string_view>& RemoteTypes()
{
    static const std::set<std::string_view> types = {
        "nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "afs", "9p", "ceph", "glusterfs",
        "lustre", "davfs", "fuse.sshfs", "fuse.rclone", "fuse.s3fs", "fuse.glusterfs", "fuse.davfs2",
    };
    return types;
}
}

namespace FPlatformVolumes
{
// Lines that lack a needed field or have a malformed device number or mount point are skipped
// without an error. The kernel's order is kept, which matters to callers that let a later entry
// cover an earlier one.
std::vector<FPlatformVolume> ParseMountInfo(std::string_view text)
{
    std::vector<FPlatformVolume> mounts;
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        const auto fields = Fields(text.substr(start, end - start));
        // Advanced before the checks below, so that each `continue` moves on to the next line.
        start = end + 1;
        // id parent major:minor root mountpoint options [optional...] - type source superoptions
        if (fields.size() < 7)
            continue;
        // The number of optional fields varies, so the separator has to be searched for. In "41 28
        // 8:17 / /mnt/My\040Disk rw shared:5 - ext4 /dev/sdb1 rw" it is field 7, the type is field
        // 8 and the source field 9; without "shared:5" each would be one lower.
        size_t sep = 6;
        while (sep < fields.size() && fields[sep] != "-")
            ++sep;
        if (sep + 1 >= fields.size())
            continue;
        FPlatformVolume m;
        const auto colon = fields[2].find(':');
        if (colon == std::string_view::npos || !ParseNumber(fields[2].substr(0, colon), m.devMajor) ||
            !ParseNumber(fields[2].substr(colon + 1), m.devMinor))
            continue;
        // Unescaped only after the split, since a decoded blank would have cut the path in two.
        m.mountPoint = Unescape(fields[4]);
        if (m.mountPoint.empty() || m.mountPoint[0] != '/')
            continue;
        m.fsType = Unescape(fields[sep + 1]);
        if (sep + 2 < fields.size())
            m.source = Unescape(fields[sep + 2]);
        m.name = FPlatformPath::LastComponent(m.mountPoint);
        mounts.push_back(std::move(m));
    }
    return mounts;
}

// Accepts mounts below /mnt and the user's two media folders, whatever their file system. A user
// name that is empty or fails IsValidName leaves /mnt alone.
std::vector<FPlatformVolume> SelectVolumes(const std::vector<FPlatformVolume>& mounts,
                                           std::string_view user)
{
    std::vector<std::string> roots = {"/mnt"};
    if (!user.empty() && FPlatformPath::IsValidName(user))
    {
        roots.push_back("/media/" + std::string(user));
        roots.push_back("/run/media/" + std::string(user));
    }
    return ArrangeVolumes(mounts, [&](const FPlatformVolume& m) {
        return std::any_of(roots.begin(), roots.end(), [&](const std::string& r) {
            // The root folder itself does not count: /mnt/usb is a volume, a mount right at /mnt
            // is not.
            return m.mountPoint != r && IsAtOrBelow(m.mountPoint, r);
        });
    });
}

// Wider than SelectVolumes: a mount may lie anywhere, but has to pass tests of its type, its
// place, its owner and its path. With the home at /home/user, mounts at /home and /home/user are
// left out, while one at /home/user/disk can be listed.
std::vector<FPlatformVolume> SelectBrowsable(const std::vector<FPlatformVolume>& mounts, std::string_view user,
                                             std::string_view home)
{
    const bool validUser = !user.empty() && FPlatformPath::IsValidName(user);
    const std::string usersMedia = validUser ? "/run/media/" + std::string(user) : std::string();
    const std::string homeFolder(home);
    // Below <usersFolder>/<user>/ only the user's own; a mount straight in
    // <usersFolder> (/media/cdrom) is everybody's.
    const auto ownedByUser = [&](const std::string& mountPoint, const std::string& usersFolder) {
        if (!IsAtOrBelow(mountPoint, usersFolder) || mountPoint == usersFolder)
            return true;
        // For /media/user/DISK the rest is "user/DISK", two parts, so the first must be the user;
        // /media/cdrom leaves one part and passes.
        const std::vector<std::string> parts = FPlatformPath::SplitComponents(mountPoint.substr(usersFolder.size() + 1));
        return parts.size() < 2 || (validUser && parts[0] == user);
    };
    return ArrangeVolumes(mounts, [&](const FPlatformVolume& m) {
        // btrfs and zfs mounts have device major 0, so the number alone would miss them; the /dev/
        // source catches the first and the type name the second.
        const bool disk = m.devMajor != 0 || m.source.rfind("/dev/", 0) == 0 || m.fsType == "zfs";
        const bool userFuse = m.fsType == "fuse" || m.fsType == "fuseblk" || m.fsType.rfind("fuse.", 0) == 0;
        const bool remote = RemoteTypes().count(m.fsType) != 0 || m.source.rfind("//", 0) == 0;
        // The pseudo types are ruled out first, because some of them would pass the other tests: a
        // squashfs image has a block device, and fuse.portal starts with "fuse.".
        if (IsPseudoType(m.fsType) || !(disk || userFuse || remote))
            return false;
        // /run counts as a system place, so the user's own mounts below /run/media need this
        // exemption.
        const bool inUsersMedia =
            !usersMedia.empty() && IsAtOrBelow(m.mountPoint, usersMedia) && m.mountPoint != usersMedia;
        if ((IsSystemPlace(m.mountPoint) && !inUsersMedia) || !ownedByUser(m.mountPoint, "/media"))
            return false;
        // The homes and the folders that hold the user's are reached from "/".
        if (m.mountPoint == "/home" ||
            (!homeFolder.empty() && (m.mountPoint == homeFolder || IsAtOrBelow(homeFolder, m.mountPoint))))
            return false;
        const std::vector<std::string> parts = FPlatformPath::SplitComponents(m.mountPoint);
        // A mount below a hidden folder, at whatever depth, is not offered.
        return std::none_of(parts.begin(), parts.end(),
                            [](const std::string& part) { return !part.empty() && part[0] == '.'; });
    });
}

// Filters the cached mounts anew on each call with the present user and home, whereas Current
// returns the selection stored by the last refresh.
std::vector<FPlatformVolume> Browsable()
{
    return LiveVolumes([](const MountCache& cache) {
        return SelectBrowsable(cache.mounts, FPlatformFolders::UserName(), FPlatformFolders::Home());
    });
}

std::vector<FPlatformVolume> Current()
{
    return LiveVolumes([](const MountCache& cache) { return cache.volumes; });
}

// The comparison is exact, case included, and the first match wins. `out` is left alone when
// nothing matches.
bool FindByName(const std::vector<FPlatformVolume>& volumes, std::string_view name,
                FPlatformVolume& out)
{
    for (const auto& v : volumes)
    {
        if (v.name == name)
        {
            out = v;
            return true;
        }
    }
    return false;
}

// Picks the volume with the longest mount point that contains the path, and puts the remainder,
// without a leading slash, into `rest`. The boot volume is the fallback and is made up when the
// list has none, so there is always a result.
FPlatformVolume ForPath(const std::vector<FPlatformVolume>& volumes, std::string_view path,
                        std::string& rest)
{
    const FPlatformVolume* best = nullptr;
    for (const auto& v : volumes)
    {
        if (v.mountPoint == "/" || !IsAtOrBelow(path, v.mountPoint))
            continue;
        if (best == nullptr || v.mountPoint.size() > best->mountPoint.size())
            best = &v;
    }
    FPlatformVolume result;
    if (best != nullptr)
        result = *best;
    else
    {
        auto boot = std::find_if(volumes.begin(), volumes.end(),
                                 [](const FPlatformVolume& v) { return v.mountPoint == "/"; });
        if (boot != volumes.end())
            result = *boot;
        else
        {
            result.name = kBootVolumeName;
            result.mountPoint = "/";
        }
    }
    // The root's slash is itself the separator, so 1 is skipped there and the length plus 1
    // elsewhere. "/mnt/usb/a/b" on /mnt/usb skips 9 and leaves "a/b"; the mount point itself
    // leaves an empty rest.
    const size_t skip = result.mountPoint == "/" ? 1 : result.mountPoint.size() + 1;
    rest = skip < path.size() ? std::string(path.substr(skip)) : std::string();
    return result;
}

// The tests run from the surest to the weakest: a network type or source, then the kernel's
// removable flag, then the place of the mount. `sysRoot` is the folder that stands for /sys.
int DriveTypeOfMount(const FPlatformVolume& mount, std::string_view sysRoot)
{
    if (RemoteTypes().count(mount.fsType) != 0 || mount.source.rfind("//", 0) == 0)
        return kDriveRemote;
    // Major 0 means that there is no block device of that number to look up.
    if (mount.devMajor != 0)
    {
        // For 8:17 this is <sysRoot>/dev/block/8:17. The entry is a link into the device tree, so
        // ".." below leads from a partition to its disk.
        const std::string dev = std::string(sysRoot) + "/dev/block/" + std::to_string(mount.devMajor) +
                                ":" + std::to_string(mount.devMinor);
        std::string flag;
        // A partition has no flag of its own; its disk, one level up, has it.
        if (ReadSmallFile(dev + "/removable", flag) || ReadSmallFile(dev + "/../removable", flag))
        {
            // A flag of 0 does not settle it: a disk mounted below /media or /run/media still
            // counts as removable.
            if (!flag.empty() && flag[0] == '1')
                return kDriveRemovable;
        }
    }
    if (IsAtOrBelow(mount.mountPoint, "/media") || IsAtOrBelow(mount.mountPoint, "/run/media"))
        return kDriveRemovable;
    return kDriveFixed;
}

// A path that is not absolute lies below no mount and gives kDriveUnknown, as does an unreadable
// table.
int DriveType(std::string_view path)
{
    FPlatformVolume mount;
    {
        MountCache& cache = Cache();
        std::lock_guard<std::mutex> guard(cache.lock);
        if (!cache.Refresh())
            return kDriveUnknown;
        const FPlatformVolume* best = nullptr;
        for (const auto& m : cache.mounts)
        {
            if (!IsAtOrBelow(path, m.mountPoint))
                continue;
            // Later entries of equal length are mounted over earlier ones.
            if (best == nullptr || m.mountPoint.size() >= best->mountPoint.size())
                best = &m;
        }
        if (best == nullptr)
            return kDriveUnknown;
        // Copied while the lock is held, since `best` points into a list that another thread's
        // Refresh may replace. The sysfs files are then read without holding up other callers.
        mount = *best;
    }
    return DriveTypeOfMount(mount);
}

// An empty list removes the override, and Current and Browsable go back to the live table.
void OverrideForTesting(const std::vector<FPlatformVolume>& volumes)
{
    MountCache& cache = Cache();
    std::lock_guard<std::mutex> guard(cache.lock);
    cache.override = volumes;
}

}
