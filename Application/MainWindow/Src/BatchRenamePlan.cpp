/*
 * Works out a whole batch of renames before the disk is touched, then carries it out in an order
 * in which a file waits until the name it wants has been given up. The constructor turns each row
 * into a source path, a target path and perhaps a clash, and run() moves nothing while a single
 * clash is left. Rows refer to one another by index: heldBy is the row whose file now has the
 * wanted name, or negative when nobody has to go first. run() follows these links and opens a ring
 * of waiting rows with a temporary name.
 */
#include "BatchRenamePlan.h"

#include <map>

#include "FDebug.h"
#include "FPlatformPath.h"
#include "FReplacementFile.h"
#include "RenameFileOperations.h"

namespace
{
// Widens byte by byte, which is right only for ASCII text such as the message keys.
std::u16string Ascii(std::string_view text)
{
    return std::u16string(text.begin(), text.end());
}
} // namespace

BatchRenamePlan::BatchRenamePlan(const std::vector<RenameFile>& rows, RenameFileOperations& files) : m_files(files)
{
    m_rows.reserve(rows.size());
    // Row index by encoded source path. When one path is listed twice, emplace() keeps the first
    // row.
    std::map<std::string, int> byPath;
    for (const RenameFile& source : rows)
    {
        Row row;
        row.path = source.filePath();
        const std::u16string& typed = source.newName();
        row.completed = FileRenamer::CompletedName(typed, source.fileName(), FileRenamer::Panel::kBatch);
        const bool encoded = FPlatformPath::EncodeName(row.path, row.from);
        if (typed.empty() || typed.front() == u'.' || row.completed.find(u'/') != std::u16string::npos ||
            row.completed.find(u'\0') != std::u16string::npos || !encoded)
            row.clash = Clash::kInvalid;
        else if (row.completed != source.fileName())
        {
            // A row whose completed name equals its present one keeps moves false, yet it still
            // holds that name against the other rows.
            row.moves = true;
            std::string name;
            if (FPlatformPath::EncodeName(row.completed, name))
                row.to = row.from.find('/') == std::string::npos
                             ? name
                             : FPlatformPath::JoinPath(FPlatformPath::ParentFolder(row.from), name);
            else
                row.clash = Clash::kInvalid;
        }
        // Entered before the push_back, so m_rows.size() is this row's own index.
        if (encoded)
            byPath.emplace(row.from, static_cast<int>(m_rows.size()));
        m_rows.push_back(std::move(row));
    }

    // Two rows that get one name.
    std::map<std::string, int> targets;
    // Counting ends before marking starts, so both rows of a pair are marked and not just the
    // second.
    for (const Row& row : m_rows)
        if (row.moves && row.clash == Clash::kNone)
            ++targets[row.to];
    for (Row& row : m_rows)
        if (row.moves && row.clash == Clash::kNone && targets[row.to] > 1)
            row.clash = Clash::kTwice;

    // Names something in the folder already has.
    for (std::size_t i = 0; i < m_rows.size(); ++i)
    {
        Row& row = m_rows[i];
        if (!row.moves || row.clash != Clash::kNone || !m_files.exists(row.to))
            continue;
        // -1 stands for something outside the batch. The exact path is looked up first, then the
        // row's own file, and last the files of the other rows.
        int holder = -1;
        if (const auto found = byPath.find(row.to); found != byPath.end())
            holder = found->second;
        else if (m_files.isSameFile(row.to, row.from))
            holder = static_cast<int>(i);
        else
            // A folder that ignores letter case finds a row's file under
            // another spelling.
            for (std::size_t j = 0; j < m_rows.size() && holder < 0; ++j)
                if (j != i && !m_rows[j].from.empty() && m_files.isSameFile(row.to, m_rows[j].from))
                    holder = static_cast<int>(j);
        // A file that meets only itself, as when a.jpg becomes A.jpg in a folder that ignores
        // letter case, has nobody to wait for.
        if (holder == static_cast<int>(i))
            continue;
        // Only a file that moves away frees its name.
        if (holder < 0 || !m_rows[static_cast<std::size_t>(holder)].moves ||
            m_rows[static_cast<std::size_t>(holder)].clash == Clash::kInvalid)
            row.clash = Clash::kTaken;
        else
            row.heldBy = holder;
    }
}

bool BatchRenamePlan::clashes() const
{
    for (const Row& row : m_rows)
        if (row.clash != Clash::kNone)
            return true;
    return false;
}

std::vector<BatchRenamePlan::Outcome> BatchRenamePlan::run(const FileRenamer& renamer) const
{
    std::vector<Outcome> outcomes(m_rows.size());
    if (clashes())
        return outcomes;
    // Working copies, since run() is const: where each file is now, whom it waits for and whether
    // its turn is still to come.
    std::vector<std::u16string> current;
    std::vector<int> heldBy;
    std::vector<bool> pending;
    for (std::size_t i = 0; i < m_rows.size(); ++i)
    {
        current.push_back(m_rows[i].path);
        heldBy.push_back(m_rows[i].heldBy);
        pending.push_back(m_rows[i].moves);
        // A row that does not move reports its own path as the result.
        outcomes[i].result = m_rows[i].path;
    }
    // The first pending row whose wanted name is not held by another pending row. A holder that
    // failed is no longer pending either, so the rows behind it are still tried and the loop
    // cannot hang on them.
    const auto next = [&]() -> int {
        for (std::size_t i = 0; i < pending.size(); ++i)
            if (pending[i] && (heldBy[i] < 0 || !pending[static_cast<std::size_t>(heldBy[i])]))
                return static_cast<int>(i);
        return -1;
    };
    const auto firstPending = [&]() -> int {
        for (std::size_t i = 0; i < pending.size(); ++i)
            if (pending[i])
                return static_cast<int>(i);
        return -1;
    };
    // Each pass either finishes a row or opens a ring, so the loop comes to an end. With a to b
    // and b to c, row 0 waits for row 1: b moves to c first, then a to b.
    for (int ring = firstPending(); ring >= 0; ring = firstPending())
    {
        const int turn = next();
        if (turn < 0)
        {
            // A ring: its first file steps aside to a temporary name, which
            // frees the name the row before it waits for.
            const auto i = static_cast<std::size_t>(ring);
            const std::string aside = FPlatformPath::JoinPath(
                FPlatformPath::ParentFolder(m_rows[i].from),
                FReplacementFile::TemporaryNameBeside(FPlatformPath::LastComponent(m_rows[i].from)));
            // For a swap of a and b, a goes to the temporary name, b becomes a, and the first file
            // then goes from the temporary name to b.
            const int error = m_files.moveNoReplace(m_rows[i].from, aside);
            if (error == 0)
                current[i] = FPlatformPath::DecodeName(aside);
            else
            {
                FDebugPrintf("BatchRenamePlan: %s cannot step aside: errno %d\n", m_rows[i].from.c_str(), error);
                outcomes[i] = {Ascii(FileRenamer::kMoveFailedKey), true};
                // The row is given up, which also lets the row waiting for it have its turn.
                pending[i] = false;
                continue;
            }
            // The row itself stays pending with its own holder, so its turn comes once that holder
            // has moved.
            for (int& holder : heldBy)
                if (holder == ring)
                    holder = -1;
            continue;
        }
        const auto i = static_cast<std::size_t>(turn);
        // Cleared before the move, so a failed row is not tried again.
        pending[i] = false;
        // Starts from current[i], which is the temporary path for a file that stepped aside.
        const std::u16string result = renamer.moveTo(m_rows[i].completed, current[i]);
        if (!FileRenamer::IsMessageKey(result))
        {
            outcomes[i] = {result, false};
            continue;
        }
        outcomes[i] = {result, true};
        // A file that stepped aside goes back to its name.
        if (current[i] != m_rows[i].path)
        {
            // Another row may have taken the old name meanwhile. The move back replaces nothing,
            // so the file then keeps its temporary name and only the log tells of it.
            std::string aside;
            if (FPlatformPath::EncodeName(current[i], aside) && m_files.moveNoReplace(aside, m_rows[i].from) != 0)
                FDebugPrintf("BatchRenamePlan: %s stays as %s\n", m_rows[i].from.c_str(), aside.c_str());
        }
    }
    return outcomes;
}
