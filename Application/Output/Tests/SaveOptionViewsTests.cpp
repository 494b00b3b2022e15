// The save and export option views and their owners: the group cells'
// titles with counts and sizes, the chosen group's picture size read through
// a manager, the named settings and adjust modes with the write-back box,
// the output controls, the file format's effect on the panel, and the review
// window's twin.
#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CorrectionSlider.h"
#include "FIPManagerRequest.h"
#include "FLocalizedString.h"
#include "ImageSaveOptionViewOwner.h"
#include "JPEGExportOptionViewOwner.h"
#include "NSThumbnailItem.h"
#include "ReviewImageSaveOptionViewOwner.h"
#include "SCDiskPosix.h"
#include "SettingEntryList.h"
#include "Support/ScriptedManager.h"
#include "TestFolders.h"

namespace save_option_views_tests
{
using Items = TargetGroupOptionView::ItemArray;

// Looks the key up through FLocalizedString, so the expected texts come from the string table in
// force when this is called and the tests hard-code no wording.
std::u16string L(const char* key)
{
    return FLocalizedString::Get(key);
}

// Widens one char to one char16_t without decoding, so it is right only for ASCII. The callers
// pass digits from std::to_string.
std::u16string W(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

// `count` grid items of `bytes` each, named after `stem`.
Items Sized(std::size_t count, std::uint64_t bytes, const std::string& stem = "/p/IMG_")
{
    // No file is created for these paths. The size is set on the item by hand, so the titles can
    // be tested for hundreds of megabytes without any disk use.
    Items items;
    for (std::size_t i = 0; i < count; ++i)
    {
        auto item = std::make_shared<NSThumbnailItem>();
        item->SetPath(stem + std::to_string(i) + ".K7R");
        item->SetFileSize(bytes);
        items.push_back(item);
    }
    return items;
}

// The tag is the button's id in the group. QButtonGroup::button returns null for an unknown id, so
// the tag must be one the view has registered.
std::u16string Title(QButtonGroup* group, int tag)
{
    return group->button(tag)->text().toStdU16String();
}

TEST(SaveOptionViews, GroupCellsAreTitledWithCountAndSizeAndEnabledWhenNotEmpty)
{
    struct Case
    {
        const char* locale;
        std::size_t count;
        std::uint64_t bytes;  // of each file
        std::u16string expected;  // after the group's label
    };
    // Sizes are totals of the group in units of 1048576 bytes. For example, 150 files of 10485760
    // bytes make 1572864000, shown as 1500, and 2 files of 28835840 make 57671680, shown as 55.0.
    // The decimals shrink as the number grows: 2.00, 55.0, 1500. An empty group shows a count and
    // no size, and the last case expects a decimal comma.
    const Case cases[] = {
        {"en_US.UTF-8", 0, 0, u" (0 " + L("ImageStringMulti") + u")"},
        {"en_US.UTF-8", 1, 2097152, u" (1 " + L("ImageStringSingle") + u", 2.00 " + L("MB_Unit") + u")"},
        {"en_US.UTF-8", 150, 10485760, u" (150 " + L("ImageStringMulti") + u", 1500 " + L("MB_Unit") + u")"},
        {"en_US.UTF-8", 2, 28835840, u" (2 " + L("ImageStringMulti") + u", 55.0 " + L("MB_Unit") + u")"},
        {"de_DE.UTF-8", 1, 2097152, u" (1 " + L("ImageStringSingle") + u", 2,00 " + L("MB_Unit") + u")"},
    };
    const char* labels[] = {"SaveImagesAsAllImages", "SaveImagesAsMarkedImages", "SaveImagesAsSelectedImages"};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.locale << " " << c.count);
        lvtest::ScopedEnv locale("LC_NUMERIC", c.locale);
        // LC_ALL outranks LC_NUMERIC under POSIX, so a value inherited from the shell would hide
        // the locale of the case. Both guards live for one pass of the loop, and the views are
        // made after them.
        lvtest::ScopedEnv all("LC_ALL", nullptr);
        const Items items = Sized(c.count, c.bytes);
        // Both views title their cells alike.
        std::unique_ptr<ImageSaveOptionViewOwner> save = ImageSaveOptionViewOwner::Make();
        std::unique_ptr<JPEGExportOptionViewOwner> exporting = JPEGExportOptionViewOwner::Make();
        // The list's type is spelled out because the two pointers have different derived types,
        // from which a bare braced list could not deduce one element type.
        for (TargetGroupOptionView* view :
             std::initializer_list<TargetGroupOptionView*>{save->optionView(), exporting->optionView()})
        {
            view->setAllThumbArray(items);
            view->setMarkedThumbArray(items);
            view->setSelectedThumbArray(items);
            // The tag serves both as button id and as index into labels: 0 is all images, 1 the
            // marked ones, 2 the selected ones. The two orders must stay in step.
            for (int tag = 0; tag < 3; ++tag)
            {
                EXPECT_EQ(Title(view->_targetImageRB, tag), L(labels[tag]) + c.expected) << tag;
                EXPECT_EQ(view->_targetImageRB->button(tag)->isEnabled(), c.count > 0) << tag;
            }
        }
        if (c.count == 0)
        {
            // An empty group cannot be chosen.
            save->setTargetImageGroupMatrix(2);
            // The choice lands on cell 0 even though that cell is disabled here too, since all
            // three groups are empty in this case.
            EXPECT_EQ(save->targetImageGroup(), 0);
            exporting->setTargetImageGroupMatrix(1);
            EXPECT_EQ(exporting->targetImageGroup(), 0);
        }
    }
}

TEST(SaveOptionViews, TheTargetGroupMatrixFallsBackToAllForAbsentOrDisabledCells)
{
    std::unique_ptr<ImageSaveOptionViewOwner> owner = ImageSaveOptionViewOwner::Make();
    ImageSaveOptionView& view = *owner->optionView();
    // Leaves cells 0 and 1 enabled and cell 2 disabled, which gives the cases below one disabled
    // tag to ask for.
    view.setAllThumbArray(Sized(2, 10));
    view.setMarkedThumbArray(Sized(1, 10));
    view.setSelectedThumbArray({});
    // Each pair is the tag asked for and the tag expected. Tag 2 exists but is disabled, while -3
    // and 7 name no cell.
    const std::pair<int, int> cases[] = {{1, 1}, {0, 0}, {2, 0}, {-3, 0}, {7, 0}};
    for (const auto& [tag, chosen] : cases)
    {
        // Starts each case from cell 1, so a result of 0 shows that the choice really moved to the
        // first cell and was not left there by the case before.
        owner->setTargetImageGroupMatrix(1);
        owner->setTargetImageGroupMatrix(tag);
        EXPECT_EQ(owner->targetImageGroup(), chosen) << tag;
    }
}

TEST(SaveOptionViews, TheFrenchSelectedTitleAloneIsSetSmallAndClose)
{
    lvtest::TempFolder resources;
    // The folder has to exist first, because std::ofstream creates files but no directories.
    mkdir((resources / "strings").c_str(), 0755);
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before any view looks up a string. The table is named en.strings yet counts as French,
    // so the Encode_String entry decides and not the file name.
    std::ofstream(resources / "strings/en.strings") << "Encode_String = FR\n";
    const Items items = Sized(1, 100);
    QFont plain;
    {
        lvtest::ScopedEnv folder("LUMIVANE_RESOURCES", resources.Path().c_str());
        std::unique_ptr<JPEGExportOptionViewOwner> owner = JPEGExportOptionViewOwner::Make();
        JPEGExportOptionView& view = *owner->optionView();
        // Copied before any group is set, so it is the font the cells start with and serves as the
        // baseline for cells 0 and 1.
        plain = view._targetImageRB->button(0)->font();
        view.setAllThumbArray(items);
        view.setMarkedThumbArray(items);
        view.setSelectedThumbArray(items);
        EXPECT_EQ(view._targetImageRB->button(2)->font().letterSpacing(), -0.5);
        EXPECT_EQ(view._targetImageRB->button(2)->font().letterSpacingType(), QFont::AbsoluteSpacing);
        for (int tag : {0, 1})
            EXPECT_EQ(view._targetImageRB->button(tag)->font(), plain) << tag;
    }
    // Any other language keeps the plain font.
    std::unique_ptr<JPEGExportOptionViewOwner> owner = JPEGExportOptionViewOwner::Make();
    // The resource folder override ended with the block above, so this second owner is made with
    // the usual strings.
    owner->optionView()->setSelectedThumbArray(items);
    EXPECT_EQ(owner->_targetImageRB->button(2)->font().letterSpacing(), 0.0);
}

// Answers each properties request from the scripted properties of the
// requested file's name.
class PropertiesByName : public lvtest::ScriptedManager
{
public:
    // Keyed by the end of the path. The leading slash in keys such as "/a.K7R" makes the whole
    // file name match, so "/ba.K7R" would not.
    std::map<std::u16string, std::vector<std::pair<std::u16string, std::u16string>>> props;

    // Sets the script for a properties request first and then hands the request to the base class,
    // which does the answering. Other requests, and null, go straight to the base.
    void Request(FIPManagerRequest* r) override
    {
        if (r != nullptr && r->m_eType == FIPManagerRequest::kRequestProperties)
        {
            // The length is passed along with the pointer, so the copy does not depend on a
            // terminator.
            const std::u16string url(reinterpret_cast<const char16_t*>(r->m_usURL.GetUnicodeString()),
                                     r->m_usURL.GetLength());
            // Starts empty for each request, so a file without an entry in props is scripted with
            // no properties and does not inherit those of the file asked for before.
            lvtest::RequestScript script;
            // The size test must come before compare, as url.size() - name.size() would wrap round
            // for a path shorter than the key. The loop does not stop at a match, so if several
            // keys fit, the last in map order wins.
            for (const auto& [name, pairs] : props)
                if (url.size() >= name.size() && url.compare(url.size() - name.size(), name.size(), name) == 0)
                    script.imageProps = pairs;
            Script(FIPManagerRequest::kRequestProperties, script);
        }
        lvtest::ScriptedManager::Request(r);
    }
};

TEST(SaveOptionViews, TheSourceSizeTextReadsEachFilesPropertiesThroughTheManager)
{
    RegisterStorageClassDisk();
    lvtest::TempFolder folder;
    // The views receive a plain pointer to this manager. It is declared outside the loop, so it
    // outlives the owners made for each case.
    PropertiesByName manager;
    auto raw = [](int w, int h) {
        return std::vector<std::pair<std::u16string, std::u16string>>{
            {u"COLS", W(std::to_string(w))}, {u"ROWS", W(std::to_string(h))}, {u"PROCESSABLE", u"1"}};
    };
    manager.props[u"/a.K7R"] = raw(2640, 1760);
    manager.props[u"/b.K7R"] = raw(2640, 1760);
    manager.props[u"/c.K7R"] = raw(3000, 2000);
    manager.props[u"/d.JPG"] = {{u"COLS", u"3000"}, {u"ROWS", u"2000"}, {u"PROCESSABLE", u"0"}};
    // Has the pixel size of a.K7R and differs from it only in PROCESSABLE, so a mixed result for
    // the pair cannot come from the dimensions.
    manager.props[u"/e.JPG"] = {{u"COLS", u"2640"}, {u"ROWS", u"1760"}, {u"PROCESSABLE", u"0"}};
    std::map<std::string, std::shared_ptr<NSThumbnailItem>> items;
    for (const char* name : {"a.K7R", "b.K7R", "c.K7R", "d.JPG", "e.JPG", "unreadable.K7R"})
    {
        // The unreadable item gets neither a file on disk nor an entry in the manager's props.
        if (std::string(name) != "unreadable.K7R")
            std::ofstream(folder / name) << "x";
        auto item = std::make_shared<NSThumbnailItem>();
        item->SetPath(folder / name);
        items[name] = item;
    }
    const std::u16string label = L("SaveImagesAsResolution");
    struct Case
    {
        const char* name;
        std::vector<const char*> group;
        std::u16string expected;
    };
    // Megapixels are width times height with one decimal: 2640 x 1760 is 4646400, shown as 4.6,
    // and 3000 x 2000 is 6000000, shown as 6.0. A group gets a size only if its files agree on
    // both dimensions and kind; one unreadable file is enough to make it mixed.
    const Case cases[] = {
        {"two raws of one size", {"a.K7R", "b.K7R"}, label + u"4.6 MP (2640 x 1760)"},
        {"one JPEG", {"d.JPG"}, label + u"6.0 MP (3000 x 2000)"},
        {"raws of two sizes", {"a.K7R", "c.K7R"}, label + L("SourceSize_mixed")},
        {"a raw with a JPEG of its size", {"a.K7R", "e.JPG"}, label + L("SourceSize_mixed")},
        {"an unreadable file among readable ones", {"a.K7R", "unreadable.K7R"}, label + L("SourceSize_mixed")},
        {"an empty group keeps the text", {}, u"before"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::unique_ptr<ImageSaveOptionViewOwner> owner = ImageSaveOptionViewOwner::Make();
        ImageSaveOptionView& view = *owner->optionView();
        Items group;
        for (const char* name : c.group)
            group.push_back(items[name]);
        view.setIPManager(&manager);
        // A filler for the first group. The files under test go into the marked group, which is
        // why cell 1 is the one checked below.
        view.setAllThumbArray(Sized(1, 1));
        view.setMarkedThumbArray(group);
        owner->_sourceSizeText->setText("before");
        // Nothing happens until all three groups are set.
        owner->_targetImageRB->button(1)->setChecked(true);
        // Called directly because setChecked emits no clicked signal. The selected group has not
        // been set at this point, so the text must stay.
        view.targetImageChanged(&view);
        EXPECT_EQ(owner->_sourceSizeText->text(), "before");
        // An empty array still counts as setting the group: what matters is that the setter was
        // called, not that the group holds files.
        view.setSelectedThumbArray({});
        view.targetImageChanged(&view);
        EXPECT_EQ(owner->_sourceSizeText->text().toStdU16String(), c.expected);
    }
}

TEST(SaveOptionViews, NamedSettingsAndAdjustModesDriveTheWriteBackBox)
{
    std::unique_ptr<ImageSaveOptionViewOwner> owner = ImageSaveOptionViewOwner::Make();
    SettingEntryList empty;
    // Without named settings there is nothing for mode 2 to apply, so both the list and its mode
    // button are disabled and the index is -1.
    owner->setSettingListToCustomComboBox(&empty);
    EXPECT_FALSE(owner->_customCoB->isEnabled());
    EXPECT_FALSE(owner->_adjustModeRB->button(2)->isEnabled());
    EXPECT_EQ(owner->customIndex(), -1);

    SettingEntryList list;
    FIPSettings settings;
    // Both entries share one settings object, since only their names and order matter here.
    list.AddEntry(FUnicodeStr("Portrait"), &settings, FUnicodeStr());
    list.AddEntry(FUnicodeStr("Evening"), &settings, FUnicodeStr());
    owner->setSettingListToCustomComboBox(&list);
    EXPECT_TRUE(owner->_customCoB->isEnabled());
    EXPECT_TRUE(owner->_adjustModeRB->button(2)->isEnabled());
    ASSERT_EQ(owner->_customCoB->count(), 2);
    EXPECT_EQ(owner->_customCoB->itemText(1), "Evening");
    // Filling the list selects its first entry without the user choosing one.
    EXPECT_EQ(owner->customIndex(), 0);
    EXPECT_FALSE(owner->_customCoB->isEditable());

    // Choosing a named setting, as the user does.
    owner->setK7RSettingChBEnable(false);
    // Qt emits activated only for a user's choice and not for setCurrentIndex, hence the explicit
    // emit. The write-back box was disabled just before, so finding it enabled below proves that
    // the choice did it and also switched the mode to 2.
    owner->_customCoB->setCurrentIndex(1);
    emit owner->_customCoB->activated(1);
    EXPECT_EQ(owner->customIndex(), 1);
    EXPECT_EQ(owner->adjustMode(), 2);
    EXPECT_TRUE(owner->saveK7RSettingChBEnabled());
    EXPECT_FALSE(owner->needSaveSetting()) << "not ticked yet";
    // click() does nothing on a disabled button, so this works only because the choice above
    // enabled the box.
    owner->_saveSettingChB->click();
    EXPECT_EQ(owner->saveK7RSettingChBState(), 1);
    EXPECT_TRUE(owner->needSaveSetting());

    // The stored settings: the box goes off, and nothing is written back.
    owner->_adjustModeRB->button(0)->click();
    EXPECT_EQ(owner->adjustMode(), 0);
    EXPECT_FALSE(owner->saveK7RSettingChBEnabled());
    EXPECT_FALSE(owner->needSaveSetting());
    // The box is not ticked again. The tick from before survived the stored-settings mode, so
    // enabling the box is enough to make needSaveSetting true.
    owner->_adjustModeRB->button(1)->click();
    EXPECT_TRUE(owner->needSaveSetting()) << "automatic settings may be written back";

    // Mode 2 can be chosen because the list has entries by now. The values -1 and 5 name no mode
    // and give 0, the stored settings.
    const std::pair<int, int> modes[] = {{2, 2}, {-1, 0}, {5, 0}, {1, 1}};
    for (const auto& [tag, chosen] : modes)
    {
        owner->setAdjustModeMatrix(tag);
        EXPECT_EQ(owner->adjustMode(), chosen) << tag;
    }
}

// The operations both save owners share, on each owner's own outlets.
template <typename Owner>
void CheckOutputControls(Owner& owner)
{
    struct Case
    {
        int index;
        int size;
        int space;
        int format;
    };
    // An index below 0 or beyond the items selects the first.
    const Case cases[] = {{1, 1, 1, 1}, {2, 2, 2, 2}, {4, 0, 4, 0}, {-1, 0, 0, 0}, {9, 0, 0, 0}};
    for (const Case& c : cases)
    {
        owner.setOutputSizeComboBox(c.index);
        owner.setColorSpaceComboBox(c.index);
        owner.setFileFormatComboBox(c.index);
        EXPECT_EQ(owner.outputImageSize(), c.size) << c.index;
        EXPECT_EQ(owner.colorSpace(), c.space) << c.index;
        EXPECT_EQ(owner.fileFormat(), c.format) << c.index;
    }
    EXPECT_EQ(owner._colorSpaceCoB->count(), 5);
    for (QComboBox* box : {owner._outputImageSizeCoB, owner._colorSpaceCoB, owner._fileFormatCoB})
        EXPECT_FALSE(box->isEditable());

    owner.setQualityValue(10);
    EXPECT_EQ(owner.qualityValue(), 10);
    EXPECT_EQ(owner._qualitySlider->valueText(), "10") << "whole numbers";
    EXPECT_EQ(owner._qualitySlider->maxValue(), 12.0);
    owner.setVisibleQuality(false);
    // Asks isHidden and not isVisible, because the view is never shown in this test and isVisible
    // would be false whatever the setter did.
    EXPECT_TRUE(owner._qualitySlider->isHidden());
    EXPECT_TRUE(owner._qualityTitle->isHidden());
    owner.setVisibleQuality(true);
    EXPECT_FALSE(owner._qualitySlider->isHidden());

    owner.setK7RSettingChBEnable(true);
    owner.setK7RSettingChBState(1);
    EXPECT_TRUE(owner.needSaveSetting());
    // Disabling the box keeps its tick. Writing back needs the box both enabled and ticked, so
    // state 1 alone is not enough.
    owner.setK7RSettingChBEnable(false);
    EXPECT_FALSE(owner.saveK7RSettingChBEnabled());
    EXPECT_EQ(owner.saveK7RSettingChBState(), 1);
    EXPECT_FALSE(owner.needSaveSetting());
}

TEST(SaveOptionViews, BothSaveOwnersSetAndReadTheirOwnOutputControls)
{
    // Both owners are alive together, so the check after the two runs can show that each has its
    // own format box.
    std::unique_ptr<ImageSaveOptionViewOwner> main = ImageSaveOptionViewOwner::Make();
    std::unique_ptr<ReviewImageSaveOptionViewOwner> review = ReviewImageSaveOptionViewOwner::Make();
    {
        SCOPED_TRACE("main");
        CheckOutputControls(*main);
    }
    {
        SCOPED_TRACE("review");
        CheckOutputControls(*review);
    }
    EXPECT_NE(review->_fileFormatCoB, main->_fileFormatCoB);
    // The owner's outlet and its view's are the same widget, not two kept in step.
    EXPECT_EQ(review->optionView()->_qualitySlider, review->_qualitySlider);

    // The review owner is handed its texts ready made, whereas the main view works out the source
    // size from the group's files.
    review->setSourceFileName(u"IMG_0001.K7R");
    review->setSourceSizeString(u"4.6 MP (2640 x 1760)");
    review->setAdjustSettingText(L("SaveImageAdjustAuto"));
    EXPECT_EQ(review->_sourcFileNameText->text(), "IMG_0001.K7R");
    EXPECT_EQ(review->_sourceSizeText->text(), "4.6 MP (2640 x 1760)");
    EXPECT_EQ(review->_adjustSettingText->text().toStdU16String(), L("SaveImageAdjustAuto"));
}

TEST(SaveOptionViews, TheFileFormatSetsThePanelsFileTypesAndTheQualitysVisibility)
{
    struct Case
    {
        int format;
        QString filter;
        QString suffix;
        bool qualityShown;
    };
    // JPEG comes last on purpose: by then the two TIFF formats have hidden the quality controls,
    // so they have to reappear.
    const Case cases[] = {
        {1, "*.tif *.tiff", "tif", false},
        {2, "*.tif *.tiff", "tif", false},
        {0, "*.jpg *.jpeg", "jpg", true},
    };
    // The main window's view and the review window's, each in a panel.
    std::unique_ptr<ImageSaveOptionViewOwner> main = ImageSaveOptionViewOwner::Make();
    std::unique_ptr<ReviewImageSaveOptionViewOwner> review = ReviewImageSaveOptionViewOwner::Make();
    QFileDialog mainPanel;
    // Makes Qt build the dialog from its own widgets and not the platform's.
    mainPanel.setOption(QFileDialog::DontUseNativeDialog);
    // The panel becomes the view's Qt parent and deletes it when destroyed. The panels are
    // declared after the owners, so they go first, while the owners still exist.
    main->optionView()->setParent(&mainPanel);
    QFileDialog reviewPanel;
    reviewPanel.setOption(QFileDialog::DontUseNativeDialog);
    review->optionView()->setParent(&reviewPanel);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.format);
        // The common base gives the loop one type for both owners and access to the outlets they
        // share.
        const std::pair<QFileDialog*, SaveOutputOptionOwner*> owners[] = {{&mainPanel, main.get()},
                                                                            {&reviewPanel, review.get()}};
        for (const auto& [panel, owner] : owners)
        {
            // As a user's choice does.
            owner->_fileFormatCoB->setCurrentIndex(c.format);
            // setCurrentIndex alone does not emit activated, so the signal is sent by hand to run
            // what a user's choice would.
            emit owner->_fileFormatCoB->activated(c.format);
            EXPECT_EQ(panel->nameFilters(), QStringList{c.filter});
            EXPECT_EQ(panel->defaultSuffix(), c.suffix);
            EXPECT_EQ(!owner->_qualitySlider->isHidden(), c.qualityShown);
            EXPECT_EQ(!owner->_qualityTitle->isHidden(), c.qualityShown);
        }
    }
}

TEST(SaveOptionViews, TheExportViewWakesWithItsTextsAndNoGroups)
{
    std::unique_ptr<JPEGExportOptionViewOwner> owner = JPEGExportOptionViewOwner::Make();
    JPEGExportOptionView& view = *owner->optionView();
    EXPECT_EQ(view._sourceBox->title().toStdU16String(), L("SaveImagesAsSource"));
    EXPECT_EQ(view._messageTF->text().toStdU16String(), L("JPEGExportMessage"));
    // The view starts without a manager; it has one only after setIPManager.
    EXPECT_EQ(view.ipManager(), nullptr);
    EXPECT_EQ(owner->_sourceSizeText, view._sourceSizeText);
    // Clicking a cell before the groups are set reads nothing.
    owner->_sourceSizeText->setText("kept");
    // A real click, which a disabled button would ignore. The choice does move to 1 below, so the
    // cells are enabled until a group is set, and only the reading of sizes waits for the groups.
    owner->_targetImageRB->button(1)->click();
    EXPECT_EQ(owner->_sourceSizeText->text(), "kept");
    EXPECT_EQ(owner->targetImageGroup(), 1);
}
}
