// FFileSpace: the file space. Every file and folder is named by a URL:
// a scheme, "://" and a path of escaped components separated by "/"
// ("disk://Computer/home/ann/Pictures/" is a folder, a file URL has no
// final "/"). The scheme names a storage class registered here; the path is
// handed to that class, which alone interprets it.
//
// Escaping: in a path component, "%" and every character of the current
// restricted set are written as "%" and four upper-case hexadecimal digits
// of the UTF-16 code unit; everything else stands as it is. Escaping "%"
// itself makes decoding exact, so any name can travel in a URL.
//
// The registry of storage classes is filled on the main thread before any
// worker thread uses the file space, and is only read afterwards; it takes
// no lock. The restricted set likewise is set (if at all) before threads
// start. All members are static.
#pragma once

#include <cstdint>

#include "FArray.h"
#include "FIFile.h"
#include "FIFolder.h"
#include "FUnicodeStr.h"

class FIStorageClass;

class FFileSpace
{
public:
    // Standard folders that a storage class may provide; other values name
    // no folder.
    typedef int StandardFolderType;
    enum : StandardFolderType
    {
        kApplicationFolder = 0,  // the folder holding the program
        kPreferencesFolder = 1,  // made when missing
        kTemporaryFolder = 2,    // private to the user, made when missing
        kSystemFolder = 3,
        kExtensionsFolder = 7,
        kDocumentsFolder = 8,
        kApplicationsFolder = 9,
    };

    // Restricted character sets for URLEncode ("%" is escaped in all):
    // 0: * | \ / : " < > ?   1: / :   2: / : \ ' " ? * #
    typedef int CharacterSet;
    enum : CharacterSet
    {
        kCharacterSetDefault = 0,
        kCharacterSetPathOnly = 1,
        kCharacterSetWide = 2,
    };

    FFileSpace() = delete;

    // Appends (name, class) to the registry, which takes ownership. A second
    // class of the same name is appended too but never found.
    static void RegisterStorageClass(const unsigned short* name, FIStorageClass* sc);
    // Destroys every registered class; the records stay, emptied.
    static void UnRegisterAllStorageClasses();

    // Null for a null or empty URL or an unknown scheme.
    static FIFile* CreateFileHandle(const unsigned short* url, FIFile::OpenMode mode);
    // A null or empty URL gives the root folder listing the storage classes;
    // a file URL gives its folder and the file's name in `name`.
    static FIFolder* CreateFolderHandle(const unsigned short* url, FUnicodeStr& name, bool create);
    static bool Exists(const unsigned short* url, bool* isFolder);
    // Throw FExceptionStorageClassDoesNotExist for an unknown scheme.
    static void MoveToTrash(const unsigned short* url);
    static void Launch(const unsigned short* url, const unsigned short* arguments);

    static bool ConvertURLToNative(const unsigned short* url, FUnicodeStr& native);
    static bool ConvertNativeToURL(const unsigned short* native, FUnicodeStr& url);
    // The URL (ending in "/") from the first class that provides the
    // folder; empty when none does.
    static FUnicodeStr GetStandardFolderURL(StandardFolderType type);
    // The same, with success as the result.
    static bool GetStandardFolderURL(StandardFolderType type, FUnicodeStr& url);

    // 0 when the file cannot be opened.
    static uint64_t GetFileSize(const unsigned short* url);
    // Nothing happens when the file cannot be opened.
    static void GetFileAttribs(const unsigned short* url, FIFile::FileAttribs* attribs);
    static void SetFileAttribs(const unsigned short* url, FIFile::FileAttribs* attribs);
    // Deletes through a handle on the file's folder; false when the folder
    // does not open or the file is not deleted. Errors of the folder's
    // DeleteFile pass to the caller.
    static bool DeleteFile(const unsigned short* url);

    static void URLEncode(const unsigned short* text, FUnicodeStr& out);
    // Undoes the escapes. A "%" not followed by four hexadecimal digits
    // stands for itself.
    static void URLDecode(const unsigned short* text, FUnicodeStr& out);
    // Exact comparison: the file systems are case-sensitive.
    static bool URLEqu(const FUnicodeStr& a, const FUnicodeStr& b);
    // The scheme, then the non-empty path components; a text without "://"
    // gives itself as the one element. Always true.
    static bool URLSplitPath(const unsigned short* url, FArray<FUnicodeStr>& parts);
    // First element, "://", the others joined by "/", and a final "/" when
    // asked. False, with an empty URL, for an empty list.
    static bool URLJoinPath(const FArray<FUnicodeStr>& parts, FUnicodeStr& url, bool trailingSlash = false);
    // Makes set 0, 1 or 2 current; other values change nothing.
    static void SetRestrictedCharacterSet(CharacterSet set);
};

// The storage class of a URL's scheme (matched exactly), writing the path
// after "://" into `path`; null, with `path` untouched, when none matches.
FIStorageClass* GetSCFromURL(const unsigned short* url, FUnicodeStr& path);
