/*
 * Feeds fixed mount tables through the parser and the two selections built on it, then looks
 * volumes up by name and by path. Tables are text and the device tree is a temporary folder, so
 * most results don't depend on the machine; only the root's drive type and the current list are
 * read live. ParseMountInfo comes first in each chain, and the selections turn its mounts into
 * named volumes that FindByName and ForPath search.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "FPlatformVolumes.h"
#include "TestFolders.h"

using namespace FPlatformVolumes;

namespace
{
// A mount table in the kernel's format, for the user "ann".
const char* kTable =
    "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
    "30 22 0:25 / /proc rw - proc proc rw\n"
    "40 22 8:17 / /media/ann/CARD rw,nosuid shared:7 - vfat /dev/sdb1 rw\n"
    "41 22 8:33 / /run/media/ann/CARD rw shared:8 - exfat /dev/sdc1 rw\n"
    "42 22 0:50 / /mnt/nas rw - nfs4 server:/export rw\n"
    "43 22 8:49 / /mnt/My\\040Photos rw - ext4 /dev/sdd1 rw\n"
    "44 22 8:65 / /media/bob/OTHER rw - vfat /dev/sde1 rw\n"
    "45 22 8:81 / /mnt/Computer rw - ext4 /dev/sdf1 rw\n"
    "46 22 8:97 / /mnt/deep/CARD rw - ext4 /dev/sdg1 rw\n"
    "garbage line\n"
    "47 22 x:y / /mnt/bad rw - ext4 /dev/sdh1 rw\n";

TEST(FPlatformVolumes, ParsesTheMountTable)
{
    const auto mounts = ParseMountInfo(kTable);
    // Eleven lines go in and nine come out: the garbage line and the one whose device number is
    // x:y are skipped without ending the parse. The indexes used below therefore count parsed
    // mounts, which here match the first nine lines.
    ASSERT_EQ(mounts.size(), 9u);
    EXPECT_EQ(mounts[0].mountPoint, "/");
    EXPECT_EQ(mounts[0].fsType, "ext4");
    EXPECT_EQ(mounts[2].devMajor, 8u);
    EXPECT_EQ(mounts[2].devMinor, 17u);
    EXPECT_EQ(mounts[4].source, "server:/export");
    // The kernel writes a space in a mount point as the octal escape \040, which the parser has to
    // decode.
    EXPECT_EQ(mounts[5].mountPoint, "/mnt/My Photos");
}

TEST(FPlatformVolumes, SelectsAndNamesTheUsersVolumesStably)
{
    // Seven of the nine mounts are chosen: proc is no user volume, and /media/bob/OTHER belongs to
    // another user.
    const auto volumes = SelectVolumes(ParseMountInfo(kTable), "ann");
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& v : volumes)
        got.emplace_back(v.name, v.mountPoint);
    // Boot volume first, then by name. Of the three mounts called CARD the
    // one whose mount point sorts first keeps the name; "Computer" is taken.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Computer", "/"},
        {"CARD", "/media/ann/CARD"},
        {"CARD 2", "/mnt/deep/CARD"},
        {"CARD 3", "/run/media/ann/CARD"},
        {"Computer 2", "/mnt/Computer"},
        {"My Photos", "/mnt/My Photos"},
        {"nas", "/mnt/nas"},
    };
    EXPECT_EQ(got, expected);

    // The same mounts listed in another order get the same names.
    auto shuffled = ParseMountInfo(kTable);
    // Reversing puts "/" last and swaps the order of the CARD mounts, so numbering by order of
    // arrival would give different names here.
    std::reverse(shuffled.begin(), shuffled.end());
    const auto again = SelectVolumes(shuffled, "ann");
    ASSERT_EQ(again.size(), volumes.size());
    for (size_t i = 0; i < again.size(); ++i)
        EXPECT_EQ(again[i].name, volumes[i].name);

    // Without a user name only /mnt counts.
    EXPECT_EQ(SelectVolumes(ParseMountInfo(kTable), "").size(), 5u);
}

TEST(FPlatformVolumes, TheBrowsableFileSystemsAreTheUsersDisksSharesAndCardsWhereverTheyAreMounted)
{
    // A desktop's mount table for "ann", whose home is /home/ann.
    const char* table =
        "22 1 8:2 / / rw - ext4 /dev/sda2 rw\n"
        "23 22 0:21 / /proc rw - proc proc rw\n"
        "24 22 0:22 / /sys rw - sysfs sysfs rw\n"
        "25 22 0:5 / /dev rw - devtmpfs udev rw\n"
        "26 22 0:26 / /run rw - tmpfs tmpfs rw\n"
        "27 22 0:27 / /tmp rw - tmpfs tmpfs rw\n"
        "28 22 8:1 / /boot/efi rw - vfat /dev/sda1 rw\n"
        "29 22 7:3 / /snap/core22/1122 ro - squashfs /dev/loop3 ro\n"
        "30 22 8:3 / /home rw - ext4 /dev/sda3 rw\n"
        "31 30 8:17 / /home/ann/Photos rw - ext4 /dev/sdb1 rw\n"
        "32 30 0:55 / /home/ann/NAS rw - cifs //nas/photos rw\n"
        "33 30 0:56 / /home/ann/Remote rw - fuse.sshfs ann@studio:/pics rw\n"
        "34 30 0:57 / /home/ann/.cache/doc rw - fuse.portal portal rw\n"
        "35 30 8:65 / /home/ann/.hidden-disk rw - ext4 /dev/sde1 rw\n"
        "36 26 0:58 / /run/user/1000/gvfs rw - fuse.gvfsd-fuse gvfsd-fuse rw\n"
        "37 26 8:33 / /run/media/ann/CARD rw - exfat /dev/sdc1 rw\n"
        "38 26 8:49 / /run/media/bob/STICK rw - vfat /dev/sdd1 rw\n"
        "39 22 8:81 / /data rw - xfs /dev/sdf1 rw\n"
        "40 22 0:59 / /mnt/nas rw - nfs4 server:/export rw\n"
        "41 22 8:97 / /media/ann/Backup rw - ext4 /dev/sdg1 rw\n"
        "42 22 8:113 / /media/bob/Other rw - ext4 /dev/sdh1 rw\n"
        "43 22 11:0 / /media/cdrom0 ro - iso9660 /dev/sr0 ro\n"
        "44 22 0:60 / /var/lib/docker/overlay2/x/merged rw - overlay overlay rw\n"
        "45 22 8:129 / /var/lib/machines rw - btrfs /dev/sdi1 rw\n"
        "46 22 0:61 / /mnt/ram rw - tmpfs tmpfs rw\n"
        "47 22 8:145 / /mnt rw - ext4 /dev/sdj1 rw\n"
        "48 22 8:161 / /data rw - ext4 /dev/sdk1 rw\n";
    // Ten of the 27 mounts remain. Network and sshfs mounts in the home count as the user's, while
    // bob's mounts, hidden folders such as .hidden-disk, system places such as /boot/efi, and
    // tmpfs even below /mnt do not. /home is left out as well, since it holds the home itself.
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& v : SelectBrowsable(ParseMountInfo(table), "ann", "/home/ann"))
        got.emplace_back(v.name, v.mountPoint);
    // "/" first, then by name; /data is the disk mounted over the other.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Computer", "/"},
        {"Backup", "/media/ann/Backup"},
        {"CARD", "/run/media/ann/CARD"},
        {"NAS", "/home/ann/NAS"},
        {"Photos", "/home/ann/Photos"},
        {"Remote", "/home/ann/Remote"},
        {"cdrom0", "/media/cdrom0"},
        {"data", "/data"},
        {"mnt", "/mnt"},
        {"nas", "/mnt/nas"},
    };
    // Names sort by byte, so capitals come before "cdrom0". "NAS" and "nas" count as different
    // names, and neither gets a number.
    EXPECT_EQ(got, expected);
    const auto browsable = SelectBrowsable(ParseMountInfo(table), "ann", "/home/ann");
    FPlatformVolume data;
    ASSERT_TRUE(FindByName(browsable, "data", data));
    // Both mounts on /data have the same name and mount point, so only the source tells whether
    // the later one, which hides the earlier, was kept.
    EXPECT_EQ(data.source, "/dev/sdk1");

    // Without a user name, no mount below a user's folder is the user's;
    // without a home, /home still holds the homes of all.
    got.clear();
    for (const auto& v : SelectBrowsable(ParseMountInfo(table), "", ""))
        got.emplace_back(v.name, v.mountPoint);
    EXPECT_EQ(std::count(got.begin(), got.end(), std::make_pair(std::string("home"), std::string("/home"))), 0);
    EXPECT_EQ(std::count(got.begin(), got.end(), std::make_pair(std::string("CARD"), std::string("/run/media/ann/CARD"))), 0);
    EXPECT_EQ(std::count(got.begin(), got.end(), std::make_pair(std::string("Backup"), std::string("/media/ann/Backup"))), 0);
}

TEST(FPlatformVolumes, FindsVolumesByNameAndByPath)
{
    const auto volumes = SelectVolumes(ParseMountInfo(kTable), "ann");
    FPlatformVolume v;
    ASSERT_TRUE(FindByName(volumes, "CARD 2", v));
    EXPECT_EQ(v.mountPoint, "/mnt/deep/CARD");
    // Names are matched with case, so "card" does not find "CARD".
    EXPECT_FALSE(FindByName(volumes, "card", v));

    struct
    {
        const char* path;
        const char* volume;
        const char* rest;
    } cases[] = {
        {"/", "Computer", ""},
        {"/home/ann/x.jpg", "Computer", "home/ann/x.jpg"},
        {"/media/ann/CARD", "CARD", ""},
        {"/media/ann/CARD/DCIM/a.K7R", "CARD", "DCIM/a.K7R"},
        {"/media/ann/CARDS/a", "Computer", "media/ann/CARDS/a"},
        {"/mnt/deep/CARD/x", "CARD 2", "x"},
        {"/mnt/deep/other", "Computer", "mnt/deep/other"},
    };
    // The deepest mount point that ends at a path component wins. "/media/ann/CARDS/a" begins with
    // the letters of "/media/ann/CARD" but is not below it, so it falls to "/" with the rest
    // "media/ann/CARDS/a". The rest has no leading slash and is empty for the mount point itself.
    for (const auto& c : cases)
    {
        std::string rest;
        const auto found = ForPath(volumes, c.path, rest);
        EXPECT_EQ(found.name, c.volume) << c.path;
        EXPECT_EQ(rest, c.rest) << c.path;
    }
}

TEST(FPlatformVolumes, DriveTypes)
{
    lvtest::TempFolder sys;
    // A partition 8:17 whose disk is marked removable, a fixed disk 8:2.
    ASSERT_EQ(mkdir((sys / "dev").c_str(), 0755), 0);
    // This imitates sysfs, where dev/block holds one entry per device, named major:minor.
    ASSERT_EQ(mkdir((sys / "dev/block").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((sys / "disk-b").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((sys / "disk-b/part").c_str(), 0755), 0);
    // The flag lies in the disk's folder, not the partition's. For 8:17 the link has to be
    // resolved to disk-b/part first and the flag then found one level up; looking beside the link
    // would miss it.
    ASSERT_TRUE(lvtest::WriteFile(sys / "disk-b/removable", "1\n"));
    ASSERT_EQ(symlink((sys / "disk-b/part").c_str(), (sys / "dev/block/8:17").c_str()), 0);
    // Device 8:2 has the flag in its own folder, which covers the lookup that needs no step up.
    ASSERT_EQ(mkdir((sys / "dev/block/8:2").c_str(), 0755), 0);
    ASSERT_TRUE(lvtest::WriteFile(sys / "dev/block/8:2/removable", "0\n"));

    const auto mounts = ParseMountInfo(kTable);
    EXPECT_EQ(DriveTypeOfMount(mounts[0], sys.Path()), kDriveFixed);     // / on 8:2
    EXPECT_EQ(DriveTypeOfMount(mounts[2], sys.Path()), kDriveRemovable); // 8:17
    EXPECT_EQ(DriveTypeOfMount(mounts[4], sys.Path()), kDriveRemote);    // nfs4
    // The tree has no entry for 8:33, so the answer can't come from a flag; the mount point below
    // /run/media decides.
    EXPECT_EQ(DriveTypeOfMount(mounts[3], sys.Path()), kDriveRemovable); // automounter
    // 8:49 has no entry either, and /mnt is no automounter folder, so the type falls back to
    // fixed.
    EXPECT_EQ(DriveTypeOfMount(mounts[5], sys.Path()), kDriveFixed);

    // What "/" lies on depends on the machine, so each of the three plausible types is accepted.
    const int live = DriveType("/");
    EXPECT_TRUE(live == kDriveFixed || live == kDriveRemovable || live == kDriveRemote);
}

TEST(FPlatformVolumes, CurrentListStartsWithTheBootVolumeAndCanBeOverridden)
{
    const auto live = Current();
    ASSERT_FALSE(live.empty());
    EXPECT_EQ(live[0].name, "Computer");
    EXPECT_EQ(live[0].mountPoint, "/");

    FPlatformVolume card;
    card.name = "CARD";
    card.mountPoint = "/media/ann/CARD";
    OverrideForTesting({live[0], card});
    EXPECT_EQ(Current().size(), 2u);
    // An empty list lifts the override; it does not mean that there are no volumes.
    OverrideForTesting({});
    EXPECT_EQ(Current().size(), live.size());
}
}
