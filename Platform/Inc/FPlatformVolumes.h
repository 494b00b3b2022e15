// The volumes that the program shows: the root file system as the boot
// volume "Computer", and the user's own mounts (mount points under
// /media/$USER, /run/media/$USER and /mnt).
//
// A mount is named after the last component of its mount point. Names are
// unique: "Computer" is reserved for the boot volume, and mounts that would
// share a name are taken in the byte order of their mount points; the first
// keeps the name, the next ones get " 2", " 3" ... (the next free number).
// The rule depends only on the set of mounted volumes, never on the order in
// which they were mounted, so stored URLs keep naming the same volume.
//
// Names are bytes like the mount points they come from; the caller converts
// them with FPlatformPath.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct FPlatformVolume
{
    std::string name;       // unique volume name (bytes)
    std::string mountPoint; // absolute native path, "/" for the boot volume
    std::string fsType;     // file system type from the mount table
    std::string source;     // mounted device or remote source
    unsigned int devMajor = 0;
    unsigned int devMinor = 0;
};

namespace FPlatformVolumes
{
// Name of the boot volume.
inline constexpr const char* kBootVolumeName = "Computer";

// Drive kinds, as the folder handles report them.
enum : int
{
    kDriveUnknown = 1,
    kDriveRemovable = 2,
    kDriveFixed = 3,
    kDriveRemote = 4,
};

// Every mount of a /proc/self/mountinfo text (octal escapes such as \040
// undone), in table order.
std::vector<FPlatformVolume> ParseMountInfo(std::string_view text);

// The volumes shown for `user`, from a parsed mount table: the boot volume
// first, then the user's mounts in name order, named by the rule above.
std::vector<FPlatformVolume> SelectVolumes(const std::vector<FPlatformVolume>& mounts,
                                           std::string_view user);

// The current volumes of this process's user (the mount table is re-read
// only when the kernel reports a change). Thread-safe.
std::vector<FPlatformVolume> Current();

// The mounted file systems a user would browse, from a parsed mount table:
// those on block devices (and ZFS data sets), network file systems and FUSE
// mounts of the user's own (sshfs, rclone ...), wherever they are mounted (under /mnt or /media,
// inside `home`, at /data ...). Left out: the system's pseudo file systems
// (proc, sysfs, tmpfs, cgroup, overlay, the squashfs images of snaps,
// the desktop's gateways ...), mounts on the system's own folders (/boot,
// /usr, /var, /run ...), mounts below a hidden folder, `home` and the
// folders that hold it (reached from "/"), and the mounts of other users
// (under /media/<user> and /run/media/<user>). The boot volume "/" comes
// first, named "Computer", then the others in name order, named by the rule
// above (the last component of the mount point, made unique).
std::vector<FPlatformVolume> SelectBrowsable(const std::vector<FPlatformVolume>& mounts, std::string_view user,
                                             std::string_view home);

// The browsable file systems of this process's user now (the test override
// of Current() when one is set). Thread-safe.
std::vector<FPlatformVolume> Browsable();

// The volume of `volumes` named `name`, or false.
bool FindByName(const std::vector<FPlatformVolume>& volumes, std::string_view name,
                FPlatformVolume& out);

// The volume of `volumes` whose mount point is the longest prefix (by whole
// components) of the normalized absolute `path`; the boot volume when no
// other matches. `rest` receives the path below the mount point without a
// leading "/" ("" for the mount point itself).
FPlatformVolume ForPath(const std::vector<FPlatformVolume>& volumes, std::string_view path,
                        std::string& rest);

// The drive kind of the file system holding `path`: remote for network file
// systems, removable for devices the kernel marks removable or mounts of the
// desktop's automounter, fixed otherwise; kDriveUnknown when the mount table
// cannot be read.
int DriveType(std::string_view path);

// The drive kind of one mount entry (`sysRoot` is where /sys is found; tests
// pass a folder of their own).
int DriveTypeOfMount(const FPlatformVolume& mount, std::string_view sysRoot = "/sys");

// Replaces the live volume list with `volumes` for the rest of the process
// (tests only; call before other threads use the volumes). An empty list
// restores the live list.
void OverrideForTesting(const std::vector<FPlatformVolume>& volumes);
}
