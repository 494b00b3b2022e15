/*
 * Checks resource lookup and translated texts against a small folder built on disk and, in one
 * test, against the resources of the build tree. ResourcesFolder points LUMIVANE_RESOURCES at its
 * own files, and the lookups follow that variable. The language test changes locale variables in
 * nested scopes that end before the next begins, so each block starts again from LANG set to
 * de_DE.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "FBundle.h"
#include "FLocalizedString.h"
#include "TestFolders.h"

namespace
{
// A resources folder with a text, a picture and two string tables.
class ResourcesFolder
{
public:
    ResourcesFolder() : m_env("LUMIVANE_RESOURCES", m_folder.Path().c_str())
    {
        mkdir((m_folder / "png").c_str(), 0700);
        mkdir((m_folder / "strings").c_str(), 0700);
        lvtest::WriteFile(m_folder / "LicenseAgreement.txt", "terms\n");
        lvtest::WriteFile(m_folder / "png/ModeChangerBase.png", "png");
        // The table starts with a byte order mark and mixes in a comment, a blank line and a line
        // without an equals sign, which the parser has to get past.
        lvtest::WriteFile(m_folder / "strings/en.strings",
                          "\xEF\xBB\xBF# English\n"
                          "OK = OK\n"
                          "OnlyEnglish = only in English\n"
                          "Escapes = a\\nb\\tc\\\\d = e\n"
                          "\n"
                          "  Spaced   =   value with spaces  \n"
                          "no equals sign here\n");
        lvtest::WriteFile(m_folder / "strings/de.strings", "OK = Gut\nUmlaut = \xC3\xA4\xF0\x9F\x98\x80\n");
        lvtest::WriteFile(m_folder / "strings/de_AT.strings", "OK = Passt\n");
    }
    const lvtest::TempFolder& Folder() const { return m_folder; }

private:
    // Declared before m_env, because the constructor needs the folder's path to set the variable;
    // members are initialized in this order.
    lvtest::TempFolder m_folder;
    lvtest::ScopedEnv m_env;
};

TEST(FBundle, FindsResourcesAndRefusesEscapes)
{
    ResourcesFolder resources;
    EXPECT_EQ(FBundle::ResourcesFolder(), resources.Folder().Path());
    EXPECT_EQ(FBundle::ResourcePath("LicenseAgreement", "txt"), resources.Folder() / "LicenseAgreement.txt");
    EXPECT_EQ(FBundle::ResourcePath("ModeChangerBase", "png"), resources.Folder() / "png/ModeChangerBase.png");
    EXPECT_EQ(FBundle::ResourcePath("LicenseAgreement.txt", ""), resources.Folder() / "LicenseAgreement.txt");
    // Some of these exist on disk: png/ModeChangerBase.png is refused for the slash in its name,
    // and strings because it is a folder.
    const std::pair<const char*, const char*> refused[] = {
        {"x/../y", "txt"}, {"..", "txt"}, {"LicenseAgreement", "../txt"}, {"png/ModeChangerBase", "png"},
        {"Missing", "txt"}, {"", "txt"}, {"strings", ""},
    };
    for (const auto& [name, type] : refused)
        EXPECT_EQ(FBundle::ResourcePath(name, type), "") << name << "." << type;
    // The 18 characters are the 16 of the name, a zero and an x. Cut at the zero, the name would
    // wrongly match LicenseAgreement.txt.
    EXPECT_EQ(FBundle::ResourcePath(std::string_view("LicenseAgreement\0x", 18), "txt"), "");
}

TEST(FBundle, BuildTreeHoldsTheStagedResources)
{
    lvtest::ScopedEnv env("LUMIVANE_RESOURCES", nullptr);
    const std::string folder = FBundle::ResourcesFolder();
    ASSERT_NE(folder, "");
    EXPECT_TRUE(lvtest::Exists(folder + "/strings/en.strings"));
    EXPECT_EQ(FBundle::Version(), LV_PROJECT_VERSION);
    const std::string info = FBundle::GetInfoString();
    EXPECT_EQ(info.substr(0, info.find(',')), std::string("LumiVane ") + LV_PROJECT_VERSION);
    EXPECT_NE(info.find(", Copyright "), std::string::npos);
}

TEST(FLocalizedString, LanguageTablesFallBackToEnglishThenTheKey)
{
    ResourcesFolder resources;
    // Both variables outrank LANG, so a value from the machine running the test would hide the one
    // set below.
    lvtest::ScopedEnv all("LC_ALL", nullptr);
    lvtest::ScopedEnv messages("LC_MESSAGES", nullptr);
    lvtest::ScopedEnv lang("LANG", "de_DE.UTF-8");
    EXPECT_EQ(FLocalizedString::Language(), "de");
    EXPECT_EQ(FLocalizedString::Get("OK"), u"Gut");
    EXPECT_EQ(FLocalizedString::Get("OnlyEnglish"), u"only in English");
    EXPECT_EQ(FLocalizedString::Get("Nowhere"), u"Nowhere");
    EXPECT_EQ(FLocalizedString::Get("Umlaut"), u"\u00E4\U0001F600");
    EXPECT_EQ(FLocalizedString::GetUTF8("Umlaut"), "\xC3\xA4\xF0\x9F\x98\x80");
    {
        lvtest::ScopedEnv region("LANG", "de_AT.UTF-8");
        EXPECT_EQ(FLocalizedString::Get("OK"), u"Passt");
        // The de_AT table has no Umlaut, so the text comes from de.
        EXPECT_EQ(FLocalizedString::Get("Umlaut"), u"\u00E4\U0001F600");
    }
    {
        // LC_MESSAGES comes before LANG, LC_ALL before both.
        lvtest::ScopedEnv m("LC_MESSAGES", "en_GB.UTF-8");
        EXPECT_EQ(FLocalizedString::Get("OK"), u"OK");
        lvtest::ScopedEnv a("LC_ALL", "de_DE");
        EXPECT_EQ(FLocalizedString::Get("OK"), u"Gut");
    }
    {
        lvtest::ScopedEnv c("LANG", "C");
        EXPECT_EQ(FLocalizedString::Language(), "en");
        // Only the first equals sign splits the line, and the doubled backslash gives one
        // backslash followed by a plain d.
        EXPECT_EQ(FLocalizedString::Get("Escapes"), u"a\nb\tc\\d = e");
        EXPECT_EQ(FLocalizedString::Get("Spaced"), u"value with spaces");
        EXPECT_EQ(FLocalizedString::Get("no equals sign here"), u"no equals sign here");
    }
    {
        // A language that names no safe file name reads English.
        lvtest::ScopedEnv odd("LANG", "../../x");
        EXPECT_EQ(FLocalizedString::Get("OK"), u"OK");
    }
}
} // namespace
