/*
 * Exercises renaming a photo file, from completing the typed name to moving the file. The plain
 * name rules run from tables that need no disk. The fixture gives each renamer a real folder and a
 * shared recorder, so a test can check the returned path or message key, the files left behind and
 * the moves tried. The last two tests swap the disk for a model folder held as a map, because
 * ignoring case and being read-only are properties a test folder may not have.
 */
#include <sys/stat.h>
#include <unistd.h>

#include "FPlatformPath.h"
#include "FReplacementFile.h"
#include "FileRenamer.h"
#include "Support/RenameTestSupport.h"

namespace
{
using renametest::U;
using Panel = FileRenamer::Panel;

// rename() has one return value for both outcomes: the new path, or one of these keys when nothing
// was renamed.
const std::u16string kInvalid = U(FileRenamer::kInvalidNameKey);
const std::u16string kFailed = U(FileRenamer::kMoveFailedKey);

TEST(FileRenamer, CompletesTheTypedNameWithTheFilesExtension)
{
    struct Case
    {
        const char* current;
        const char* typed;
        Panel panel;
        const char* completed;
    };
    // Batch takes a typed extension as such when it equals the current one apart from case, while
    // single also takes the other spelling of the same kind. So "b.tif" typed for "a.tiff" stays
    // "b.tif" in single but becomes "b.tif.tiff" in batch. A typed extension keeps its case. An
    // added one comes out in lower case, except that an all-capitals K7R stays as it is while the
    // mixed "k7R" becomes "k7r".
    const Case cases[] = {
        {"IMG_1.JPG", "Trip5.JPG", Panel::kBatch, "Trip5.JPG"},
        {"IMG_1.JPG", "Trip5", Panel::kBatch, "Trip5.jpg"},
        {"x.K7R", "y", Panel::kBatch, "y.K7R"},
        {"x.k7R", "y", Panel::kBatch, "y.k7r"},
        {"x.k7r", "y.K7R", Panel::kBatch, "y.K7R"},
        {"x.TIF", "y", Panel::kBatch, "y.tif"},
        {"x.TIFF", "y", Panel::kBatch, "y.tiff"},
        {"x.JPEG", "y", Panel::kSingle, "y.jpeg"},
        {"IMG_1.jpg", "holiday", Panel::kSingle, "holiday.jpg"},
        {"IMG_1.jpg", "holiday.jpeg", Panel::kSingle, "holiday.jpeg"},
        {"IMG_1.jpg", "holiday.JPG", Panel::kSingle, "holiday.JPG"},
        {"IMG_1.jpeg", "holiday.JPG", Panel::kSingle, "holiday.JPG"},
        {"a.tiff", "b.tif", Panel::kSingle, "b.tif"},
        {"a.tif", "b.TIFF", Panel::kSingle, "b.TIFF"},
        {"a.tiff", "b.tif", Panel::kBatch, "b.tif.tiff"},
        {"IMG_1.jpg", "holiday.jpeg", Panel::kBatch, "holiday.jpeg.jpg"},
        // Without the dot "jpeg" is part of the name, not an extension.
        {"IMG_1.jpg", "tripjpeg", Panel::kSingle, "tripjpeg.jpg"},
        // The other kind's extension is no spelling of this one.
        {"IMG_1.jpg", "b.tif", Panel::kSingle, "b.tif.jpg"},
        // A file of no known kind has no extension: the name is taken as typed.
        {"x.png", "y", Panel::kBatch, "y"},
        {"x.png", "y", Panel::kSingle, "y"},
        {"README", "y", Panel::kSingle, "y"},
    };
    for (const Case& c : cases)
    {
        // A failed EXPECT_EQ does not stop the loop, so the trace is what tells which row failed.
        SCOPED_TRACE(std::string(c.current) + " <- " + c.typed);
        EXPECT_EQ(FileRenamer::CompletedName(U(c.typed), U(c.current), c.panel), U(c.completed));
    }
}

TEST(FileRenamer, NamesAndExtensionsOfPaths)
{
    struct Case
    {
        const char* path;
        const char* last;
        const char* extension;
    };
    // The last dot splits off the extension, so "a.b.tif" gives "tif", and its case is kept. A
    // leading dot belongs to the name, and a closing slash is dropped before the last component is
    // taken.
    const Case cases[] = {
        {"/photos/IMG_1.JPG", "IMG_1.JPG", "JPG"},
        {"/photos/a.b.tif", "a.b.tif", "tif"},
        {"/photos/.hidden", ".hidden", ""},
        {"/photos/README", "README", ""},
        {"/photos/trip/", "trip", ""},
        {"IMG_2.k7r", "IMG_2.k7r", "k7r"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(FPlatformPath::LastComponent(U(c.path)), U(c.last));
        EXPECT_EQ(FPlatformPath::Extension(U(c.path)), U(c.extension));
    }
}

// Renames on a real folder; every move is recorded.
class FileRenamerOnDisk : public ::testing::Test
{
protected:
    // Each call builds a new renamer but hands it the same recorder, so moves add up over the
    // calls of one test until they are cleared.
    std::u16string Rename(const std::string& typed, const std::string& file, Panel panel = Panel::kBatch)
    {
        FileRenamer renamer(panel, operations);
        return renamer.rename(U(typed), folder.UPath(file));
    }

    renametest::PhotoFolder folder{"a.jpg", "b.jpg"};
    std::shared_ptr<renametest::RecordingOperations> operations = std::make_shared<renametest::RecordingOperations>();
};

TEST_F(FileRenamerOnDisk, RenamesToTheCompletedNameKeepingTheContents)
{
    EXPECT_EQ(Rename("Trip5", "a.jpg"), folder.UPath("Trip5.jpg"));
    // The listing is in byte order, which puts the capital T before the small b.
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"Trip5.jpg", "b.jpg"}));
    EXPECT_EQ(folder.Contents("Trip5.jpg"), "photo a.jpg");
}

TEST_F(FileRenamerOnDisk, RefusedNamesLeaveTheFolderAlone)
{
    struct Case
    {
        std::string typed;
        std::u16string result;
    };
    // An empty name or one with a leading dot gives the invalid-name key; the other rows give the
    // move-failed key. The last row needs its explicit length of 3, as a plain literal would end
    // at the zero byte and turn into the acceptable name "c".
    const Case cases[] = {
        {"", kInvalid},
        {".hidden", kInvalid},
        {".", kInvalid},
        {"b", kFailed},     // another file's name: never replaced
        {"x/y", kFailed},   // a folder "x" exists, but a name is one component
        {std::string("c\0d", 3), kFailed},
    };
    // With "x" in place, "x/y" could really be moved into it, so the empty listing of "x" below
    // proves the refusal.
    mkdir(folder.Path("x").c_str(), 0755);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.typed);
        // The recorder outlives each Rename() call, so without this the count for "b" would leak
        // into the rows after it.
        operations->moves.clear();
        EXPECT_EQ(Rename(c.typed, "a.jpg"), c.result);
        EXPECT_EQ(folder.Names(), (std::vector<std::string>{"a.jpg", "b.jpg", "x"}));
        EXPECT_EQ(folder.Contents("a.jpg"), "photo a.jpg");
        EXPECT_EQ(folder.Contents("b.jpg"), "photo b.jpg");
        EXPECT_TRUE(lvtest::ListNames(folder.Path("x")).empty());
        // Only the other file's name gets as far as a try to move.
        EXPECT_EQ(operations->moves.size(), c.typed == "b" ? 1u : 0u);
    }
}

TEST_F(FileRenamerOnDisk, TheSameNameChangesNothing)
{
    // "a" is completed to "a.jpg", which is the current name, so the path comes back as a success
    // with no move.
    EXPECT_EQ(Rename("a", "a.jpg"), folder.UPath("a.jpg"));
    EXPECT_EQ(Rename("a.jpg", "a.jpg", Panel::kSingle), folder.UPath("a.jpg"));
    EXPECT_TRUE(operations->moves.empty());
}

TEST_F(FileRenamerOnDisk, ACaseChangeOnACaseSensitiveFolderMovesAtOnce)
{
    EXPECT_EQ(Rename("A.jpg", "a.jpg", Panel::kSingle), folder.UPath("A.jpg"));
    // No file answers to "A.jpg" here, so one direct move is enough. The model folder further down
    // needs two for the same change.
    ASSERT_EQ(operations->moves.size(), 1u);
    EXPECT_EQ(operations->moves[0].second, folder.Path("A.jpg"));
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"A.jpg", "b.jpg"}));
}

TEST_F(FileRenamerOnDisk, AFileThatIsGoneFailsWithoutAMove)
{
    // The missing file is noticed before a move is tried, which the empty record shows.
    EXPECT_EQ(Rename("c", "gone.jpg"), kFailed);
    EXPECT_TRUE(operations->moves.empty());
}

TEST_F(FileRenamerOnDisk, TwoNamesOfOneFileGoBackWhenTheMoveFails)
{
    // "b.jpg" is a second name of "a.jpg": the rename moves it aside, finds
    // the new name taken and moves it back.
    ASSERT_EQ(unlink(folder.Path("b.jpg").c_str()), 0);
    // A hard link makes both names lead to one file, just as two spellings do on a folder that
    // ignores case. The renamer therefore takes the detour through a temporary name, but here the
    // target is a real second entry and stays taken.
    ASSERT_EQ(link(folder.Path("a.jpg").c_str(), folder.Path("b.jpg").c_str()), 0);
    EXPECT_EQ(Rename("b", "a.jpg"), kFailed);
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"a.jpg", "b.jpg"}));
    // The three moves are a.jpg to aside, aside to b.jpg, which fails, and aside back to a.jpg.
    // The failed try is recorded too.
    ASSERT_EQ(operations->moves.size(), 3u);
    const std::string aside = operations->moves[0].second;
    // The temporary name has to be in the file's own folder, so that each step is a rename within
    // one folder.
    EXPECT_EQ(FPlatformPath::ParentFolder(aside), FPlatformPath::ParentFolder(folder.Path("a.jpg")));
    EXPECT_TRUE(FReplacementFile::IsTemporaryNameOf(FPlatformPath::LastComponent(aside), "a.jpg")) << aside;
    EXPECT_EQ(operations->moves[2], std::make_pair(aside, folder.Path("a.jpg")));
}

TEST(FileRenamer, ACaseChangeOnAFolderThatIgnoresCaseGoesThroughATemporaryName)
{
    auto model = std::make_shared<renametest::ModelFolder>(true, false);
    // The neighbour "a.jpg0" is what a simple counting scheme would pick as a temporary name. It
    // has to keep its contents.
    model->files = {{"/p/a.jpg", "photo a"}, {"/p/a.jpg0", "someone else's"}};
    FileRenamer renamer(Panel::kSingle, model);
    EXPECT_EQ(renamer.rename(u"A.jpg", u"/p/a.jpg"), u"/p/A.jpg");
    // Comparing the whole map also catches a temporary entry left behind.
    const std::map<std::string, std::string> expected{{"/p/A.jpg", "photo a"}, {"/p/a.jpg0", "someone else's"}};
    EXPECT_EQ(model->files, expected);
    // Aside under a hidden name nobody could have guessed, then to the new name.
    ASSERT_EQ(model->moves.size(), 2u);
    // The temporary name differs from run to run, so it is read from the first move and then
    // expected as the source of the second.
    const std::string aside = model->moves[0].second;
    EXPECT_EQ(model->moves[0].first, "/p/a.jpg");
    EXPECT_EQ(FPlatformPath::ParentFolder(aside), "/p");
    EXPECT_TRUE(FReplacementFile::IsTemporaryNameOf(FPlatformPath::LastComponent(aside), "a.jpg")) << aside;
    EXPECT_EQ(model->moves[1], std::make_pair(aside, std::string("/p/A.jpg")));
}

TEST(FileRenamer, AReadOnlyFolderEndsTheSearchForATemporaryName)
{
    auto model = std::make_shared<renametest::ModelFolder>(true, true);
    model->files = {{"/p/a.jpg", "photo a"}};
    FileRenamer renamer(Panel::kBatch, model);
    // The name differs in case only, so the first move is the one to a temporary name. The folder
    // refuses it, and a different name would not help, so the search ends after one try.
    EXPECT_EQ(renamer.rename(u"A.jpg", u"/p/a.jpg"), kFailed);
    EXPECT_EQ(model->files.count("/p/a.jpg"), 1u);
    EXPECT_EQ(model->moves.size(), 1u) << "only a taken name is worth another try";
}
}
