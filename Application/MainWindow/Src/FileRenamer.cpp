#include "FileRenamer.h"

#include <array>
#include <cerrno>

#include "ErrorSentences.h"
#include "FAlert.h"
#include "FDebug.h"
#include "FLocalizedString.h"
#include "FPlatformPath.h"
#include "FReplacementFile.h"
#include "RenameFileOperations.h"
#include "VisibleText.h"

namespace
{
// The kinds of file the grid shows, in the order they are looked for.
constexpr std::array<std::u16string_view, 6> kExtensions = {u".jpg", u".jpeg", u".tiff", u".tif", u".K7R", u".k7r"};

// Letter case of the extensions, which are ASCII.
std::u16string AsciiCase(std::u16string_view text, bool upper)
{
    const char16_t from = upper ? u'a' : u'A';
    std::u16string out(text);
    for (char16_t& c : out)
        if (c >= from && c <= from + 25)
            c = static_cast<char16_t>(c - from + (upper ? u'A' : u'a'));
    return out;
}

std::u16string AsciiLower(std::u16string_view text)
{
    return AsciiCase(text, false);
}

std::u16string AsciiUpper(std::u16string_view text)
{
    return AsciiCase(text, true);
}

bool EndsWith(std::u16string_view text, std::u16string_view tail)
{
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

std::u16string Key(const char* key)
{
    return std::u16string(key, key + std::char_traits<char>::length(key));
}
}

FileRenamer::FileRenamer(Panel panel, std::shared_ptr<RenameFileOperations> operations) : m_panel(panel)
{
    setFileOperations(std::move(operations));
}

void FileRenamer::setFileOperations(std::shared_ptr<RenameFileOperations> operations)
{
    m_operations = operations ? std::move(operations) : RenameFileOperations::System();
}

bool FileRenamer::IsMessageKey(std::u16string_view result)
{
    return result == Key(kInvalidNameKey) || result == Key(kMoveFailedKey);
}

void FileRenamer::ShowFailure(std::u16string_view messageKey, std::u16string_view fileName, std::u16string_view newName)
{
    // The keys are ASCII.
    const std::string key(messageKey.begin(), messageKey.end());
    FAlert::Run(FAlert::kWarningStyle,
                ErrorSentences::Filled(FLocalizedString::Get("RenameFailedTitle"),
                                       {VisibleText::Name(fileName), VisibleText::Name(newName)}),
                FLocalizedString::Get(key), {FLocalizedString::Get("OK")});
}

std::u16string FileRenamer::Extension(std::u16string_view currentName)
{
    const std::u16string lower = AsciiLower(currentName);
    for (const std::u16string_view entry : kExtensions)
    {
        if (EndsWith(lower, entry))
            return std::u16string(entry);
        const std::u16string upper = AsciiUpper(entry);
        if (EndsWith(currentName, upper))
            return upper;
    }
    return {};
}

std::u16string FileRenamer::CompletedName(std::u16string_view newName, std::u16string_view currentName, Panel panel)
{
    const std::u16string extension = Extension(currentName);
    const std::u16string lowerName = AsciiLower(newName);
    const std::u16string lowerExtension = AsciiLower(extension);
    if (panel == Panel::kSingle)
    {
        // The other spelling of a JPEG or TIFF extension is taken as typed.
        // The dot is required: "tripjpeg" has no extension and is completed.
        const bool otherSpelling = (EndsWith(lowerName, u".jpeg") && EndsWith(lowerExtension, u"jpg")) ||
                                   (EndsWith(lowerName, u".jpg") && EndsWith(lowerExtension, u"jpeg")) ||
                                   (EndsWith(lowerName, u".tiff") && EndsWith(lowerExtension, u"tif")) ||
                                   (EndsWith(lowerName, u".tif") && EndsWith(lowerExtension, u"tiff"));
        if (otherSpelling)
            return std::u16string(newName);
    }
    if (EndsWith(newName, AsciiUpper(extension)) || EndsWith(newName, lowerExtension))
        return std::u16string(newName);
    return std::u16string(newName) + extension;
}

std::u16string FileRenamer::rename(const std::u16string& newName, const std::u16string& srcPath) const
{
    const std::u16string currentName = FPlatformPath::LastComponent(srcPath);
    if (newName.empty() || newName.front() == u'.')
        return Key(kInvalidNameKey);

    return moveTo(CompletedName(newName, currentName, m_panel), srcPath);
}

std::u16string FileRenamer::moveTo(const std::u16string& completed, const std::u16string& srcPath) const
{
    if (completed == FPlatformPath::LastComponent(srcPath))
        return srcPath;
    // A name is one component: a "/" would move the file into another
    // folder, and a NUL would cut the name short.
    if (completed.find(u'/') != std::u16string::npos || completed.find(u'\0') != std::u16string::npos)
        return Key(kMoveFailedKey);

    const std::u16string_view source = srcPath;
    // A bare name is renamed where it lies and stays bare.
    const std::u16string destination = source.find(u'/') == std::u16string_view::npos
                                           ? completed
                                           : FPlatformPath::JoinPath(FPlatformPath::ParentFolder(source), completed);

    std::string from;
    std::string to;
    if (!FPlatformPath::EncodeName(source, from) || !FPlatformPath::EncodeName(destination, to))
        return Key(kMoveFailedKey);
    RenameFileOperations& files = *m_operations;
    if (!files.exists(from))
    {
        FDebugPrintf("FileRenamer::rename: %s is gone.\n", from.c_str());
        return Key(kMoveFailedKey);
    }

    // Where the new name already names this very file (a change of letter
    // case on a folder that ignores it), the file first moves aside.
    std::string moving = from;
    if (files.isSameFile(from, to))
    {
        bool movedAside = false;
        // Under the program's one rule for temporary names: hidden and
        // unguessable, so only a clash with another such name is tried again.
        int error = EEXIST;
        for (int n = 0; n < kTemporaryNameTries && !movedAside && error == EEXIST; ++n)
        {
            const std::string temporary = FPlatformPath::JoinPath(
                FPlatformPath::ParentFolder(from), FReplacementFile::TemporaryNameBeside(FPlatformPath::LastComponent(from)));
            error = files.moveNoReplace(from, temporary);
            if (error == 0)
            {
                moving = temporary;
                movedAside = true;
            }
        }
        if (!movedAside)
        {
            FDebugPrintf("FileRenamer::rename: no temporary name for %s.\n", from.c_str());
            return Key(kMoveFailedKey);
        }
    }

    const int failure = files.moveNoReplace(moving, to);
    if (failure == 0)
        return destination;
    FDebugPrintf("FileRenamer::rename: %s to %s: errno %d.\n", moving.c_str(), to.c_str(), failure);
    if (moving != from)
    {
        const int back = files.moveNoReplace(moving, from);
        if (back != 0)
            FDebugPrintf("FileRenamer::rename: %s stays as %s: errno %d.\n", from.c_str(),
                         moving.c_str(), back);
    }
    return Key(kMoveFailedKey);
}
