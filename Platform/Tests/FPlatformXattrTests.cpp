/*
 * Stores a file's type and creator codes through an open descriptor, reads them back and copies
 * them to a second file, accepting file systems that keep no user attributes.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "FPlatformXattr.h"
#include "TestFolders.h"

namespace
{
TEST(FPlatformXattr, TypeAndCreatorRoundTripWhereSupported)
{
    lvtest::TempFolder root;
    const int a = open((root / "a").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    const int b = open((root / "b").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    // The codes are four bytes with no terminator, hence the explicit length of 4 in the
    // comparisons.
    char type[4], creator[4];
    EXPECT_FALSE(FPlatformXattr::GetTypeCreator(a, type, creator));

    FPlatformXattr::SetTypeCreator(a, "K7R ", "LMVN");
    // Setting reports no failure, so a separate attribute is written to learn which outcome to
    // expect.
    if (fsetxattr(a, "user.lumivane.probe", "x", 1, 0) != 0)
    {
        // No user attributes here: setting was silently skipped.
        EXPECT_FALSE(FPlatformXattr::GetTypeCreator(a, type, creator));
    }
    else
    {
        ASSERT_TRUE(FPlatformXattr::GetTypeCreator(a, type, creator));
        EXPECT_EQ(std::string(type, 4), "K7R ");
        EXPECT_EQ(std::string(creator, 4), "LMVN");
        FPlatformXattr::CopyTypeCreator(a, b);
        ASSERT_TRUE(FPlatformXattr::GetTypeCreator(b, type, creator));
        EXPECT_EQ(std::string(type, 4), "K7R ");
    }
    close(a);
    close(b);
    // A descriptor that is not open: nothing happens.
    FPlatformXattr::SetTypeCreator(-1, "LINK", "MSIE");
}
}
