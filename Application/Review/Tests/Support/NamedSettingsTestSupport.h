// The named settings' file for tests: each test gets a data folder of its
// own (XDG_DATA_HOME), so settings.xml lies in "<data>/TORVA LumiVane/".
// Tests write the file as UTF-16 text with its byte order mark, read it back
// as text, and answer the alerts with an AlertResponder.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <string>

#include "FPlatformPath.h"
#include "FUnicodeStr.h"
#include "Support/FileTestSupport.h"
#include "UnicodeTextConversion.h"
#include "AlertResponder.h"
#include "TestFolders.h"

namespace lvtest
{
class NamedSettingsFileTest : public DiskFolderTest
{
protected:
    void SetUp() override
    {
        DiskFolderTest::SetUp();
        ASSERT_EQ(mkdir(Native("data").c_str(), 0700), 0);
        m_data = std::make_unique<ScopedEnv>("XDG_DATA_HOME", Native("data").c_str());
    }
    void TearDown() override
    {
        // A locked file or folder must not outlive the test's folder.
        chmod(ProgramFolder().c_str(), 0700);
        m_data.reset();
    }

    std::string ProgramFolder() const { return Native("data/TORVA LumiVane"); }
    std::string SettingsPath() const { return ProgramFolder() + "/settings.xml"; }

    // Writes settings.xml as UTF-16 little-endian with its mark.
    void WriteSettingsText(const std::u16string& text) const
    {
        mkdir(ProgramFolder().c_str(), 0700);
        std::string bytes = "\xFF\xFE";
        for (char16_t unit : text)
        {
            bytes += static_cast<char>(unit & 0xFF);
            bytes += static_cast<char>(unit >> 8);
        }
        ASSERT_TRUE(WriteFile(SettingsPath(), bytes));
    }
    // The file's text after its mark; "<no mark>" when it does not begin
    // with FF FE, "<missing>" when there is no file.
    std::u16string SettingsText() const
    {
        struct stat st{};
        if (stat(SettingsPath().c_str(), &st) != 0)
            return u"<missing>";
        const std::string bytes = ReadFile(SettingsPath());
        if (bytes.size() < 2 || bytes[0] != '\xFF' || bytes[1] != '\xFE')
            return u"<no mark>";
        std::u16string text;
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
            text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                          static_cast<unsigned char>(bytes[i + 1]) << 8);
        return text;
    }

    static FUnicodeStr U(const std::u16string& text) { return ToFUnicode(text); }

    AlertResponder m_alerts;

private:
    std::unique_ptr<ScopedEnv> m_data;
};
} // namespace lvtest
