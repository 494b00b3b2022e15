/*
 * Checks the sequence in which a whole-image writer drives its line writer: dimensions, tags,
 * optional profile, rows, then finish. A mock line writer records the calls, and a small image
 * writer that owns the mock forwards to WriteImageLines, which does the work under test. The
 * fixture keeps a plain reference to the mock after ownership has moved into the writer, so
 * expectations can be set until the writer is destroyed. Expectations must be in place before
 * WriteImage runs. The last test makes one step at a time throw and checks that the sequence ends
 * there.
 */
#include <memory>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "FException.h"
#include "FHasProperties.h"
#include "ImageIO.h"

using ::testing::_;
using ::testing::InSequence;
using ::testing::Ref;
using ::testing::Return;
using ::testing::Throw;

namespace
{
class MockLineWriter : public FImageLineWriter
{
public:
    MOCK_METHOD(void, SetDimensions, (int cols, int rows, FPixmap::Type type), (override));
    MOCK_METHOD(void, WriteTags, (const FHasProperties& tags), (override));
    MOCK_METHOD(void, WriteProperties, (FPropList * props), (override));
    MOCK_METHOD(void, WriteThumbnail, (const FPixmapTemplate<FPixelClass24RGB>* thumb), (override));
    MOCK_METHOD(void, WriteProfile, (unsigned int size, const void* data), (override));
    MOCK_METHOD(void, WriteLine, (void* line, FPixmap::Type type), (override));
    MOCK_METHOD(void, Finish, (), (override));
    // Not an override: the destructor calls it so that a test can expect the moment of destruction
    // like any other call.
    MOCK_METHOD(void, Destroyed, ());
    ~MockLineWriter() override { Destroyed(); }
};

// A whole-image writer over a line writer it owns, as the file formats build
// theirs: it stores 24RGB and embeds the profile it was given.
class TestImageWriter : public FImageWriter
{
public:
    explicit TestImageWriter(std::unique_ptr<MockLineWriter> lineWriter) : m_pLineWriter(std::move(lineWriter)) {}

    void WriteProfile(unsigned int size, const void* data) override
    {
        m_uProfileSize = size;
        // Keeps only the pointer, so the caller's profile bytes must live until WriteImage has
        // run.
        m_pProfile = data;
    }
    void WriteImage(const FPixmap& image, const FHasProperties& tags) override
    {
        WriteImageLines(*m_pLineWriter, image, FPixelClass24RGB::Type(), tags, m_uProfileSize, m_pProfile);
    }

private:
    std::unique_ptr<MockLineWriter> m_pLineWriter;
    unsigned int m_uProfileSize = 0;
    const void* m_pProfile = nullptr;
};

// A 3 x 4 pixmap of 48RGB whose rows are padded, so that a writer using the
// packed row size instead of the stride is caught.
struct PaddedImage
{
    // A packed row takes 3 * 6 = 18 bytes and the stride is 28. Row 1 therefore starts at byte 28,
    // and a writer stepping by 18 would pass a pointer that no expectation matches.
    static constexpr int kCols = 3, kRows = 4, kRowBytes = kCols * 6 + 10;
    std::vector<unsigned char> buffer = std::vector<unsigned char>(kRows * kRowBytes);
    FPixmapTemplate<FPixelClass48RGB> pixmap{buffer.data(), kCols, kRows, kRowBytes};

    void* Row(int r) { return buffer.data() + r * kRowBytes; }
};

struct FImageWriterTest : ::testing::Test
{
    PaddedImage image;
    FHasProperties tags;
    std::unique_ptr<MockLineWriter> owned = std::make_unique<MockLineWriter>();
    // Must be bound before the next member moves the pointer away, so the declaration order of
    // these three members matters. Afterwards owned is null, and this reference is valid as long
    // as writer lives.
    MockLineWriter& line = *owned;
    std::unique_ptr<FImageWriter> writer = std::make_unique<TestImageWriter>(std::move(owned));
};
} // namespace

TEST_F(FImageWriterTest, WritesDimensionsTagsEveryRowThenFinishes)
{
    {
        // Expectations created while this object is in scope must be met in the order they are
        // written.
        InSequence order;
        EXPECT_CALL(line, SetDimensions(PaddedImage::kCols, PaddedImage::kRows, FPixelClass24RGB::Type()));
        EXPECT_CALL(line, WriteTags(Ref(tags)));
        for (int r = 0; r < PaddedImage::kRows; ++r)
            EXPECT_CALL(line, WriteLine(image.Row(r), FPixelClass48RGB::Type()));
        EXPECT_CALL(line, Finish());
        EXPECT_CALL(line, Destroyed());
    }
    // Without an expectation a stray call would only be logged as uninteresting; Times(0) turns it
    // into a failure.
    EXPECT_CALL(line, WriteProfile(_, _)).Times(0);
    EXPECT_CALL(line, WriteProperties(_)).Times(0);
    EXPECT_CALL(line, WriteThumbnail(_)).Times(0);

    writer->WriteImage(image.pixmap, tags);
    writer.reset(); // deleting through the base class releases the line writer
}

TEST_F(FImageWriterTest, ProfileGoesAfterTheTagsAndBeforeTheRows)
{
    const unsigned char profile[5] = {1, 2, 3, 4, 5};
    {
        InSequence order;
        EXPECT_CALL(line, SetDimensions(_, _, _));
        EXPECT_CALL(line, WriteTags(_));
        // Matches the pointer itself, not the bytes behind it, so the profile has to arrive
        // without an intermediate copy.
        EXPECT_CALL(line, WriteProfile(sizeof profile, profile));
        EXPECT_CALL(line, WriteLine(_, _)).Times(PaddedImage::kRows);
        EXPECT_CALL(line, Finish());
    }
    EXPECT_CALL(line, Destroyed());
    writer->WriteProfile(sizeof profile, profile);
    writer->WriteImage(image.pixmap, tags);
}

TEST_F(FImageWriterTest, ImageWithoutRowsIsStillFinished)
{
    // No rows, so a null buffer and a stride of 0 are enough; the five columns must still be
    // reported.
    FPixmapTemplate<FPixelClass48RGB> empty(nullptr, 5, 0, 0);
    {
        InSequence order;
        EXPECT_CALL(line, SetDimensions(5, 0, FPixelClass24RGB::Type()));
        EXPECT_CALL(line, WriteTags(_));
        EXPECT_CALL(line, Finish());
    }
    EXPECT_CALL(line, WriteLine(_, _)).Times(0);
    EXPECT_CALL(line, Destroyed());
    writer->WriteImage(empty, tags);
}

// A failure at any step propagates unchanged, nothing after it is called and
// the file is never reported finished.
TEST(FImageWriterFailureTest, FailureStopsTheWriteAndPropagates)
{
    PaddedImage image;
    const FHasProperties tags;
    struct Step
    {
        const char* name;
        int failingRow; // -1: SetDimensions fails; -2: WriteTags; -3: Finish; else WriteLine of that row
    };
    for (const Step& step : {Step{"SetDimensions", -1}, Step{"WriteTags", -2}, Step{"first row", 0},
                             Step{"third row", 2}, Step{"Finish", -3}})
    {
        SCOPED_TRACE(step.name);
        auto lineWriter = std::make_unique<MockLineWriter>();
        MockLineWriter& mock = *lineWriter;
        const FExceptionFileWrite failure("disk full");
        {
            InSequence order;
            auto& dims = EXPECT_CALL(mock, SetDimensions(_, _, _));
            if (step.failingRow == -1)
                dims.WillOnce(Throw(failure));
            else
            {
                auto& tagsCall = EXPECT_CALL(mock, WriteTags(_));
                if (step.failingRow == -2)
                    tagsCall.WillOnce(Throw(failure));
                else
                {
                    // Rows that succeed before the failure: 2 when row 2 fails, 0 when row 0
                    // fails, and all 4 when Finish is the failing step.
                    const int rowsOk = step.failingRow >= 0 ? step.failingRow : PaddedImage::kRows;
                    EXPECT_CALL(mock, WriteLine(_, _)).Times(rowsOk);
                    // Google Mock tries the newest expectation first. This one accepts just the
                    // failing row's address, so earlier rows fall back to the counted expectation
                    // above.
                    if (step.failingRow >= 0)
                        EXPECT_CALL(mock, WriteLine(image.Row(step.failingRow), _)).WillOnce(Throw(failure));
                    else
                        EXPECT_CALL(mock, Finish()).WillOnce(Throw(failure));
                }
            }
        }
        if (step.failingRow != -3)
            EXPECT_CALL(mock, Finish()).Times(0);
        // Met when testWriter goes out of scope at the end of the iteration: the line writer is
        // released after a failure too.
        EXPECT_CALL(mock, Destroyed());

        TestImageWriter testWriter(std::move(lineWriter));
        try
        {
            testWriter.WriteImage(image.pixmap, tags);
            ADD_FAILURE() << "no exception";
        }
        catch (const FExceptionFileWrite& e)
        {
            EXPECT_STREQ(e.Why(), "disk full");
        }
    }
}
