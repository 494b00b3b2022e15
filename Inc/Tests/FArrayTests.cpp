/*
 * Checks that element access in FArray is bounds-checked and that elements are held by value.
 * Names fills an array through its public m_Vector, and ExpectOutOfRange demands that an access
 * throws FArrayException with its exact texts.
 */
#include <functional>

#include <gtest/gtest.h>

#include "FArray.h"
#include "FUnicodeStr.h"

namespace
{
FArray<FUnicodeStr> Names(std::initializer_list<const char*> names)
{
    FArray<FUnicodeStr> a;
    for (const char* n : names)
        a.m_Vector.push_back(FUnicodeStr(n));
    return a;
}

void ExpectOutOfRange(const std::function<void()>& access)
{
    try
    {
        access();
        ADD_FAILURE() << "no exception";
    }
    catch (const FArrayException& e)
    {
        EXPECT_STREQ(e.Why(), "Index out of range.");
        EXPECT_STREQ(e.What(), "FArrayException");
    }
}
} // namespace

TEST(FArrayTest, CheckedAccess)
{
    FArray<FUnicodeStr> empty;
    ExpectOutOfRange([&] { empty.GetAt(0); });
    ExpectOutOfRange([&] { empty[0]; });

    FArray<FUnicodeStr> a = Names({"Vol", "DCIM", "IMG_0001.K7R"});
    EXPECT_TRUE(a.GetAt(2) == "IMG_0001.K7R");
    EXPECT_TRUE(a[0] == "Vol");
    ExpectOutOfRange([&] { a.GetAt(3); });
    ExpectOutOfRange([&] { a[3]; });
    // A negative index must be refused too, not taken as an offset before the first element.
    ExpectOutOfRange([&] { a[-1]; });
    ExpectOutOfRange([&] { a.AssertValidIndex(0xFFFFFFFFu); });
    EXPECT_NO_THROW(a.AssertValidIndex(2));
    EXPECT_EQ(a.m_Vector.size(), 3u); // unchanged by the failed accesses

    const FArray<FUnicodeStr>& constant = a;
    EXPECT_TRUE(constant.GetAt(1) == "DCIM");
    ExpectOutOfRange([&] { constant[5]; });
}

TEST(FArrayTest, ElementsAreValues)
{
    FArray<FUnicodeStr> a = Names({"a"});
    // This is a copy, so appending to it leaves the stored element as "a".
    FUnicodeStr taken = a.GetAt(0);
    taken += "x";
    EXPECT_TRUE(a.GetAt(0) == "a");
    a.GetAt(0) = "b"; // references reach the stored element
    EXPECT_TRUE(a[0] == "b");
    FArray<FUnicodeStr> copy = a;
    copy[0] = "c";
    EXPECT_TRUE(a[0] == "b");
    // Index 0 was valid until now; the check must follow the vector's present size.
    a.m_Vector.clear();
    ExpectOutOfRange([&] { a.GetAt(0); });
}
