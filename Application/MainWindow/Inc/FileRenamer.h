// Renames one file to a name the user typed, as both rename panels do. The
// typed name is completed with the file's extension, a name that is empty
// or begins with "." is refused, another file is never replaced, and a
// change of letter case only works on folders that ignore letter case too
// (the file goes through a temporary name there).
//
// The result is the file's new path, its unchanged path when the name does
// not change, or one of two message keys: kInvalidNameKey (the typed name is
// empty or begins with ".") and kMoveFailedKey (the file could not be moved;
// it keeps its name).
#pragma once

#include <memory>
#include <string>
#include <string_view>

class RenameFileOperations;

class FileRenamer
{
public:
    // The batch panel completes every name that lacks the file's own
    // extension; the single-file panel also takes the other spelling of the
    // JPEG and TIFF extensions as typed ("b.tif" for "a.tiff").
    enum class Panel
    {
        kBatch,
        kSingle,
    };

    static constexpr char kInvalidNameKey[] = "InvalidCharFileMsg322";
    static constexpr char kMoveFailedKey[] = "kRenameAlertMess";
    // How many temporary names (FReplacementFile::TemporaryNameBeside) a
    // change of letter case tries while each one it draws is taken.
    static constexpr int kTemporaryNameTries = 8;

    // Null operations: the local file system's.
    explicit FileRenamer(Panel panel, std::shared_ptr<RenameFileOperations> operations = nullptr);

    Panel panel() const { return m_panel; }
    void setFileOperations(std::shared_ptr<RenameFileOperations> operations);
    RenameFileOperations& fileOperations() const { return *m_operations; }

    // Renames the file at `srcPath` (a full path) to `newName` completed.
    std::u16string rename(const std::u16string& newName, const std::u16string& srcPath) const;
    // Moves the file at `srcPath` to the whole name `completed` in its
    // folder, as rename does after completing the name: the new path,
    // `srcPath` when the name is the file's own, or kMoveFailedKey.
    std::u16string moveTo(const std::u16string& completed, const std::u16string& srcPath) const;

    // True for the two message keys a rename can give.
    static bool IsMessageKey(std::u16string_view result);
    // Tells the user that renaming the file `fileName` to `newName` failed:
    // an alert naming both, the text of the message key and one "OK".
    static void ShowFailure(std::u16string_view messageKey, std::u16string_view fileName, std::u16string_view newName);

    // The extension of a current name among ".jpg", ".jpeg", ".tiff",
    // ".tif", ".K7R", ".k7r": the JPEG and TIFF ones and ".k7r" in lower case
    // whatever the name's case, ".K7R" only for a name ending exactly so;
    // empty for a name with none of them.
    static std::u16string Extension(std::u16string_view currentName);
    // `newName` completed with the extension of `currentName`.
    static std::u16string CompletedName(std::u16string_view newName, std::u16string_view currentName, Panel panel);

private:
    Panel m_panel;
    std::shared_ptr<RenameFileOperations> m_operations;
};
