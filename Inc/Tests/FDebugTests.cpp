/*
 * Checks the path of debug text from formatting through the sink to stderr, and the reports of
 * failed assertions. The tests that run in this process install a sink of their own and put the
 * former one back at the end, because the sink is shared by the whole process. The stderr cases
 * need child processes, and the last test prints from several threads while the sink is being
 * replaced.
 */
#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "FDebug.h"
#include "FException.h"

namespace
{
// Collects the debug texts for the lifetime of the object.
class CapturedDebugOutput
{
public:
    CapturedDebugOutput()
    {
        // The sink holds this object's address, so it must not stay installed longer than the
        // object lives; the destructor puts the former sink back before the members are destroyed.
        m_previous = SetDebugPrintSink([this](const char* text) { m_texts.push_back(text); });
    }
    ~CapturedDebugOutput() { SetDebugPrintSink(m_previous); }

    const std::vector<std::string>& Texts() const { return m_texts; }

private:
    std::vector<std::string> m_texts;
    FDebugPrintSink m_previous;
};
} // namespace

TEST(FDebugTest, PrintFormatsIntoTheSink)
{
    CapturedDebugOutput out;
    // "Rename failed with -43" and its line break make 23 characters.
    EXPECT_EQ(FDebugPrintf("%s failed with %d\n", "Rename", -43), 23);
    LogFile("plain %d text");
    ASSERT_EQ(out.Texts().size(), 2u);
    EXPECT_EQ(out.Texts()[0], "Rename failed with -43\n");
    EXPECT_EQ(out.Texts()[1], "plain %d text");
}

TEST(FDebugTest, LongTextIsCut)
{
    CapturedDebugOutput out;
    std::string longText(5000, 'z');
    // FDebugPrintf formats into 2048 bytes, so 2047 characters and the terminator fit, and the
    // answer is the cut length, not 5000.
    EXPECT_EQ(FDebugPrintf("%s", longText.c_str()), 2047);
    ASSERT_EQ(out.Texts().size(), 1u);
    EXPECT_EQ(out.Texts()[0], std::string(2047, 'z'));
}

TEST(FDebugTest, SinkCanBeReplacedAndRemoved)
{
    std::vector<std::string> first;
    std::vector<std::string> second;
    FDebugPrintSink original = SetDebugPrintSink([&](const char* t) { first.push_back(t); });
    FDebugPrintf("one");
    FDebugPrintSink previous = SetDebugPrintSink([&](const char* t) { second.push_back(t); });
    FDebugPrintf("two");
    // The sink handed back can still be called after its removal: "direct" goes straight into
    // first, past the installed sink.
    ASSERT_TRUE(previous);
    previous("direct");
    SetDebugPrintSink(FDebugPrintSink());
    FDebugPrintf("discarded");
    SetDebugPrintSink(original);
    EXPECT_EQ(first, (std::vector<std::string>{"one", "direct"}));
    EXPECT_EQ(second, (std::vector<std::string>{"two"}));
}

TEST(FDebugTest, AssertionReports)
{
    struct Case
    {
        const char* file;
        unsigned int line;
        const char* test;
        // Bit 1 marks an assumption, which is reported without a throw, and bit 2 adds the Param
        // line; 3 sets both.
        unsigned int flags;
        // Printed in hex as unsigned and in decimal as signed, so 0xFFFFFFFE also reads as -2.
        unsigned int param;
        bool throws;
        const char* report;
    } cases[] = {
        {"a.cpp", 12, "x != 0", 0, 0, true,
         "\nASSERTION FAILED\n\tFile:  a.cpp\n\tLine:  12\n\tTest:  x != 0\n"},
        {"a.cpp", 12, "x != 0", 1, 0, false,
         "\nASSUMPTION FAILED\n\tFile:  a.cpp\n\tLine:  12\n\tTest:  x != 0\n"},
        {"a.cpp", 12, "x != 0", 3, 255, false,
         "\nASSUMPTION FAILED\n\tFile:  a.cpp\n\tLine:  12\n\tTest:  x != 0\n"
         "\tParam: 0x000000FF = 255\n"},
        {"b.cpp", 7, "p", 2, 0xFFFFFFFEu, true,
         "\nASSERTION FAILED\n\tFile:  b.cpp\n\tLine:  7\n\tTest:  p\n"
         "\tParam: 0xFFFFFFFE = -2\n"},
        {nullptr, 1, nullptr, 0, 0, true,
         "\nASSERTION FAILED\n\tFile:  ?\n\tLine:  1\n\tTest:  ?\n"},
        // A test text with '%' is printed as it stands.
        {"c.cpp", 3, "n % 2 == 0 && \"%s\"", 1, 0, false,
         "\nASSUMPTION FAILED\n\tFile:  c.cpp\n\tLine:  3\n\tTest:  n % 2 == 0 && \"%s\"\n"},
    };
    for (const Case& c : cases)
    {
        // A fresh capture for each case lets the count of one be checked. The report must arrive
        // in the throwing cases too, since it is printed before the throw.
        CapturedDebugOutput out;
        bool thrown = false;
        try
        {
            AssertError(c.file, c.line, c.test, c.flags, c.param);
        }
        catch (const FException& e)
        {
            thrown = true;
            EXPECT_STREQ(e.What(), "Brenik exception");
            EXPECT_STREQ(e.Why(), c.report);
        }
        EXPECT_EQ(thrown, c.throws) << c.report;
        ASSERT_EQ(out.Texts().size(), 1u) << c.report;
        EXPECT_EQ(out.Texts()[0], c.report);
    }
}

TEST(FDebugTest, AssertionMacros)
{
    CapturedDebugOutput out;
    int value = 0;
    EXPECT_NO_THROW(FASSERT(value == 0));
    EXPECT_THROW(FASSERT(value != 0), FException);
    EXPECT_NO_THROW(FASSUME(value != 0));
    // The FASSERT that holds prints nothing, so the two texts come from the failing FASSERT and
    // the FASSUME.
    ASSERT_EQ(out.Texts().size(), 2u);
    EXPECT_THAT(out.Texts()[0], testing::HasSubstr("ASSERTION FAILED"));
    EXPECT_THAT(out.Texts()[0], testing::HasSubstr("\tTest:  value != 0\n"));
    EXPECT_THAT(out.Texts()[0], testing::HasSubstr("FDebugTests.cpp"));
    EXPECT_THAT(out.Texts()[1], testing::StartsWith("\nASSUMPTION FAILED\n"));
}

// Without a sink and without LUMIVANE_DEBUG=1 debug texts go nowhere; with it
// they go to stderr. Each case runs in a fresh process so the variable is
// read anew.
TEST(FDebugDeathTest, StandardErrorOnlyWhenAskedFor)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            unsetenv("LUMIVANE_DEBUG");
            FDebugPrintf("quiet-%d\n", 1);
            fputs("end\n", stderr);
            exit(0);
        },
        testing::ExitedWithCode(0), testing::Not(testing::HasSubstr("quiet-1")));
    EXPECT_EXIT(
        {
            setenv("LUMIVANE_DEBUG", "1", 1);
            FDebugPrintf("loud-%d\n", 2);
            exit(0);
        },
        testing::ExitedWithCode(0), testing::HasSubstr("loud-2\n"));
}

TEST(FDebugConcurrencyTest, PrintWhileSinksChange)
{
    // Atomic because the four printers can be inside a sink at the same time: LogFile calls it
    // outside the lock.
    std::atomic<int> counted{0};
    FDebugPrintSink original = SetDebugPrintSink([&](const char*) { counted++; });
    std::atomic<bool> stop{false};
    std::vector<std::thread> printers;
    for (int t = 0; t < 4; ++t)
        printers.emplace_back([&] {
            for (int i = 0; i < 2000; ++i)
                FDebugPrintf("thread line %d %f\n", i, 0.5);
        });
    std::thread switcher([&] {
        while (!stop.load())
        {
            // Each sink replaces the last in one locked step, so a printing thread finds the old
            // or the new one but never none. That is why the count must come to exactly 8000.
            SetDebugPrintSink([&](const char*) { counted++; });
            std::this_thread::yield();
        }
    });
    for (std::thread& t : printers)
        t.join();
    stop = true;
    // Joined before the original sink goes back; a late replacement would otherwise overwrite it
    // with a sink that refers to this test's locals.
    switcher.join();
    SetDebugPrintSink(original);
    EXPECT_EQ(counted.load(), 4 * 2000); // every text reached one sink
}
