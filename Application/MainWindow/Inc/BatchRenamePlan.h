// BatchRenamePlan: the rows of the batch rename panel, looked at before the
// run and put in the order of the run.
//
// A row's new name, completed with its file's extension as the batch panel
// completes it (FileRenamer), clashes when
// - kInvalid: the name as typed is empty or begins with ".", or the
//   completed name holds a "/" (it would move the file into another folder);
// - kTwice: another row gets the same new name;
// - kTaken: an item of that name is in the folder and is not a file of the
//   batch that moves away (a row's own file, found under the new name when
//   only the letter case changes on a folder that ignores it, is no clash).
// A new name that another row's file still has is no clash: that row is
// renamed first. Rows whose new names go round in a ring (a to b, b to a)
// are untied by moving one of them to a temporary name first.
//
// The run renames only a plan without clashes, each file once; a rename
// that fails (the folder changed since the plan was made) is reported for
// that file and the others go on.
#pragma once

#include <string>
#include <vector>

#include "FileRenamer.h"
#include "RenameFile.h"

class RenameFileOperations;

class BatchRenamePlan
{
public:
    enum class Clash
    {
        kNone,
        kInvalid,
        kTwice,
        kTaken,
    };

    // Looks at the rows' new names against the folder, through `files`.
    BatchRenamePlan(const std::vector<RenameFile>& rows, RenameFileOperations& files);

    // The clash of row `row`.
    Clash clash(std::size_t row) const { return m_rows[row].clash; }
    // True when any row clashes: the run would leave a gap, so it is refused.
    bool clashes() const;

    // One row's outcome: the file's new path, its unchanged path, or one of
    // FileRenamer's message keys.
    struct Outcome
    {
        std::u16string result;
        bool failed = false;
    };
    // Renames the rows through `renamer` in an order where each new name is
    // free when its turn comes; the outcomes in row order. Nothing is
    // renamed when the plan clashes.
    std::vector<Outcome> run(const FileRenamer& renamer) const;

private:
    struct Row
    {
        std::u16string path;       // the file's path
        std::u16string completed;  // the new name, completed
        std::string from;          // the file's path, bytes
        std::string to;            // the path of the new name, bytes
        bool moves = false;        // the name changes
        Clash clash = Clash::kNone;
        int heldBy = -1;           // the row whose file has the new name now
    };

    RenameFileOperations& m_files;
    std::vector<Row> m_rows;
};
