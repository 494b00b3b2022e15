// The named settings without windows: the list keeps names unique and its
// links whole, settings.xml is read and written as the program has always
// stored it (whatever the locale), failures reach the user as alerts and
// leave the built-in entry, and the data sources show the names.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "FLocalizedString.h"
#include "NamedSettingsFile.h"
#include "SettingEntryList.h"
#include "SettingListComboBoxDataSource.h"
#include "SettingListDataSource.h"
#include "Support/NamedSettingsTestSupport.h"
#include "DecimalCommaLocale.h"

namespace named_settings_tests
{
using lvtest::NamedSettingsFileTest;

// Settings that differ from default-constructed ones in the exposure alone, so one number tells
// entries apart.
FIPSettings Exposure(double exposure)
{
    FIPSettings settings;
    settings.m_fExposure = exposure;
    return settings;
}

// Follows the forward links only. ExpectWhole checks the links back.
std::vector<std::u16string> Names(const SettingEntryList& list)
{
    std::vector<std::u16string> names;
    for (const SettingEntry* entry = list.m_pFirst; entry != nullptr; entry = entry->m_pNext)
        names.push_back(ToU16(entry->m_strName));
    return names;
}

// The links both ways, the ends and the count agree.
void ExpectWhole(const SettingEntryList& list)
{
    // Walks forward and carries the entry just left. At the end that entry must be the list's last
    // one and the steps taken must equal its count. For an empty list both ends must be null and
    // the count 0.
    int count = 0;
    const SettingEntry* previous = nullptr;
    for (const SettingEntry* entry = list.m_pFirst; entry != nullptr; entry = entry->m_pNext, ++count)
    {
        EXPECT_EQ(entry->m_pPrevious, previous);
        previous = entry;
    }
    EXPECT_EQ(list.m_pLast, previous);
    EXPECT_EQ(list.m_iCount, count);
}

// Searches on from one unit past each hit, so overlapping hits would count as well.
std::size_t Occurrences(const std::u16string& text, const std::u16string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::u16string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// The attributes go in as given, without escaping, which lets a test write names the program
// itself would not. Without data the element has no DATA children.
std::u16string SettingElement(const std::u16string& attributes, const std::u16string& data = {})
{
    return u"\t\t<SETTING " + attributes + u">\n" + data + u"\t\t</SETTING>\n";
}

std::u16string File(const std::u16string& settings)
{
    return u"<CUSTOM>\n\t<SETTINGS>\n" + settings + u"\t</SETTINGS>\n</CUSTOM>\n";
}

TEST(SettingEntryList, AddingANameTwiceReplacesItsSettingsInPlace)
{
    SettingEntryList list;
    const FIPSettings one = Exposure(1.0);
    // The refusal is reported as a null entry and the count stays 0.
    EXPECT_EQ(list.AddEntry(FUnicodeStr(), &one, FUnicodeStr("Custom9")), nullptr) << "an empty name adds nothing";
    EXPECT_EQ(list.m_iCount, 0);

    SettingEntry* a = list.AddEntry(FUnicodeStr("A"), &one, FUnicodeStr("Custom1"));
    ASSERT_NE(a, nullptr);
    // Both flags are set by adding, whatever the caller passes. The built-in entry that
    // ReadSettings makes has both off.
    EXPECT_TRUE(a->m_bUserFlag);
    EXPECT_TRUE(a->m_bStoredFlag);
    list.AddEntry(FUnicodeStr("B"), &one, FUnicodeStr());
    list.AddEntry(FUnicodeStr("a"), &one, FUnicodeStr()); // case counts
    // Turned off by hand, so that a second adding which reset the flags would be noticed.
    a->m_bStoredFlag = false;

    FIPSettings two = Exposure(-2.0);
    two.m_ColorSpace = kColorSpaceROMMRGB;
    // The same entry comes back, so pointers to it stay valid. Only its settings change: the id
    // passed here is ignored.
    EXPECT_EQ(list.AddEntry(FUnicodeStr("A"), &two, FUnicodeStr("other")), a);
    EXPECT_EQ(Names(list), (std::vector<std::u16string>{u"A", u"B", u"a"}));
    EXPECT_EQ(a->m_Settings.m_fExposure, -2.0);
    EXPECT_EQ(a->m_Settings.m_ColorSpace, kColorSpaceROMMRGB) << "the colour space is replaced too";
    EXPECT_EQ(ToU16(a->m_strID), u"Custom1") << "id and flags stay";
    EXPECT_FALSE(a->m_bStoredFlag);
    // The entry whose name differs only in case keeps its old value, so the replacement reached A
    // alone.
    EXPECT_EQ(list.FindNamedEntry(FUnicodeStr("a"))->m_Settings.m_fExposure, 1.0);
    EXPECT_EQ(list.FindNamedEntry(FUnicodeStr()), nullptr);
    EXPECT_EQ(list.FindNamedEntry(FUnicodeStr("A ")), nullptr);
    ExpectWhole(list);
}

TEST(SettingEntryList, DeletingKeepsTheLinksWhereverTheEntryStood)
{
    // Removing the first or last entry has to move an end of the list, and removing the middle one
    // has to join its two neighbours, so each position is tried on a fresh list.
    struct Case
    {
        const char* name;
        std::vector<std::u16string> left;
    };
    for (const Case& c : {Case{"first", {u"middle", u"last"}}, Case{"middle", {u"first", u"last"}},
                          Case{"last", {u"first", u"middle"}}})
    {
        SettingEntryList list;
        for (const char* name : {"first", "middle", "last"})
            list.AddEntry(FUnicodeStr(name), nullptr, FUnicodeStr());
        EXPECT_TRUE(list.DeleteEntry(FUnicodeStr(c.name))) << c.name;
        EXPECT_EQ(Names(list), c.left) << c.name;
        ExpectWhole(list);
        // A second deletion finds nothing and says so, which shows that the name went with its
        // entry.
        EXPECT_FALSE(list.DeleteEntry(FUnicodeStr(c.name))) << "gone: " << c.name;
    }

    // A sole entry is first and last at once, so deleting it must clear both ends. An empty name
    // matches nothing and leaves the entry there.
    SettingEntryList list;
    EXPECT_FALSE(list.DeleteEntry(FUnicodeStr("none")));
    list.AddEntry(FUnicodeStr("only"), nullptr, FUnicodeStr());
    EXPECT_FALSE(list.DeleteEntry(FUnicodeStr()));
    EXPECT_TRUE(list.DeleteEntry(FUnicodeStr("only")));
    EXPECT_EQ(list.m_pFirst, nullptr);
    EXPECT_EQ(list.m_pLast, nullptr);
    EXPECT_EQ(list.m_iCount, 0);

    for (const char* name : {"x", "y"})
        list.AddEntry(FUnicodeStr(name), nullptr, FUnicodeStr());
    list.DeleteAllEntries();
    // Checks the emptied list as a whole: no entries, both ends null, count 0.
    ExpectWhole(list);
    EXPECT_EQ(list.m_pFirst, nullptr);
    EXPECT_EQ(list.EntryAtIndex(0), nullptr);
}

TEST_F(NamedSettingsFileTest, ASettingReadTwiceKeepsItsFirstPlaceAndItsLastValues)
{
    // A stands on both sides of B with different exposures, so its place and its values show
    // separately which of the two elements they come from.
    WriteSettingsText(File(SettingElement(u"Name=\"A\" ", u"\t\t\t<DATA Exposure=\"0.10\" />\n") +
                           SettingElement(u"Name=\"B\" ", u"\t\t\t<DATA Exposure=\"0.20\" />\n") +
                           SettingElement(u"Name=\"A\" ", u"\t\t\t<DATA Exposure=\"0.30\" />\n")));
    SettingEntryList list;
    // The result counts the elements read, the second A included. That the list has three entries
    // too is a coincidence: the built-in one, A and B.
    EXPECT_EQ(NamedSettingsFile::ReadSettings(list), 3) << "three settings read: delete enabled";
    EXPECT_EQ(m_alerts.Count(), 0u);
    ASSERT_EQ(Names(list), (std::vector<std::u16string>{FLocalizedString::Get("EditPanelWBSettingOriginal"), u"A", u"B"}));
    // The built-in entry is made by the reader, with neutral values: exposure 0.0 and gains of
    // 1.0. These are not the defaults for values missing from a stored setting, where the exposure
    // would be 1.0.
    const SettingEntry* builtIn = list.m_pFirst;
    EXPECT_EQ(ToU16(builtIn->m_strID), u"Custom0");
    EXPECT_FALSE(builtIn->m_bUserFlag);
    EXPECT_FALSE(builtIn->m_bStoredFlag);
    EXPECT_EQ(builtIn->m_Settings.m_fExposure, 0.0);
    EXPECT_EQ(builtIn->m_Settings.m_cfColorAdjust.G, 1.0);
    EXPECT_EQ(builtIn->m_Settings.m_ColorSpace, kColorSpaceSRGB);
    EXPECT_EQ(ToU16(list.EntryAtIndex(1)->m_strID), u"Custom1");
    // The third element replaced the 0.10 of the first, while the id and the place remain those of
    // the first.
    EXPECT_DOUBLE_EQ(list.EntryAtIndex(1)->m_Settings.m_fExposure, 0.3);
    EXPECT_EQ(ToU16(list.EntryAtIndex(2)->m_strID), u"Custom2");
    EXPECT_TRUE(list.EntryAtIndex(2)->m_bStoredFlag);

    ASSERT_TRUE(NamedSettingsFile::WriteSettings(list));
    const std::u16string text = SettingsText();
    // Writing the list back removes the duplicate from the file as well.
    EXPECT_EQ(Occurrences(text, u"Name=\"A\""), 1u);
    EXPECT_EQ(Occurrences(text, u"Name=\"B\""), 1u);
    EXPECT_EQ(Occurrences(text, u"<SETTING "), 2u) << "the built-in entry is never written";
    EXPECT_LT(text.find(u"Name=\"A\""), text.find(u"Name=\"B\""));
}

// Missing and empty values are treated alike: sliders and gains become 1.0, the colour space 1,
// and the name Setting_Name.
TEST_F(NamedSettingsFileTest, WhatASettingLeavesOutTakesItsDefault)
{
    struct Case
    {
        const char* what;
        std::u16string element;
        std::u16string name;
        double exposure;
        double contrast;
        int colorSpace;
        double red;
    };
    // Sliders belong to the first child and colours to the second, by position. The cases leave
    // out one part at a time from this complete pair.
    const std::u16string values = u"\t\t\t<DATA Exposure=\"0.50\" Contrast=\"0.25\" />\n";
    const std::u16string colour = u"\t\t\t<DATA ColorSpace=\"3\" ColorAdjustR=\"0.90000\" />\n";
    const Case cases[] = {
        {"complete", SettingElement(u"Name=\"S\" ", values + colour), u"S", 0.5, 0.25, 3, 0.9},
        {"no name", SettingElement(u"Other=\"S\" ", values + colour), u"Setting_Name", 0.5, 0.25, 3, 0.9},
        {"empty name", SettingElement(u"Name=\"\" ", values + colour), u"Setting_Name", 0.5, 0.25, 3, 0.9},
        {"no exposure", SettingElement(u"Name=\"S\" ", u"\t\t\t<DATA Contrast=\"0.25\" />\n" + colour), u"S", 1.0,
         0.25, 3, 0.9},
        {"empty exposure", SettingElement(u"Name=\"S\" ", u"\t\t\t<DATA Exposure=\"\" />\n" + colour), u"S", 1.0,
         1.0, 3, 0.9},
        {"no colour space", SettingElement(u"Name=\"S\" ", values + u"\t\t\t<DATA ColorAdjustR=\"0.9\" />\n"), u"S",
         0.5, 0.25, 1, 0.9},
        {"no second child", SettingElement(u"Name=\"S\" ", values), u"S", 0.5, 0.25, 1, 1.0},
        {"no children", u"\t\t<SETTING Name=\"S\" />\n", u"S", 1.0, 1.0, 1, 1.0},
        {"any element name", u"\t\t<OTHER Name=\"S\" >\n" + values + colour + u"\t\t</OTHER>\n", u"S", 0.5, 0.25, 3,
         0.9},
    };
    for (const Case& c : cases)
    {
        WriteSettingsText(File(c.element));
        SettingEntryList list;
        // One setting is read but two entries are listed, since the built-in entry is not counted.
        EXPECT_EQ(NamedSettingsFile::ReadSettings(list), 1) << c.what;
        ASSERT_EQ(list.m_iCount, 2) << c.what;
        const FIPSettings& s = list.m_pLast->m_Settings;
        EXPECT_EQ(ToU16(list.m_pLast->m_strName), c.name) << c.what;
        EXPECT_DOUBLE_EQ(s.m_fExposure, c.exposure) << c.what;
        EXPECT_DOUBLE_EQ(s.m_fContrast, c.contrast) << c.what;
        // No case names a saturation or a blue gain, so both must show their default in each of
        // them.
        EXPECT_DOUBLE_EQ(s.m_fSaturation, 1.0) << c.what;
        EXPECT_EQ(s.m_ColorSpace, c.colorSpace) << c.what;
        EXPECT_DOUBLE_EQ(s.m_cfColorAdjust.R, c.red) << c.what;
        EXPECT_DOUBLE_EQ(s.m_cfColorAdjust.B, 1.0) << c.what;
    }
    EXPECT_EQ(m_alerts.Count(), 0u);
}

TEST_F(NamedSettingsFileTest, TheFileIsUtf16WithTabsAndFullStopsWhateverTheLocale)
{
    // Under such a locale, number formatting that follows it would write 1,75 for 1.75, and
    // parsing that follows it would stop at the full stop. The test is skipped where the system
    // has no such locale.
    DecimalCommaLocale comma;
    if (!comma.Available())
        GTEST_SKIP() << "no locale with a decimal comma";
    SettingEntryList list;
    // Reading empties the list first, so it has to come before the entries are added.
    NamedSettingsFile::ReadSettings(list); // the built-in entry, never written
    FIPSettings settings;
    settings.m_fBlackness = -0.25;
    settings.m_fContrast = 0.5;
    settings.m_fExposure = 1.75;
    settings.m_fHighlight = -1.0;
    // Sliders are written with two decimals. This value lies just above the midpoint, so it rounds
    // up to 0.13 without depending on how a tie is handled.
    settings.m_fSaturation = 0.125001;
    settings.m_fSharpness = 2.0;
    settings.m_fRetinex = 0.333;
    // Gains are written with five decimals: the green one rounds to 0.75858.
    settings.m_cfColorAdjust = FColorFloat{1.0, 0.758577575, 0.5};
    settings.m_ColorSpace = kColorSpaceAdobeRGB;
    list.AddEntry(FUnicodeStr("Studio"), &settings, FUnicodeStr());
    // An entry added without settings has sliders of 0, gains of 1 and its own colour space, all
    // of which are written out in full. A reader thus never falls back to its defaults, which
    // would make the sliders 1.0.
    list.AddEntry(FUnicodeStr("Plain"), nullptr, FUnicodeStr());
    ASSERT_TRUE(NamedSettingsFile::WriteSettings(list));
    // The whole text is compared, so the tabs, the two spaces between attributes, the one before
    // the closing and the order of the attributes are all part of the format.
    EXPECT_EQ(SettingsText(),
              u"<CUSTOM>\n"
              u"\t<SETTINGS>\n"
              u"\t\t<SETTING Name=\"Studio\" >\n"
              u"\t\t\t<DATA Blackness=\"-0.25\"  Contrast=\"0.50\"  Exposure=\"1.75\"  Highlight=\"-1.00\"  "
              u"Saturation=\"0.13\"  Sharpness=\"2.00\"  Retinex=\"0.33\" />\n"
              u"\t\t\t<DATA ColorSpace=\"3\"  ColorAdjustR=\"1.00000\"  ColorAdjustG=\"0.75858\"  "
              u"ColorAdjustB=\"0.50000\" />\n"
              u"\t\t</SETTING>\n"
              u"\t\t<SETTING Name=\"Plain\" >\n"
              u"\t\t\t<DATA Blackness=\"0.00\"  Contrast=\"0.00\"  Exposure=\"0.00\"  Highlight=\"0.00\"  "
              u"Saturation=\"0.00\"  Sharpness=\"0.00\"  Retinex=\"0.00\" />\n"
              u"\t\t\t<DATA ColorSpace=\"4\"  ColorAdjustR=\"1.00000\"  ColorAdjustG=\"1.00000\"  "
              u"ColorAdjustB=\"1.00000\" />\n"
              u"\t\t</SETTING>\n"
              u"\t</SETTINGS>\n"
              u"</CUSTOM>\n");

    // Read back under the same locale: the values as written.
    SettingEntryList back;
    EXPECT_EQ(NamedSettingsFile::ReadSettings(back), 2);
    const FIPSettings& s = back.EntryAtIndex(1)->m_Settings;
    EXPECT_DOUBLE_EQ(s.m_fExposure, 1.75);
    EXPECT_DOUBLE_EQ(s.m_fBlackness, -0.25);
    // Rounding is lost for good: 0.333 was written as 0.33 and is read as that.
    EXPECT_DOUBLE_EQ(s.m_fRetinex, 0.33);
    EXPECT_DOUBLE_EQ(s.m_cfColorAdjust.G, 0.75858);
    EXPECT_EQ(s.m_ColorSpace, kColorSpaceAdobeRGB);
    EXPECT_EQ(m_alerts.Count(), 0u);
}

TEST_F(NamedSettingsFileTest, NamesWithMarkupCharactersAndAnyScriptRoundTrip)
{
    // The second name is itself the text of an entity and must come back as those five characters,
    // not as a single ampersand. The last one lies outside the basic plane and takes two UTF-16
    // units.
    const std::vector<std::u16string> names = {u"a<b&c", u"&amp;", u"Stra\u00DFe \u65E5\u672C", u"x>y", u"\U0001F4F7"};
    SettingEntryList list;
    NamedSettingsFile::ReadSettings(list);
    for (const std::u16string& name : names)
        list.AddEntry(U(name), nullptr, FUnicodeStr());
    ASSERT_TRUE(NamedSettingsFile::WriteSettings(list));
    SettingEntryList back;
    EXPECT_EQ(NamedSettingsFile::ReadSettings(back), static_cast<int>(names.size()));
    std::vector<std::u16string> expected = {FLocalizedString::Get("EditPanelWBSettingOriginal")};
    // The names must return in the order they were added, behind the built-in entry.
    expected.insert(expected.end(), names.begin(), names.end());
    EXPECT_EQ(Names(back), expected);
}

// A name read with control characters is listed without them (a zero unit
// could not be written back, a line break would break the lists' lines),
// and the next write gives a well-formed file with every setting.
TEST_F(NamedSettingsFileTest, ControlCharactersAreDroppedFromNamesReadAndTheFileIsWrittenBack)
{
    using namespace std::string_literals;
    // The s suffix on some literals gives the string its full length. Without it, a name with a
    // zero unit would end there and the case would test something else. A name left empty by the
    // dropping gets the same default as a missing one.
    const struct
    {
        const char* what;
        std::u16string name;  // as the file holds it
        std::u16string listed;
    } cases[] = {
        {"a zero unit", u"a\0b"s, u"ab"},
        {"a line break and a tab", u"two\nlines\tand a tab", u"twolinesand a tab"},
        {"a carriage return, DEL and a C1 control", u"a\rb\u007Fc\u0085d", u"abcd"},
        {"a line separator", u"a\u2028b", u"ab"},
        {"nothing but controls", u"\x01\x02\x1F"s, u"Setting_Name"},
        {"a zero unit alone", u"\0"s, u"Setting_Name"},
        {"markup and other scripts stay", u"a<b & \u65E5", u"a<b & \u65E5"},
    };
    for (const auto& c : cases)
    {
        // The name is put in unescaped, so the markup case also shows that the reader accepts a
        // bare less-than sign and ampersand in a value. B follows to show that reading goes on
        // after the odd name.
        WriteSettingsText(File(SettingElement(u"Name=\"" + c.name + u"\" ") + SettingElement(u"Name=\"B\" ")));
        SettingEntryList list;
        ASSERT_EQ(NamedSettingsFile::ReadSettings(list), 2) << c.what;
        const std::vector<std::u16string> listed = {FLocalizedString::Get("EditPanelWBSettingOriginal"), c.listed,
                                                    u"B"};
        EXPECT_EQ(Names(list), listed) << c.what;
        // Adding an entry makes the write a real change: the file must end up with the cleaned
        // name, B and this one.
        list.AddEntry(FUnicodeStr("New"), nullptr, FUnicodeStr());
        ASSERT_TRUE(NamedSettingsFile::WriteSettings(list)) << c.what;
        const std::u16string text = SettingsText();
        EXPECT_EQ(text.find(u'\0'), std::u16string::npos) << c.what;
        SettingEntryList back;
        // The second reading lists the same names as the first, so cleaning is stable: a name once
        // cleaned does not change again.
        EXPECT_EQ(NamedSettingsFile::ReadSettings(back), 3) << c.what;
        std::vector<std::u16string> expected = listed;
        expected.push_back(u"New");
        EXPECT_EQ(Names(back), expected) << c.what;
    }
    EXPECT_EQ(m_alerts.Count(), 0u);
}

// The writer refuses a name the list was given with a zero unit (the file
// would not be well-formed): the failure is shown, the old file stays.
TEST_F(NamedSettingsFileTest, ANameWithAZeroUnitIsNotWrittenIntoTheFile)
{
    using namespace std::string_literals;
    WriteSettingsText(File(SettingElement(u"Name=\"A\" ")));
    const std::u16string before = SettingsText();
    SettingEntryList list;
    ASSERT_EQ(NamedSettingsFile::ReadSettings(list), 1);
    // Adding does not drop control characters as reading does, so the zero unit gets as far as the
    // writer.
    list.AddEntry(U(u"a\0b"s), nullptr, FUnicodeStr());
    EXPECT_FALSE(NamedSettingsFile::WriteSettings(list));
    EXPECT_EQ(m_alerts.Count(), 1u);
    EXPECT_EQ(SettingsText(), before);
}

TEST_F(NamedSettingsFileTest, DeletingTheOnlySettingLeavesAnEmptyListInTheFile)
{
    WriteSettingsText(File(SettingElement(u"Name=\"Only\" ")));
    SettingEntryList list;
    ASSERT_EQ(NamedSettingsFile::ReadSettings(list), 1);
    ASSERT_TRUE(list.DeleteEntry(FUnicodeStr("Only")));
    ASSERT_TRUE(NamedSettingsFile::WriteSettings(list));
    EXPECT_EQ(SettingsText(), u"<CUSTOM>\n\t<SETTINGS/>\n</CUSTOM>\n");
    // The same list is read into again. It must not keep anything from before, and 0 differs from
    // the -1 given when the folder cannot be had.
    EXPECT_EQ(NamedSettingsFile::ReadSettings(list), 0) << "delete disabled";
    EXPECT_EQ(Names(list), std::vector<std::u16string>{FLocalizedString::Get("EditPanelWBSettingOriginal")});
}

TEST_F(NamedSettingsFileTest, ASettingNamedLikeTheBuiltInEntryIsListedBesideItAndKept)
{
    // "<name> 2" is taken by the file already: the stored setting gets 3.
    const std::u16string original = FLocalizedString::Get("EditPanelWBSettingOriginal");
    // The taken name comes after the one that clashes with it. Choosing 3 for the first setting
    // therefore requires knowing the names further down the file.
    WriteSettingsText(File(SettingElement(u"Name=\"" + original + u"\" ", u"\t\t\t<DATA Exposure=\"0.70\" />\n") +
                           SettingElement(u"Name=\"" + original + u" 2\" ") + SettingElement(u"Name=\"B\" ")));
    SettingEntryList list;
    EXPECT_EQ(NamedSettingsFile::ReadSettings(list), 3);
    // The renamed setting keeps its place in the file, so 3 is listed before 2.
    const std::vector<std::u16string> expected = {original, original + u" 3", original + u" 2", u"B"};
    ASSERT_EQ(Names(list), expected);
    EXPECT_EQ(list.m_pFirst->m_Settings.m_fExposure, 0.0) << "the built-in entry keeps its values";
    EXPECT_FALSE(list.m_pFirst->m_bStoredFlag);
    EXPECT_DOUBLE_EQ(list.EntryAtIndex(1)->m_Settings.m_fExposure, 0.7);
    EXPECT_TRUE(list.EntryAtIndex(1)->m_bStoredFlag);

    // Written and read again, every stored setting is still there.
    ASSERT_TRUE(NamedSettingsFile::WriteSettings(list));
    // The file now holds the names with 3 and 2, neither of which clashes, so the second reading
    // renames nothing and the lists are equal.
    SettingEntryList back;
    EXPECT_EQ(NamedSettingsFile::ReadSettings(back), 3);
    EXPECT_EQ(Names(back), expected);
    EXPECT_DOUBLE_EQ(back.EntryAtIndex(1)->m_Settings.m_fExposure, 0.7);
    EXPECT_EQ(m_alerts.Count(), 0u);
}

TEST_F(NamedSettingsFileTest, ValuesThatAreNoNumbersOrOutOfRangeAreMadeUsable)
{
    struct Case
    {
        const char* what;
        const char16_t* text;
        // Sliders are limited to the range from -2 to 2: 8.0 becomes 2.0 and -7.25 becomes -2.0. A
        // value that is not finite becomes the default 1.0 instead of the nearer limit, so minus
        // infinity does not give -2.0.
        double slider;      // as Exposure
        double gain;        // as ColorAdjustG
        // Values from 0 to 13 are kept, and others such as 14 or -3 become 1. Text that is not
        // wholly an integer reads 0 and is not cut off at the point, so 8.0 gives 0 and not 8.
        int colorSpace;     // as ColorSpace
    };
    // The wheel's gains lie above 0 and up to 1: a gain above is brought
    // to 1, one of 0 or less reads 1 (no change).
    const Case cases[] = {
        // (A colour space is read as a whole number: "0.50" reads 0.)
        {"in range", u"0.50", 0.5, 0.5, 0},
        {"not a number", u"-nan", 1.0, 1.0, 0},
        {"infinite", u"1e999", 1.0, 1.0, 0},
        {"minus infinite", u"-1e999", 1.0, 1.0, 0},
        {"far above", u"1e300", 2.0, 1.0, 0},
        {"a gain just above the wheel's", u"1.00001", 1.00001, 1.0, 0},
        {"the wheel's largest gain", u"1", 1.0, 1.0, 1},
        {"a small gain", u"0.025", 0.025, 0.025, 0},
        {"eight", u"8.0", 2.0, 1.0, 0},
        {"below", u"-7.25", -2.0, 1.0, 0},
        {"zero", u"0", 0.0, 1.0, 0},
        {"the last colour space", u"13", 2.0, 1.0, 13},
        {"past the colour spaces", u"14", 2.0, 1.0, 1},
        {"a negative colour space", u"-3", -2.0, 1.0, 1},
    };
    for (const Case& c : cases)
    {
        const std::u16string text = c.text;
        // The same text goes into every attribute, so each case tests the three rules at once.
        WriteSettingsText(File(SettingElement(u"Name=\"S\" ", u"\t\t\t<DATA Exposure=\"" + text + u"\" />\n"
                                                              u"\t\t\t<DATA ColorSpace=\"" + text +
                                                              u"\" ColorAdjustR=\"" + text + u"\" ColorAdjustG=\"" +
                                                              text + u"\" ColorAdjustB=\"" + text + u"\" />\n")));
        SettingEntryList list;
        ASSERT_EQ(NamedSettingsFile::ReadSettings(list), 1) << c.what;
        const FIPSettings& s = list.m_pLast->m_Settings;
        // Compared exactly, since a limited value must be the limit itself and not merely close to
        // it.
        EXPECT_EQ(s.m_fExposure, c.slider) << c.what;
        EXPECT_EQ(s.m_cfColorAdjust.R, c.gain) << c.what;
        EXPECT_EQ(s.m_cfColorAdjust.G, c.gain) << c.what;
        EXPECT_EQ(s.m_cfColorAdjust.B, c.gain) << c.what;
        EXPECT_EQ(s.m_ColorSpace, c.colorSpace) << c.what;
    }
    EXPECT_EQ(m_alerts.Count(), 0u);
}

TEST_F(NamedSettingsFileTest, AFileThatCannotBeReadLeavesTheBuiltInEntry)
{
    struct Case
    {
        const char* what;
        std::function<void()> prepare;
        // The messages expected, in order. An empty list means the reading has to stay silent.
        std::vector<std::u16string> alerts;
    };
    const std::u16string fileError = FLocalizedString::Get("MissingSourceError457S");
    // A missing, empty or differently built file simply counts as having no settings. An alert is
    // raised when there is content that does not parse, and a byte order mark with nothing behind
    // it is such content. SETTINGS is accepted only as the first child of the root.
    const Case cases[] = {
        {"missing", [] {}, {}},
        {"settings.xml is a folder", [&] {
             // The loop has removed the program's folder, so a case that does not go through
             // WriteSettingsText makes it again.
             mkdir(ProgramFolder().c_str(), 0700);
             mkdir(SettingsPath().c_str(), 0700);
         }, {}},
        {"empty", [&] {
             mkdir(ProgramFolder().c_str(), 0700);
             // No bytes at all, unlike the next case, where the byte order mark is written.
             lvtest::WriteFile(SettingsPath(), "");
         }, {}},
        {"only the byte order mark", [&] { WriteSettingsText(u""); }, {fileError}},
        {"other root", [&] { WriteSettingsText(u"<OTHER>\n\t<SETTINGS>\n\t\t<SETTING Name=\"A\" />\n\t</SETTINGS>\n</OTHER>\n"); }, {}},
        {"settings not first", [&] { WriteSettingsText(u"<CUSTOM>\n\t<X/>\n\t<SETTINGS>\n\t\t<SETTING Name=\"A\" />\n\t</SETTINGS>\n</CUSTOM>\n"); }, {}},
        {"unparsable", [&] { WriteSettingsText(u"<CUSTOM>\n\t<SETTINGS Name=\"A >\n</CUSTOM>\n"); }, {fileError}},
    };
    for (const Case& c : cases)
    {
        // Each case starts without the folder, the file and the alerts of the one before.
        lvtest::TempFolder::Remove(ProgramFolder());
        m_alerts.Clear();
        c.prepare();
        SettingEntryList list;
        // An entry from earlier must disappear even when nothing can be read, so the list never
        // mixes old names with a failed reading.
        list.AddEntry(FUnicodeStr("left over"), nullptr, FUnicodeStr());
        // The result is 0 for all of these, even with an alert, because the folder itself can be
        // had. The value -1 is kept for the case where it cannot.
        EXPECT_EQ(NamedSettingsFile::ReadSettings(list), 0) << c.what;
        EXPECT_EQ(Names(list), std::vector<std::u16string>{FLocalizedString::Get("EditPanelWBSettingOriginal")}) << c.what;
        std::vector<std::u16string> alerts;
        for (const auto& seen : m_alerts.Alerts())
            alerts.push_back(seen.request.message);
        EXPECT_EQ(alerts, c.alerts) << c.what;
    }
}

TEST_F(NamedSettingsFileTest, AFileInTheFolderPlaceIsReportedAndNothingIsWritten)
{
    ASSERT_TRUE(lvtest::WriteFile(ProgramFolder(), "not a folder"));
    SettingEntryList list;
    list.AddEntry(FUnicodeStr("kept"), nullptr, FUnicodeStr());
    // The negative result lets a caller tell this from a file without settings. The list is
    // emptied and given its built-in entry all the same.
    EXPECT_EQ(NamedSettingsFile::ReadSettings(list), -1);
    EXPECT_EQ(Names(list), std::vector<std::u16string>{FLocalizedString::Get("EditPanelWBSettingOriginal")});
    // Two alerts in this order: the first also appears when writing, the second comes with reading
    // alone.
    ASSERT_EQ(m_alerts.Count(), 2u);
    EXPECT_EQ(m_alerts.Alerts()[0].request.message, FLocalizedString::Get("InvalidReadOnlyMessage"));
    const FAlert::Request folder = m_alerts.Alerts()[1].request;
    EXPECT_EQ(folder.message, u"Fail to get our \"Application Support\" folder");
    EXPECT_EQ(folder.informative, u"disk://Computer" + FPlatformPath::DecodeName(ProgramFolder()));
    EXPECT_EQ(folder.buttons, std::vector<std::u16string>{u"OK"});

    // Writing says nothing of its own and leaves the file in the way alone;
    // nothing lands in the data folder instead.
    m_alerts.Clear();
    // With an entry to store, the write has a reason to go ahead, and the failure is due to the
    // folder alone.
    list.AddEntry(FUnicodeStr("new"), nullptr, FUnicodeStr());
    EXPECT_FALSE(NamedSettingsFile::WriteSettings(list));
    ASSERT_EQ(m_alerts.Count(), 1u);
    EXPECT_EQ(m_alerts.Alerts()[0].request.message, FLocalizedString::Get("InvalidReadOnlyMessage"));
    EXPECT_EQ(lvtest::ReadFile(ProgramFolder()), "not a folder");
    // The folder's listing shows that no settings file was put beside the obstacle.
    EXPECT_EQ(lvtest::ListNames(Native("data")), std::vector<std::string>{"TORVA LumiVane"});
}

TEST_F(NamedSettingsFileTest, ARefusedWriteIsReportedAndLeavesTheFileWhole)
{
    WriteSettingsText(File(SettingElement(u"Name=\"Old\" ")));
    const std::string before = lvtest::ReadFile(SettingsPath());
    struct Case
    {
        const char* what;
        const char16_t* name;
        bool lock;
    };
    // Two reasons for refusal, the file's mode and a name the format cannot hold, must look the
    // same to the user and leave the same bytes behind.
    for (const Case& c : {Case{"locked file", u"New", true}, Case{"double quote", u"say \"cheese\"", false}})
    {
        m_alerts.Clear();
        SettingEntryList list;
        NamedSettingsFile::ReadSettings(list);
        list.AddEntry(U(c.name), nullptr, FUnicodeStr());
        // The mode is set in both cases: the second has to undo the first one's lock, or the write
        // would fail for that and not for the quote.
        ASSERT_EQ(chmod(SettingsPath().c_str(), c.lock ? 0444 : 0644), 0);
        EXPECT_FALSE(NamedSettingsFile::WriteSettings(list)) << c.what;
        ASSERT_EQ(m_alerts.Count(), 1u) << c.what;
        const FAlert::Request alert = m_alerts.Alerts()[0].request;
        EXPECT_EQ(alert.style, FAlert::kWarningStyle);
        EXPECT_EQ(alert.message, FLocalizedString::Get("MissingSourceError457S")) << c.what;
        EXPECT_EQ(alert.buttons, std::vector<std::u16string>{FLocalizedString::Get("OK")});
        // Compared byte for byte, so a write that began and then broke off would be noticed.
        EXPECT_EQ(lvtest::ReadFile(SettingsPath()), before) << c.what;
    }
}

TEST(SettingListDataSources, TheTableListsNamedSettingsAndTheComboBoxAllOfThem)
{
    SettingEntryList list;
    SettingListDataSource table;
    SettingListComboBoxDataSource combo;
    // Without a list both sources answer as empty ones and do not fail.
    table.setSettingList(nullptr);
    combo.setSettingList(nullptr);
    EXPECT_EQ(table.numberOfRowsInTableView(), 0);
    EXPECT_EQ(combo.numberOfItemsInComboBox(), 0);
    // Not found is the largest 32-bit int and not -1, so a caller testing for a negative index
    // would miss it.
    EXPECT_EQ(combo.comboBoxIndexOfItemWithStringValue(u"Original"), 2147483647);
    EXPECT_EQ(combo.comboBoxObjectValueForItemAtIndex(0), std::nullopt);

    list.AddEntry(FUnicodeStr("Original"), nullptr, FUnicodeStr("Custom0"));
    table.setSettingList(&list);
    combo.setSettingList(&list);
    // The two sources count differently: combo box item 0 is the built-in entry, while table row 0
    // is the list entry after it.
    EXPECT_EQ(table.numberOfRowsInTableView(), 0) << "the built-in entry is no row";
    EXPECT_EQ(combo.numberOfItemsInComboBox(), 1);
    EXPECT_EQ(combo.comboBoxObjectValueForItemAtIndex(0), u"Original");

    for (const char* name : {"Landscape", "Portrait", "Portrait soft", "Night"})
        list.AddEntry(FUnicodeStr(name), nullptr, FUnicodeStr());
    // The list is handed over again after the additions because the sources take the names at that
    // moment.
    table.setSettingList(&list);
    combo.setSettingList(&list);
    ASSERT_EQ(table.numberOfRowsInTableView(), 4);
    EXPECT_EQ(table.tableViewObjectValue(0), u"Landscape");
    EXPECT_EQ(table.tableViewObjectValue(3), u"Night");
    // A row past the end or below 0 gives an empty text, whereas the combo box answers such an
    // index with no value at all.
    EXPECT_EQ(table.tableViewObjectValue(4), u"");
    EXPECT_EQ(table.tableViewObjectValue(-1), u"");
    EXPECT_FALSE(table.tableViewAcceptDrop(0, 0));
    EXPECT_TRUE(table.tableViewNamesOfPromisedFilesDroppedAtDestination({0, 1}).empty());

    struct Case
    {
        const char16_t* typed;
        std::optional<std::u16string> completed;
        int index;
    };
    // Completion takes the first name in list order that begins with the typed text, so Por gives
    // Portrait and not Portrait soft. The index needs the whole name. Both respect case. An empty
    // text begins every name and so completes to the first, yet has no index.
    const Case cases[] = {
        {u"Por", u"Portrait", SettingListComboBoxDataSource::kNotFound},
        {u"por", std::nullopt, SettingListComboBoxDataSource::kNotFound},
        {u"Portrait s", u"Portrait soft", SettingListComboBoxDataSource::kNotFound},
        {u"Portrait", u"Portrait", 2},
        {u"Night", u"Night", 4},
        {u"Original", u"Original", 0},
        {u"night", std::nullopt, SettingListComboBoxDataSource::kNotFound},
        {u"Nights", std::nullopt, SettingListComboBoxDataSource::kNotFound},
        {u"", u"Original", SettingListComboBoxDataSource::kNotFound},
    };
    for (const Case& c : cases)
    {
        // Narrowing each unit to a char is enough for these labels, as the typed texts are plain
        // ASCII.
        const std::string label(c.typed, c.typed + std::char_traits<char16_t>::length(c.typed));
        EXPECT_EQ(combo.comboBoxCompletedString(c.typed), c.completed) << label;
        EXPECT_EQ(combo.comboBoxIndexOfItemWithStringValue(c.typed), c.index) << label;
    }
    EXPECT_EQ(combo.numberOfItemsInComboBox(), 5) << "lookups leave the names alone";
    EXPECT_EQ(combo.comboBoxObjectValueForItemAtIndex(4), u"Night");
    // Five items have the indexes 0 to 4, so 5 is the first one past the end.
    EXPECT_EQ(combo.comboBoxObjectValueForItemAtIndex(5), std::nullopt);

    // The list shrank since the names were taken: an index past its count
    // answers none.
    list.DeleteEntry(FUnicodeStr("Night"));
    // Four entries are left, so index 4 is now past the end although it answered Night a moment
    // ago. The source was not given the list again.
    EXPECT_EQ(combo.comboBoxObjectValueForItemAtIndex(4), std::nullopt);
    list.DeleteAllEntries();
    EXPECT_EQ(combo.comboBoxObjectValueForItemAtIndex(0), std::nullopt);
    // The search by name must respect the emptied list too, and not answer from the names taken
    // earlier.
    EXPECT_EQ(combo.comboBoxIndexOfItemWithStringValue(u"Original"), SettingListComboBoxDataSource::kNotFound);
}
} // namespace named_settings_tests
