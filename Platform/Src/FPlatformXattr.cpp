/*
 * Stores a file's four-byte type and creator codes in two extended attributes; failed writes are
 * ignored, while reads report whether the codes were found.
 */
#include "FPlatformXattr.h"

#include <sys/xattr.h>

#include <initializer_list>

namespace
{
constexpr const char* kTypeKey = "user.lumivane.type";
constexpr const char* kCreatorKey = "user.lumivane.creator";

// Only a value of exactly four bytes counts: a longer one fails with ERANGE and a shorter one
// returns its own length.
bool GetCode(int fd, const char* key, char code[4])
{
    return fgetxattr(fd, key, code, 4) == 4;
}
}

namespace FPlatformXattr
{
void SetTypeCreator(int fd, const char type[4], const char creator[4])
{
    (void)fsetxattr(fd, kTypeKey, type, 4, 0);
    (void)fsetxattr(fd, kCreatorKey, creator, 4, 0);
}

bool GetTypeCreator(int fd, char type[4], char creator[4])
{
    return GetCode(fd, kTypeKey, type) && GetCode(fd, kCreatorKey, creator);
}

void CopyTypeCreator(int fromFd, int toFd)
{
    char code[4];
    for (const char* key : {kTypeKey, kCreatorKey})
    {
        if (GetCode(fromFd, key, code))
            (void)fsetxattr(toFd, key, code, 4, 0);
    }
}
}
