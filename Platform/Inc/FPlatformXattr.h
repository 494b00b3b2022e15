// The file type and creator codes of files, kept as user extended
// attributes ("user.lumivane.type", "user.lumivane.creator", four bytes
// each). They are best effort: where the file system has no user
// attributes, nothing is stored and nothing is reported.
#pragma once

namespace FPlatformXattr
{
// Stores the two four-character codes on the open file `fd`. Failures are
// ignored.
void SetTypeCreator(int fd, const char type[4], const char creator[4]);

// Reads the two codes of the open file `fd`; false when either is missing.
bool GetTypeCreator(int fd, char type[4], char creator[4]);

// Copies the two codes from one open file to another, where present.
void CopyTypeCreator(int fromFd, int toFd);
}
