// DropRoad: the one road by which files and folders dropped on the grid or
// on a folder of the tree reach a folder, copied or moved.
//
// Each dropped item is looked at before anything opens it (lstat, then
// stat for a link):
// - a regular file, or a link to one, is copied whole (streamed into a
//   synced temporary file that takes its name only when complete, so a
//   failed copy never leaves a partial file);
// - a folder, or a link to one, is copied with its whole tree (links inside
//   stay links), made complete under a temporary name first; the grid's
//   road passes folders over;
// - a move renames the item itself, so a dropped link is moved as a link,
//   never the contents of what it leads to; across file systems the item is
//   copied as it is and its source removed once the copy is complete;
// - named pipes, sockets and devices (and links to them) are refused and
//   never opened: opening a pipe for reading waits for a writer forever;
// - an item that lies in the folder already is passed over; a folder never
//   goes into itself or below itself.
// A name that exists in the folder is replaced only after the question
// (ReplaceQuestion: "Replace All" while more clashes follow, "Replace",
// "Abort", which stops the drop and keeps the old item): the new item is
// made complete beside the old one under a hidden temporary name, then the
// old one goes to the Trash and the new one takes its name; a failure
// before that leaves the old item where it was and removes the new one (a
// moved item goes back where it came from), and a failure of that last
// rename does the same and puts the old item back from the Trash (the
// problem alert says so). A replacing file keeps the permission bits of the
// file it replaces.
//
// Whether an item is copied or moved is decided here once, for the grid and
// the tree alike (Moves): camera pictures are always copied; Ctrl (or Alt,
// where the window manager lets it through) copies, Shift moves; without a
// key an item is moved when it lies on the destination's file system (by
// device numbers: a move is then a rename) and copied when it does not.
// Where the drag's source allows only the other operation, that one.
//
// Run on the main thread; every step works on the items alone (no reads of
// their data outside the copies), so a drop never blocks on a special file.
#pragma once

#include <Qt>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "FAlert.h"

class DropRoad
{
public:
    // What a path names, looked at without opening it.
    enum class Kind
    {
        kFile,
        kFolder,
        kLinkToFile,
        kLinkToFolder,
        kLinkToNothing, // a link that leads nowhere (or to what cannot be looked at)
        kOther,         // a named pipe, socket or device, or a link to one
        kMissing,       // nothing there, or a path that cannot be looked at
    };
    static Kind KindOf(const std::string& path);

    // The answers of the replace question.
    enum class Answer
    {
        kReplace,
        kReplaceAll,
        kStop,
    };

    // What the user did: the keys held at the drop and the operations the
    // drag's source allows.
    struct Gesture
    {
        Qt::KeyboardModifiers keys = Qt::NoModifier;
        Qt::DropActions allowed = Qt::CopyAction | Qt::MoveAction;
    };
    // The rule of copy and move (above): true for a move.
    static bool Moves(bool cameraPicture, bool sameFileSystem, const Gesture& gesture);
    // The rule for the item `name` (a path or a "camera://" URL) dropped
    // into the folder `destination`, on the file systems they lie on.
    static bool MovesItem(const std::string& name, const std::string& destination, const Gesture& gesture);
    // What a drag of `names` over `destination` shows: a move when any of
    // them would be moved, else a copy; none when the source allows neither.
    static Qt::DropAction ActionOf(const std::vector<std::string>& names, const std::string& destination,
                                   const Gesture& gesture);

    // What became of one dropped item.
    enum class Result
    {
        kDone,
        kPassedOver, // already in the folder, or a folder dropped on the grid
        kRefused,    // no file or folder (a pipe, a socket, a device)
        kFailed,
        kNotReached, // after the user stopped the drop
    };
    struct Outcome
    {
        std::string source;
        std::string target;
        Kind kind = Kind::kMissing;
        Result result = Result::kNotReached;
        bool move = false; // the operation chosen for it
        bool moved = false;
        bool replaced = false;
        // A replacement that failed once the old item had gone to the
        // Trash: the old item was put back under its name (putBack), or
        // could not be and is in the Trash (leftInTrash).
        bool putBack = false;
        bool leftInTrash = false;
        int error = 0; // the errno of a failure
    };
    struct Report
    {
        std::vector<Outcome> items;
        bool stopped = false;
        // 1 all done, 0 stopped by the user, -1 when an item failed or was
        // refused (the others were still tried).
        int Status() const;
    };

    // What the road asks of the window that took the drop.
    struct Hooks
    {
        // The drop's gesture, which decides each item's operation (Moves).
        Gesture gesture;
        // Folders (and links to folders) are taken; else passed over.
        bool foldersToo = true;
        // The replace question about `name`; none: ReplaceQuestion run as an
        // application-modal alert.
        std::function<Answer(const std::string& name, bool isCopy, bool moreClashesFollow)> ask;
        // Called once before the first item is done, with the items and the
        // operations chosen for them and the number of items to do (only
        // when there is one).
        std::function<void(const Report& planned, std::size_t total)> started;
        // Called before each item is done, with its place in the drop.
        std::function<void(const Outcome& item, std::size_t number, std::size_t total)> working;
        // Called after each item; false stops the drop there.
        std::function<bool(std::size_t done, std::size_t total)> progressed;
    };

    explicit DropRoad(Hooks hooks);

    // Copies or moves `sources` (native paths, in the drop's order) into
    // the existing folder `destination`.
    Report Run(const std::vector<std::string>& sources, const std::string& destination);

    // The question before the item `name` is replaced: "kReplaceAll"
    // (when more clashes follow), "kReplace" and "kAbort".
    static FAlert::Request ReplaceQuestion(const std::string& name, bool isCopy, bool withReplaceAll);
    // The answer a button of ReplaceQuestion stands for.
    static Answer AnswerOf(int button, bool withReplaceAll);
    // What the items of a drop that are not passed over are to undergo.
    enum class Operations
    {
        kCopies,
        kMoves,
        kCopiesAndMoves,
    };
    static Operations OperationsOf(const Report& report);

    // The alert that names the items that were refused or failed, or none
    // (false) when every item went well, and what became of the items a
    // failed replacement had put in the Trash; its title names the
    // operations the drop chose.
    static bool ProblemAlert(const Report& report, FAlert::Request& request);

private:
    int copyOrMove(const Outcome& item, bool move);
    int replace(Outcome& item, bool move);

    Hooks m_hooks;
};
