// The one rule of singular and plural words, and the windows' texts of
// counts that take their word from it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "FLocalizedString.h"
#include "PluralText.h"
#include "SaveTargetGroupText.h"
#include "ThumbnailItemTexts.h"

namespace
{
TEST(PluralText, OneIsSingularEveryOtherCountPlural)
{
    const std::u16string image = FLocalizedString::Get("ImageStringSingle");
    const std::u16string images = FLocalizedString::Get("ImageStringMulti");
    ASSERT_NE(image, images);
    const struct
    {
        std::uint64_t count;
        std::u16string word;
    } cases[] = {
        {0, images}, {1, image}, {2, images}, {11, images}, {21, images}, {1000000, images},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(PluralText::Images(c.count), c.word);
        EXPECT_EQ(PluralText::Word(c.count, "Image_Selected", "Images_Selected"),
                  FLocalizedString::Get(c.count == 1 ? "Image_Selected" : "Images_Selected"));
        // The group titles of the save, export, import and print dialogs.
        const std::string digits = std::to_string(c.count);
        const std::u16string counted = SaveTargetGroupText::CountAndSize(c.count, 0);
        EXPECT_EQ(counted.substr(0, counted.find(u',')),
                  u" (" + std::u16string(digits.begin(), digits.end()) + u" " + c.word + (c.count == 0 ? u")" : u""));
    }
    // The grid's summaries.
    EXPECT_EQ(FolderSummaryText(0, 0, 1).substr(0, 2 + images.size()), u"0 " + images);
    EXPECT_EQ(CameraSummaryText(1, 1048576).substr(0, 2 + image.size()), u"1 " + image);
}
} // namespace
