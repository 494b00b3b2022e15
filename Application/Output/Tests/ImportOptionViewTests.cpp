// The import panel's option view: the group cells' titles from the camera
// list's statistics, the picture size of the chosen group, and the owner that
// answers the options.
#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QPointer>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FImageFileList.h"
#include "FImageFileListEntry.h"
#include "FLocalizedString.h"
#include "ImportOptionViewOwner.h"
#include "TestFolders.h"

namespace
{
// Expected texts are looked up under the same keys at run time, so the tests hold in whatever
// language the strings come from.
std::u16string L(const char* key)
{
    return FLocalizedString::Get(key);
}

// An entry made in memory, appended to the list.
FImageFileListEntry* Add(FImageFileList& list, const char* name, int cols, int rows, bool marked = false,
                         bool selected = false)
{
    auto* entry = new FImageFileListEntry;
    entry->SetImageURL(FUnicodeStr((std::string("camera://cam/cf/images/") + name).c_str()));
    entry->m_iCols = cols;
    entry->m_iRows = rows;
    entry->m_bMarked = marked;
    entry->m_bSelected = selected;
    // The old tail is needed twice, as the new entry's back link and as the place for the forward
    // link, so m_pLast moves last. In an empty list m_pLast is null and m_pFirst takes the entry
    // instead. The list's counts and byte totals are not touched here.
    entry->m_pPrev = list.m_pLast;
    (list.m_pLast != nullptr ? list.m_pLast->m_pNext : list.m_pFirst) = entry;
    list.m_pLast = entry;
    return entry;
}

// The tag is the button's id in the group, and QButtonGroup gives null for an id it does not hold,
// so pass 0, 1 or 2.
std::u16string Title(const ImportOptionViewOwner& owner, int tag)
{
    return owner._targetImageRB->button(tag)->text().toStdU16String();
}

std::u16string SizeText(const ImportOptionViewOwner& owner)
{
    return owner._sourceSizeText->text().toStdU16String();
}

// A megabyte here is 1048576 bytes, and the decimals shrink as the number grows: 1310720 bytes
// give 1.25, 12939428 (12.34) give 12.3, and 129394278 (123.4) give 123. A count of zero takes the
// plural word and drops the size altogether.
TEST(ImportOptionView, GroupTitlesGiveCountWordAndSizeWithTheLocalesSeparator)
{
    struct Case
    {
        const char* locale;
        int32_t count;
        int64_t bytes;
        std::u16string expected;  // after the group's name
    };
    const Case cases[] = {
        {"C", 0, 0, u" (0 " + L("ImageStringMulti") + u")"},
        {"C", 1, 1310720, u" (1 " + L("ImageStringSingle") + u", 1.25 " + L("MB_Unit") + u")"},
        {"C", 2, 12939428, u" (2 " + L("ImageStringMulti") + u", 12.3 " + L("MB_Unit") + u")"},
        {"C", 40, 129394278, u" (40 " + L("ImageStringMulti") + u", 123 " + L("MB_Unit") + u")"},
        // Beyond 2 GiB the sizes are 64-bit.
        {"C", 300, int64_t(5000) << 20, u" (300 " + L("ImageStringMulti") + u", 5000 " + L("MB_Unit") + u")"},
        {"de_DE.UTF-8", 1, 1310720, u" (1 " + L("ImageStringSingle") + u", 1,25 " + L("MB_Unit") + u")"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.locale << " " << c.count << " " << c.bytes);
        // The locale has to be in force before GroupTitle runs, because the decimal separator is
        // chosen while the title is formed: 1.25 under C, 1,25 under de_DE.
        lvtest::ScopedEnv locale("LC_ALL", c.locale);
        EXPECT_EQ(ImportOptionView::GroupTitle(1, c.count, c.bytes), L("SaveImagesAsMarkedImages") + c.expected);
    }
}

TEST(ImportOptionView, SetCameraImageListTitlesEveryCellAndLeavesThemEnabled)
{
    // The list has statistics but no entries, so the titles can come from these totals alone and
    // not from a walk over the pictures.
    FImageFileList list;
    list.m_iNumFiles = 2;
    list.m_llTotalBytes = 2621440;
    list.m_iNumMarked = 1;
    list.m_llMarkedBytes = 1310720;
    list.m_iNumSelected = 0;
    list.m_llSelectedBytes = 0;
    std::unique_ptr<ImportOptionViewOwner> owner = ImportOptionViewOwner::Make();
    owner->optionView()->setCameraImageList(&list);
    EXPECT_EQ(owner->optionView()->cameraImageList(), &list);
    EXPECT_EQ(Title(*owner, 0), ImportOptionView::GroupTitle(0, 2, 2621440));
    EXPECT_EQ(Title(*owner, 1), L("SaveImagesAsMarkedImages") + u" (1 " + L("ImageStringSingle") + u", 1.25 " +
                                    L("MB_Unit") + u")");
    // An empty group shows its zero count without a size, and the loop below expects its button to
    // stay enabled like the others.
    EXPECT_EQ(Title(*owner, 2), L("SaveImagesAsSelectedImages") + u" (0 " + L("ImageStringMulti") + u")");
    for (int tag = 0; tag < 3; ++tag)
        EXPECT_TRUE(owner->_targetImageRB->button(tag)->isEnabled()) << tag;
}

// The raw pictures decide the text: one shared size is spelled out, differing sizes give the mixed
// wording. 2640 x 1760 is 4646400 pixels, shown as 4.6 MP. A and B are marked and agree; A and C
// are selected and differ. D is the one entry whose raw flag is cleared, so it has no say.
TEST(ImportOptionView, SizeTextFollowsTheChosenGroupsRawPictures)
{
    FImageFileList list;
    Add(list, "A.K7R", 2640, 1760, /*marked*/ true, /*selected*/ true);
    Add(list, "B.K7R", 2640, 1760, true, false);
    Add(list, "C.K7R", 3000, 2000, false, true);
    Add(list, "D.JPG", 640, 480, false, false)->m_bRawFile = false;
    std::unique_ptr<ImportOptionViewOwner> owner = ImportOptionViewOwner::Make();
    ImportOptionView& view = *owner->optionView();
    const std::u16string label = L("SaveImagesAsResolution");
    const std::u16string same = label + u"4.6 MP (2640 x 1760)";
    const std::u16string mixed = label + L("SourceSize_mixed");

    // Setting the list runs the action for the group chosen (all: mixed).
    view.setCameraImageList(&list);
    EXPECT_EQ(SizeText(*owner), mixed);
    // Choosing a group refreshes the text at once; no second call to setCameraImageList is needed.
    view.setImportKindTag(1);
    EXPECT_EQ(SizeText(*owner), same) << "the marked raws share one size";
    view.setImportKindTag(2);
    EXPECT_EQ(SizeText(*owner), mixed);

    // A group without a raw picture leaves the text as it was: only the
    // JPEG is marked now.
    for (FImageFileListEntry* e = list.m_pFirst; e != nullptr; e = e->m_pNext)
        e->m_bMarked = !e->m_bRawFile;
    // The text on show is the mixed wording left by group 2. Group 1 now holds just D, so there is
    // no raw size to show and that wording has to survive.
    view.setImportKindTag(1);
    EXPECT_EQ(SizeText(*owner), mixed);

    // The locale's separator; below one megapixel two decimals.
    lvtest::ScopedEnv locale("LC_ALL", "de_DE.UTF-8");
    // With A deselected, C is the sole selected raw picture; it is third in the list, hence the
    // two m_pNext steps. Its new size of 1001 x 333 is 333333 pixels, or 0.33 megapixels.
    list.m_pFirst->m_bSelected = false;
    list.m_pFirst->m_pNext->m_pNext->m_iCols = 1001;
    list.m_pFirst->m_pNext->m_pNext->m_iRows = 333;
    view.setImportKindTag(2);
    EXPECT_EQ(SizeText(*owner), label + u"0,33 MP (1001 x 333)");

    // Without a list nothing changes.
    view.setCameraImageList(nullptr);
    // With the list still set, group 0 would mix 2640 x 1760 with 1001 x 333 and change the text.
    // That it stays shows the null list is respected.
    view.setImportKindTag(0);
    EXPECT_EQ(SizeText(*owner), label + u"0,33 MP (1001 x 333)");
}

TEST(ImportOptionViewOwner, AnswersTheControlsAndOwnsTheViewUntilItIsPlaced)
{
    std::unique_ptr<ImportOptionViewOwner> owner = ImportOptionViewOwner::Make();
    ASSERT_NE(owner->optionView(), nullptr);
    EXPECT_EQ(owner->optionView()->objectName(), "ImportOptionView");
    EXPECT_EQ(owner->_optionView, owner->optionView());
    EXPECT_EQ(owner->importKindTag(), 0);
    EXPECT_FALSE(owner->needDelete());
    // The owner starts at tag 0, so clicking 2 first makes each of the three clicks a real change
    // of button.
    for (int tag : {2, 1, 0})
    {
        owner->_targetImageRB->button(tag)->click();
        EXPECT_EQ(owner->importKindTag(), tag);
    }
    owner->_deleteAllChB->click();
    EXPECT_TRUE(owner->needDelete());
    // Clearing the option through the view has to reach both the check box and the owner's answer,
    // so the two cannot drift apart.
    owner->optionView()->setNeedDelete(false);
    EXPECT_FALSE(owner->_deleteAllChB->isChecked());
    EXPECT_FALSE(owner->needDelete());

    // An unplaced view goes with its owner; a placed one stays with its place.
    QPointer<ImportOptionView> unplaced = owner->optionView();
    owner.reset();
    EXPECT_TRUE(unplaced.isNull());
    QWidget panel;
    owner = ImportOptionViewOwner::Make();
    QPointer<ImportOptionView> placed = owner->optionView();
    // Giving the view a parent hands it to the panel, which deletes it as its child at the end of
    // the test. The owner must therefore leave it alone when it goes.
    placed->setParent(&panel);
    owner.reset();
    EXPECT_FALSE(placed.isNull());
}

TEST(ImportOptionViewOwner, MakeUsesTheInstalledFactoryAndLoadsItsNib)
{
    struct CountingOwner : ImportOptionViewOwner
    {
        void loadNib() override
        {
            ++loads;
            // The count comes on top of the real load; without this call there would be no view to
            // check below.
            ImportOptionViewOwner::loadNib();
        }
        int loads = 0;
    };
    // The factory is shared by later calls to Make, so the previous one is kept for putting back.
    // It is empty here, which stands for the real owner.
    ImportOptionViewOwner::Factory previous =
        ImportOptionViewOwner::SetFactory([] { return std::make_unique<CountingOwner>(); });
    EXPECT_FALSE(previous) << "the real owner by default";
    std::unique_ptr<ImportOptionViewOwner> owner = ImportOptionViewOwner::Make();
    auto* counting = dynamic_cast<CountingOwner*>(owner.get());
    ASSERT_NE(counting, nullptr);
    // The test has not called loadNib itself yet, so the one load was made by Make through the
    // virtual method.
    EXPECT_EQ(counting->loads, 1);
    EXPECT_NE(owner->optionView(), nullptr);
    // A second load keeps the one view.
    ImportOptionView* view = owner->optionView();
    owner->loadNib();
    EXPECT_EQ(owner->optionView(), view);
    // Moving the empty factory back in brings the default owner back. The returned value is the
    // counting factory just taken out, hence true.
    EXPECT_TRUE(ImportOptionViewOwner::SetFactory(std::move(previous)));
    std::unique_ptr<ImportOptionViewOwner> real = ImportOptionViewOwner::Make();
    EXPECT_EQ(dynamic_cast<CountingOwner*>(real.get()), nullptr);
    EXPECT_NE(real->optionView(), nullptr);
}
} // namespace
