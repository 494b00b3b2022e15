/*
 * Carries out a drop of files and folders on a folder. Run() first makes an Outcome for each
 * source with a valid name, then works through the list, asks where a name is taken, and notes in
 * the report what became of each item. MovesItem() settles copy or move both for the action
 * offered during the drag and for the work itself. Errors travel as errno values, with 0 for
 * success. Status(), OperationsOf() and ProblemAlert() read the finished report.
 */
#include "DropRoad.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "FDebug.h"
#include "FLocalizedString.h"
#include "FPlatformFileOps.h"
#include "FPlatformPath.h"
#include "FPlatformTrash.h"
#include "FPlatformWorkspace.h"
#include "FReplacementFile.h"
#include "ReviewWindowRules.h"
#include "VisibleText.h"

namespace
{
// The canonical form of `path`, or the path itself when it cannot be made.
std::string DropCanonical(const std::string& path)
{
    const std::string real = FPlatformPath::RealPath(path);
    return real.empty() ? path : real;
}

// Whether `inner` is `folder` or lies below it, by whole components of the
// canonical paths.
bool DropIsSameOrInside(const std::string& inner, const std::string& folder)
{
    // Whole components keep /a/bc from counting as inside /a/b, though its text begins the same
    // way.
    const std::vector<std::string> a = FPlatformPath::SplitComponents(DropCanonical(inner));
    const std::vector<std::string> b = FPlatformPath::SplitComponents(DropCanonical(folder));
    return a.size() >= b.size() && std::equal(b.begin(), b.end(), a.begin());
}

bool DropExists(const std::string& path)
{
    // lstat() does not follow links, so a link that leads nowhere still counts as holding its
    // name.
    struct stat st{};
    return lstat(path.c_str(), &st) == 0;
}

bool IsFolderKind(DropRoad::Kind kind)
{
    return kind == DropRoad::Kind::kFolder || kind == DropRoad::Kind::kLinkToFolder;
}
} // namespace

// lstat() looks at the item itself, and stat() is asked only for a link, to learn what it leads
// to. Devices, sockets and the like come out as kOther.
DropRoad::Kind DropRoad::KindOf(const std::string& path)
{
    struct stat st{};
    if (path.empty() || lstat(path.c_str(), &st) != 0)
        return Kind::kMissing;
    if (S_ISLNK(st.st_mode))
    {
        if (stat(path.c_str(), &st) != 0)
            return Kind::kLinkToNothing;
        if (S_ISREG(st.st_mode))
            return Kind::kLinkToFile;
        return S_ISDIR(st.st_mode) ? Kind::kLinkToFolder : Kind::kOther;
    }
    if (S_ISREG(st.st_mode))
        return Kind::kFile;
    return S_ISDIR(st.st_mode) ? Kind::kFolder : Kind::kOther;
}

int DropRoad::Report::Status() const
{
    // A stop by the user outweighs failures. Otherwise one failed or refused item gives -1, while
    // items passed over do not count against the result.
    if (stopped)
        return 0;
    for (const Outcome& item : items)
        if (item.result == Result::kFailed || item.result == Result::kRefused)
            return -1;
    return 1;
}

DropRoad::DropRoad(Hooks hooks) : m_hooks(std::move(hooks)) {}

DropRoad::Report DropRoad::Run(const std::vector<std::string>& sources, const std::string& destination)
{
    Report report;
    const std::string shownDestination = DropCanonical(destination);
    std::size_t clashes = 0;
    std::size_t toDo = 0;
    for (const std::string& source : sources)
    {
        Outcome item;
        item.source = source;
        const std::string name = FPlatformPath::LastComponent(source);
        // Such a source gets no Outcome, so the report can hold fewer items than were dropped.
        if (!FPlatformPath::IsValidName(name))
            continue;
        item.target = FPlatformPath::JoinPath(destination, name);
        item.kind = KindOf(source);
        // An item dropped on the folder it already lies in, such as /p/a.jpg on /p, is left alone.
        if (DropCanonical(FPlatformPath::ParentFolder(source)) == shownDestination ||
            (!m_hooks.foldersToo && IsFolderKind(item.kind)))
            item.result = Result::kPassedOver;
        else
        {
            ++toDo;
            // Settled once and stored, so that the question, the work and the report all speak of
            // the same operation.
            item.move = MovesItem(source, destination, m_hooks.gesture);
            if (DropExists(item.target))
                ++clashes;
        }
        report.items.push_back(std::move(item));
    }
    // With nothing to do, the started hook is not called.
    if (toDo == 0)
        return report;
    if (m_hooks.started)
        m_hooks.started(report, toDo);

    bool replaceAll = false;
    std::size_t done = 0;
    for (Outcome& item : report.items)
    {
        if (item.result == Result::kPassedOver)
            continue;
        const bool move = item.move;
        if (m_hooks.working)
            m_hooks.working(item, done + 1, toDo);
        // Looked up afresh, because an earlier item of the same drop may have just taken the name,
        // as with /a/x.jpg and /b/x.jpg dropped together.
        const bool clash = DropExists(item.target);
        int error = 0;
        if (item.kind == Kind::kMissing)
        {
            // Asked again only to learn why the item cannot be reached. Should it have turned up
            // since, it is still reported as missing.
            struct stat st{};
            error = lstat(item.source.c_str(), &st) != 0 ? errno : ENOENT;
        }
        else if (item.kind == Kind::kOther)
        {
            // A refusal has no error number, which is why the code after the branches leaves such
            // an item alone.
            item.result = Result::kRefused;
            FDebugPrintf("DropRoad: %s is no file or folder; it stays where it is\n", item.source.c_str());
        }
        else if (item.kind == Kind::kLinkToNothing && !move)
            error = ENOENT; // a copy has nothing to copy
        else if ((item.kind == Kind::kFolder || (item.kind == Kind::kLinkToFolder && !move)) &&
                 DropIsSameOrInside(destination, item.source))
            error = EINVAL; // a folder never goes into itself
        else if (clash)
        {
            // This value stands when the user has already chosen to replace everything, and no
            // question is asked.
            Answer answer = Answer::kReplaceAll;
            if (!replaceAll)
            {
                const bool more = clashes > 1;
                const std::string name = FPlatformPath::LastComponent(item.target);
                // A hook can answer in place of the alert.
                answer = m_hooks.ask ? m_hooks.ask(name, !move, more)
                                     : AnswerOf(FAlert::Run(ReplaceQuestion(name, !move, more)), more);
            }
            --clashes;
            if (answer == Answer::kStop)
            {
                // Items done before the stop stay done; nothing is taken back.
                report.stopped = true;
                break;
            }
            replaceAll = replaceAll || answer == Answer::kReplaceAll;
            error = replace(item, move);
            // Tells a replaced target from one that was newly made.
            item.replaced = error == 0;
        }
        else
            error = copyOrMove(item, move);

        if (item.result != Result::kRefused)
        {
            item.error = error;
            item.result = error == 0 ? Result::kDone : Result::kFailed;
            // Unlike move, which is the intention, moved is set only once the move has succeeded.
            item.moved = error == 0 && move;
            if (error != 0)
                FDebugPrintf("DropRoad: %s not %s into %s: %s\n", item.source.c_str(), move ? "moved" : "copied",
                             destination.c_str(), strerror(error));
        }
        ++done;
        // The hook can end the run after the current item by returning false.
        if (m_hooks.progressed && !m_hooks.progressed(done, toDo))
            break;
    }
    return report;
}

bool DropRoad::Moves(bool cameraPicture, bool sameFileSystem, const Gesture& gesture)
{
    // A camera picture is imported: it stays on the camera.
    if (cameraPicture)
        return false;
    // By default an item moves within a file system and is copied to another. Control or Alt
    // forces a copy and wins over Shift, which forces a move. The allowed actions come last: Shift
    // with a source that allows only copying still gives a copy. If the source allows neither, the
    // choice stands and ActionOf() turns it down.
    bool move = sameFileSystem;
    if (gesture.keys & (Qt::ControlModifier | Qt::AltModifier))
        move = false;
    else if (gesture.keys & Qt::ShiftModifier)
        move = true;
    // The source decides what it allows.
    if (move && !(gesture.allowed & Qt::MoveAction) && (gesture.allowed & Qt::CopyAction))
        move = false;
    else if (!move && !(gesture.allowed & Qt::CopyAction) && (gesture.allowed & Qt::MoveAction))
        move = true;
    return move;
}

bool DropRoad::MovesItem(const std::string& name, const std::string& destination, const Gesture& gesture)
{
    const bool camera = ReviewWindowRules::IsCameraPath(name);
    // The file systems matter only where no key decides.
    const bool keyDecides = (gesture.keys & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier)) != 0;
    // With a camera path or a key held, false is passed without asking the file system. It makes
    // no difference there, since Moves() then decides without it.
    return Moves(camera, !camera && !keyDecides && FPlatformFileOps::OnSameFileSystem(name, destination), gesture);
}

Qt::DropAction DropRoad::ActionOf(const std::vector<std::string>& names, const std::string& destination,
                                  const Gesture& gesture)
{
    if (names.empty())
        return Qt::IgnoreAction;
    // One item that would move is enough to offer the whole drag as a move, although Run() still
    // decides for each item.
    const bool anyMoves = std::any_of(names.begin(), names.end(), [&](const std::string& name) {
        return MovesItem(name, destination, gesture);
    });
    const Qt::DropAction action = anyMoves ? Qt::MoveAction : Qt::CopyAction;
    // An action the source does not allow is not offered in its place as the other one; the drop
    // is ignored.
    return (gesture.allowed & action) ? action : Qt::IgnoreAction;
}

// The name comes from the target, which Run() built from the destination and the source's last
// component.
int DropRoad::copyOrMove(const Outcome& item, bool move)
{
    const std::string folder = FPlatformPath::ParentFolder(item.target);
    const std::string name = FPlatformPath::LastComponent(item.target);
    return move ? FPlatformFileOps::MoveItemTo(item.source, folder, name)
                : FPlatformFileOps::CopyItemTo(item.source, folder, name);
}

// Puts the new item in the place of the old one. The old item is touched only when the new one
// lies complete in the same folder, so that a failed copy costs nothing and the last step is a
// plain rename. Returns 0 or an errno value, and notes in the item where the old one ended up if
// that last rename fails.
int DropRoad::replace(Outcome& item, bool move)
{
    const std::string folder = FPlatformPath::ParentFolder(item.target);
    const std::string name = FPlatformPath::LastComponent(item.target);
    struct stat old{};
    // Checked before anything is changed. The lstat() result is kept for the permission bits
    // further down.
    if (!FPlatformFileOps::IsDeletable(item.target) || lstat(item.target.c_str(), &old) != 0)
        return EACCES;
    // 1. The new item complete beside the old one under a hidden name: the
    //    moved item itself, or a whole copy.
    const std::string hidden = FReplacementFile::TemporaryNameBeside(name);
    const std::string hiddenPath = FPlatformPath::JoinPath(folder, hidden);
    bool renamed = false;
    int error = 0;
    if (move)
    {
        error = FPlatformFileOps::RenameNoReplace(item.source, hiddenPath);
        // Stays false after a copy to another file system. From then on it tells whether the
        // source is still in its old place.
        renamed = error == 0;
        if (error == EXDEV) // another file system: the item as it is, copied
            error = FPlatformFileOps::CopyItemTo(item.source, folder, hidden, false);
    }
    else
        error = FPlatformFileOps::CopyItemTo(item.source, folder, hidden);
    // The old item has not been touched yet, so there is nothing to put back.
    if (error != 0)
        return error;
    // A replacing file keeps the replaced file's permission bits.
    struct stat made{};
    // Both must be regular files: chmod() follows links, and a folder or link has no file's bits
    // to take over. The mask drops the file type, so a mode of 0100644 gives 0644.
    if (S_ISREG(old.st_mode) && lstat(hiddenPath.c_str(), &made) == 0 && S_ISREG(made.st_mode))
        chmod(hiddenPath.c_str(), old.st_mode & 07777);
    // Should the old item stay, the new one goes (a moved one back where it
    // came from).
    const auto dropNew = [&] {
        // After a rename the hidden item is the only one there is and has to go back. After a copy
        // the source is still in place, and the hidden copy can be removed.
        const int undone = renamed ? FPlatformFileOps::RenameNoReplace(hiddenPath, item.source)
                                   : FPlatformFileOps::RemoveTree(hiddenPath);
        if (undone != 0)
            FDebugPrintf("DropRoad: %s stays as %s: %s\n", item.source.c_str(), hiddenPath.c_str(), strerror(undone));
    };
    // 2. The old item to the Trash.
    FPlatformTrash::Trashed trashed;
    // trashed records where the old item went, which step 3 needs to bring it back.
    if ((error = FPlatformWorkspace::RecycleItem(folder, name, trashed)) != 0)
    {
        dropNew();
        return error;
    }
    // 3. The new item takes the old one's name; should it fail, the old item
    //    comes back from the Trash.
    if ((error = FPlatformFileOps::RenameNoReplace(hiddenPath, item.target)) != 0)
    {
        // Exactly one of the two flags is set here, and ProblemAlert() tells the user by them
        // where the old item is.
        const int back = FPlatformWorkspace::PutBackItem(trashed, folder, name);
        item.putBack = back == 0;
        item.leftInTrash = back != 0;
        if (back != 0)
            FDebugPrintf("DropRoad: %s stays in the Trash: %s\n", item.target.c_str(), strerror(back));
        dropNew();
        return error;
    }
    // 4. A move across file systems: the source goes once its copy is in place.
    if (move && !renamed)
        return FPlatformFileOps::RemoveTree(item.source);
    return 0;
}

// The buttons stand in the order replace all (if offered), replace, abort. AnswerOf() counts on
// this order, so the two must be changed together.
FAlert::Request DropRoad::ReplaceQuestion(const std::string& name, bool isCopy, bool withReplaceAll)
{
    FAlert::Request request;
    request.style = FAlert::kWarningStyle;
    request.message = FLocalizedString::Get(isCopy ? "kReplaceMessageTitleCopy" : "kReplaceMessageTitleMove");
    request.informative = VisibleText::FileName(name) + FLocalizedString::Get("kReplaceInformativeText");
    if (withReplaceAll)
        request.buttons.push_back(FLocalizedString::Get("kReplaceAll"));
    request.buttons.push_back(FLocalizedString::Get("kReplace"));
    request.buttons.push_back(FLocalizedString::Get("kAbort"));
    return request;
}

// withReplaceAll must be the value the question was built with: the first button means replace all
// with it and a single replace without it. Any index not listed counts as stop, so an unexpected
// answer replaces nothing.
DropRoad::Answer DropRoad::AnswerOf(int button, bool withReplaceAll)
{
    const int index = button - FAlert::kFirstButton;
    if (withReplaceAll)
        return index == 0 ? Answer::kReplaceAll : index == 1 ? Answer::kReplace : Answer::kStop;
    return index == 0 ? Answer::kReplace : Answer::kStop;
}

// Goes by the intended operation, so failed and refused items count as well. A report with nothing
// but passed-over items gives kCopies.
DropRoad::Operations DropRoad::OperationsOf(const Report& report)
{
    bool copies = false;
    bool moves = false;
    for (const Outcome& item : report.items)
        if (item.result != Result::kPassedOver)
            (item.move ? moves : copies) = true;
    return moves && copies ? Operations::kCopiesAndMoves : moves ? Operations::kMoves : Operations::kCopies;
}

// Fills the request only when it returns true; with no refused or failed item the caller's request
// stays as it was.
bool DropRoad::ProblemAlert(const Report& report, FAlert::Request& request)
{
    std::u16string refused;
    std::u16string failed;
    std::u16string putBack;
    std::u16string inTrash;
    // Builds lists such as “a.jpg”, “b.jpg”, with the comma only between names.
    const auto name = [](std::u16string& list, const std::string& path) {
        if (!list.empty())
            list += u", ";
        list += u'\u201C';
        list += VisibleText::FileName(path);
        list += u'\u201D';
    };
    // One item can enter two lists: when a replacement fails at its last step, its target is named
    // as put back or in the Trash and its source as failed.
    for (const Outcome& item : report.items)
    {
        if (item.putBack || item.leftInTrash)
            name(item.putBack ? putBack : inTrash, item.target);
        if (item.result != Result::kRefused && item.result != Result::kFailed)
            continue;
        name(item.result == Result::kRefused ? refused : failed, item.source);
    }
    // The other two lists need no test, because replace() sets their flags only where it returns
    // an error, and that item is then in failed too.
    if (refused.empty() && failed.empty())
        return false;
    request = FAlert::Request();
    request.style = FAlert::kWarningStyle;
    const Operations operations = OperationsOf(report);
    request.message = FLocalizedString::Get(operations == Operations::kCopiesAndMoves ? "kReplaceMessageTitleCopyMove"
                                            : operations == Operations::kMoves        ? "kReplaceMessageTitleMove"
                                                                                      : "kReplaceMessageTitleCopy");
    if (!failed.empty())
        request.informative = FLocalizedString::Get("kReplaceNGText") + u" " + failed;
    for (const auto& [key, list] : {std::pair<const char*, const std::u16string*>{"kReplacePutBackText", &putBack},
                                    {"kReplaceLeftInTrashText", &inTrash}})
        if (!list->empty())
            request.informative += u"\n\n" + FLocalizedString::Get(key) + u" " + *list;
    if (!refused.empty())
    {
        // The blank line is wanted only when text about failed items stands before it.
        if (!request.informative.empty())
            request.informative += u"\n\n";
        request.informative += FLocalizedString::Get("kDropRefusedText") + u" " + refused;
    }
    request.buttons = {FLocalizedString::Get("OK")};
    return true;
}
