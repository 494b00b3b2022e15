/*
 * Checks the exception family: the fixed text of each class listed, the copying of messages, and
 * which handlers catch which class. Thrower wraps the throw of a chosen class in a function
 * object, so that one table and one CaughtAs template can serve many types. The last test puts a
 * class declared here with FEXCEPTION_CLASS through the same checks.
 */
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "FException.h"
#include "FString.h"

namespace
{
// Throws an exception by value; the cases below catch it by reference.
template <class E>
std::function<void()> Thrower(const char* message)
{
    // The lambda keeps only the pointer, so the text must outlive it; the calls below pass string
    // literals.
    return [message] { throw E(message); };
}

// True when the exception thrown by fn is caught by a handler for Base.
template <class Base>
bool CaughtAs(const std::function<void()>& fn)
{
    // Base is tried first. The catch-all then turns an exception of any other class into false,
    // and an fn that throws nothing gives false as well.
    try
    {
        fn();
    }
    catch (const Base&)
    {
        return true;
    }
    catch (...)
    {
        return false;
    }
    return false;
}
} // namespace

TEST(FExceptionTest, WhatTextsAndMessages)
{
    struct Case
    {
        std::function<void()> thrower;
        const char* what;
    } cases[] = {
        {Thrower<FException>("m"), "Brenik exception"},
        {Thrower<FArrayException>("m"), "FArrayException"},
        {Thrower<FExceptionIO>("m"), "General I/O exception"},
        {Thrower<FExceptionFileIO>("m"), "File I/O exception"},
        {Thrower<FExceptionFileRead>("m"), "File read failed"},
        {Thrower<FExceptionEOF>("m"), "End-of-file"},
        {Thrower<FExceptionFileWrite>("m"), "File write failed"},
        {Thrower<FExceptionFileOpen>("m"), "File open failed"},
        {Thrower<FExceptionFileNotFound>("m"), "File or path not found"},
        {Thrower<FExceptionReadOnly>("m"), "File or path is read-only"},
        {Thrower<FExceptionFileInUse>("m"), "File read-only because it's in use"},
        {Thrower<FExceptionPixmap>("m"), "Pixmap exception"},
        {Thrower<FExceptionUnknownPixelType>("m"), "Unknown pixel type"},
        {Thrower<FExceptionHuffman>("m"), "Huffman coding exception"},
        {Thrower<FExceptionProperties>("m"), "FHasProperties exception"},
        {Thrower<FExceptionEmptyKey>("m"), "FHasProperties empty key exception"},
        {Thrower<FExceptionConversion>("m"), "FHasProperties conversion exception"},
        {Thrower<FExceptionEndOfList>("m"), "FHasProperties end of list exception"},
        {Thrower<FExceptionXMLParser>("m"), "XML Parser Error"},
        {Thrower<FExceptionStorageClassDoesNotExist>("m"), "There is no storage class of that name"},
        {Thrower<FExceptionLaunchFailed>("m"), "Application Launch Failed"},
    };
    for (const Case& c : cases)
    {
        try
        {
            c.thrower();
            ADD_FAILURE() << "nothing thrown for " << c.what;
        }
        catch (const FException& e)
        {
            // Called through a reference to the base class, What must still answer for the class
            // that was thrown.
            EXPECT_STREQ(e.What(), c.what);
            EXPECT_STREQ(e.Why(), "m") << c.what;
        }
    }
}

TEST(FExceptionTest, MessageIsCopiedLiterally)
{
    std::string message = "100% sure: %s %d";
    FExceptionFileRead e(message.c_str());
    // Changing the source string after construction shows that the exception holds its own copy of
    // the text, not the caller's pointer.
    message.assign("changed");
    EXPECT_STREQ(e.Why(), "100% sure: %s %d");
    FExceptionFileRead copy(e);
    EXPECT_STREQ(copy.Why(), "100% sure: %s %d");
    // A null message counts as an empty one, so Why still gives a valid string.
    EXPECT_STREQ(FException(nullptr).Why(), "");
    // A formatted message is made first and then passed.
    FExceptionFileNotFound formatted(FString("Missing '%s' (%d)", "a.k7r", 3));
    EXPECT_STREQ(formatted.Why(), "Missing 'a.k7r' (3)");
}

TEST(FExceptionTest, BranchesAreRealSubclasses)
{
    // End-of-file is a kind of read failure, and so also a file and a general I/O failure, but
    // handlers for writing or opening must let it pass.
    auto eof = Thrower<FExceptionEOF>("");
    EXPECT_TRUE(CaughtAs<FExceptionFileRead>(eof));
    EXPECT_TRUE(CaughtAs<FExceptionFileIO>(eof));
    EXPECT_TRUE(CaughtAs<FExceptionIO>(eof));
    EXPECT_TRUE(CaughtAs<FException>(eof));
    EXPECT_FALSE(CaughtAs<FExceptionFileWrite>(eof));
    EXPECT_FALSE(CaughtAs<FExceptionFileOpen>(eof));

    // In use is a kind of read-only, which is a kind of open failure. Not found is another branch
    // below open failure, so a handler for one must not catch the other.
    auto inUse = Thrower<FExceptionFileInUse>("");
    EXPECT_TRUE(CaughtAs<FExceptionReadOnly>(inUse));
    EXPECT_TRUE(CaughtAs<FExceptionFileOpen>(inUse));
    EXPECT_TRUE(CaughtAs<FExceptionFileIO>(inUse));
    EXPECT_FALSE(CaughtAs<FExceptionFileNotFound>(inUse));

    auto notFound = Thrower<FExceptionFileNotFound>("");
    EXPECT_TRUE(CaughtAs<FExceptionFileOpen>(notFound));
    EXPECT_FALSE(CaughtAs<FExceptionReadOnly>(notFound));

    EXPECT_TRUE(CaughtAs<FExceptionPixmap>(Thrower<FExceptionUnknownPixelType>("")));
    // The pixel type, XML parser and array exceptions stand outside the I/O branch, so code that
    // handles only I/O errors lets them through.
    EXPECT_FALSE(CaughtAs<FExceptionIO>(Thrower<FExceptionUnknownPixelType>("")));
    EXPECT_TRUE(CaughtAs<FExceptionProperties>(Thrower<FExceptionConversion>("")));
    EXPECT_FALSE(CaughtAs<FExceptionIO>(Thrower<FExceptionXMLParser>("")));
    EXPECT_FALSE(CaughtAs<FExceptionIO>(Thrower<FArrayException>("")));
}

// Classes declared elsewhere with the same macro join the family.
FEXCEPTION_CLASS(FExceptionSampleFormat, FExceptionIO, "Sample format exception");

TEST(FExceptionTest, DeclaredClassesJoinTheFamily)
{
    auto sample = Thrower<FExceptionSampleFormat>("bad");
    EXPECT_TRUE(CaughtAs<FExceptionIO>(sample));
    try
    {
        sample();
    }
    catch (const FException& e)
    {
        EXPECT_STREQ(e.What(), "Sample format exception");
        EXPECT_STREQ(e.Why(), "bad");
    }
}
