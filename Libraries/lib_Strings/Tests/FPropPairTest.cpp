// Pairs of a property tree node: adding, finding, setting, removing and copying.
#include "FPropList.h"
#include "FPropListTestSupport.h"
#include "FPropPair.h"

#include "FException.h"

#include <gtest/gtest.h>

#include <string>

using namespace proptest;

// Pairs form a chain in which a key may occur more than once. Adding never looks for an existing
// key, so two adds of "A" leave A=1,A=2, and a read stops at the first match.
TEST(FPropPairs, RepeatedKeysUseTheFirstPairForReadingAndAllForSetting)
{
    TreeGuard node(Node(nullptr, "N"));
    EXPECT_TRUE(node->AddPropPair("A", "1"));
    EXPECT_TRUE(node->AddPropPair(FUnicodeStr("A"), FUnicodeStr("2")));
    EXPECT_EQ(Narrow(node->GetStrPropValue("A", "none")), "1");

    // Setting overwrites both "A" pairs and adds none. If it stopped at the first match, as
    // reading does, the result would be A=3,A=2.
    node->SetStrPropValue("A", "3");
    EXPECT_EQ(DescribePairs(node.root), "A=3,A=3");

    EXPECT_TRUE(node->AddPropPair("A", "4"));
    EXPECT_EQ(DescribePairs(node.root), "A=3,A=3,A=4");

    // A key that has no pair yet is not an error: setting appends a new pair at the end.
    node->SetStrPropValue("B", "new");
    EXPECT_EQ(DescribePairs(node.root), "A=3,A=3,A=4,B=new");
    EXPECT_TRUE(LinksConsistent(node.root));
}

TEST(FPropPairs, KeysAreCaseSensitiveAndExact)
{
    // The empty string is an ordinary key, so a lookup of "" finds this pair and does not mean "no
    // key".
    TreeGuard node(Node(nullptr, "N", {{"Key", "v"}, {"", "empty key"}}));
    EXPECT_EQ(node->GetPropPair("key"), nullptr);
    EXPECT_EQ(node->GetPropPair("Key "), nullptr);
    ASSERT_NE(node->GetPropPair("Key"), nullptr);
    EXPECT_EQ(Narrow(node->GetPropPair("")->m_Value), "empty key");
    EXPECT_EQ(node->GetPropPair("Key")->m_pOwner, node.root);
}

TEST(FPropPairs, GetStrPropValueReportsFoundAndReturnsTheDefaultItself)
{
    TreeGuard node(Node(nullptr, "N", {{"E", ""}, {"V", "value"}}));
    const FUnicodeStr fallback("fallback");
    // The flag starts as the opposite of the expected answer, so a call that leaves it unwritten
    // fails the check.
    bool found = true;
    // The result refers to the fallback object itself, so the fallback must outlive it. A
    // temporary built from a literal would be gone after this statement.
    const FUnicodeStr& missing = node->GetStrPropValue("X", fallback, &found);
    EXPECT_EQ(&missing, &fallback);
    EXPECT_FALSE(found);

    found = false;
    // An empty value still counts as found. The flag is what tells it from a missing key whose
    // default is empty.
    EXPECT_TRUE(node->GetStrPropValue("E", fallback, &found).IsEmpty());
    EXPECT_TRUE(found);

    const FUnicodeStr& value = node->GetStrPropValue("V", fallback, &found);
    // The reference points into the pair, so it is valid only as long as that pair exists.
    EXPECT_EQ(&value, &node->GetPropPair("V")->m_Value);
    EXPECT_EQ(Narrow(node->GetStrPropValue("V", fallback)), "value");
}

TEST(FPropPairs, RemovePropPairUnlinksOnlyThisNodesPairs)
{
    struct Case
    {
        const char* remove;
        const char* remaining;
    };
    // Head, middle and tail of the chain, since each position has different neighbours to relink.
    const Case cases[] = {{"a", "b=2,c=3"}, {"b", "a=1,c=3"}, {"c", "a=1,b=2"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.remove);
        TreeGuard node(Node(nullptr, "N", {{"a", "1"}, {"b", "2"}, {"c", "3"}}));
        FPropPair* pair = node->GetPropPair(c.remove);
        EXPECT_TRUE(node->RemovePropPair(pair));
        // The pointer is passed by reference and cleared on success, which keeps the caller from
        // using the removed pair. A refused removal leaves it as it was.
        EXPECT_EQ(pair, nullptr);
        EXPECT_EQ(DescribePairs(node.root), c.remaining);
        EXPECT_TRUE(LinksConsistent(node.root));
    }

    TreeGuard node(Node(nullptr, "N", {{"a", "1"}}));
    TreeGuard other(Node(nullptr, "O", {{"a", "1"}}));
    FPropPair* foreign = other->GetPropPair("a");
    // Both nodes hold an equal a=1, so matching by key or value would remove the wrong pair.
    // Ownership decides.
    EXPECT_FALSE(node->RemovePropPair(foreign));
    EXPECT_EQ(foreign, other->GetPropPair("a"));
    FPropPair* none = nullptr;
    EXPECT_FALSE(node->RemovePropPair(none));
    EXPECT_EQ(DescribePairs(node.root), "a=1");
    EXPECT_EQ(DescribePairs(other.root), "a=1");

    FPropPair* only = node->GetPropPair("a");
    EXPECT_TRUE(node->RemovePropPair(only));
    // Removing the last pair has to reset the head as well.
    EXPECT_EQ(node->m_pPropPairs, nullptr);
}

TEST(FPropPairs, RemovePropPairAssertsOnAFirstPairThatIsNotTheHead)
{
    TreeGuard node(Node(nullptr, "N", {{"a", "1"}, {"b", "2"}}));
    FPropPair* second = node->GetPropPair("b");
    // The node's head still points to "a", so "b" now has no predecessor and yet is not the head.
    second->m_pPrevPair = nullptr;  // a broken chain: "b" claims to be first
    try {
        node->RemovePropPair(second);
        FAIL() << "no assertion";
    } catch (const FException& e) {
        EXPECT_NE(std::string(e.Why()).find("pPropPair == m_pPropPairs"), std::string::npos) << e.Why();
    }
    EXPECT_NE(second, nullptr);
    // The back link is restored so that the chain is whole again before the node is destroyed.
    second->m_pPrevPair = node->m_pPropPairs;
    EXPECT_EQ(DescribePairs(node.root), "a=1,b=2");
}

TEST(FPropPairs, CopyPropPairsAppendsCopiesInOrder)
{
    TreeGuard target(Node(nullptr, "T", {{"a", "t"}}));
    TreeGuard source(Node(nullptr, "S", {{"a", "s"}, {"b", "s2"}}));
    target->CopyPropPairs(source.root);
    // Copies are not merged by key: the target keeps a=t in front, so reading "a" there still
    // gives "t".
    EXPECT_EQ(DescribePairs(target.root), "a=t,a=s,b=s2");
    EXPECT_NE(target->GetPropPair("b"), source->GetPropPair("b"));
    EXPECT_TRUE(LinksConsistent(target.root));  // the copies belong to the target

    TreeGuard empty(Node(nullptr, "E"));
    empty->CopyPropPairs(source.root);
    EXPECT_EQ(DescribePairs(empty.root), "a=s,b=s2");
    // A null source and a node without pairs both leave the target unchanged.
    empty->CopyPropPairs(nullptr);
    empty->CopyPropPairs(Node(target.root, "NoPairs"));
    EXPECT_EQ(DescribePairs(empty.root), "a=s,b=s2");
    EXPECT_TRUE(LinksConsistent(empty.root));

    // Copying a node's pairs onto itself doubles them once.
    source->CopyPropPairs(source.root);
    EXPECT_EQ(DescribePairs(source.root), "a=s,b=s2,a=s,b=s2");
    EXPECT_TRUE(LinksConsistent(source.root));
}

TEST(FPropPairs, InsertionsAfterAPairKeepTheChainLinked)
{
    TreeGuard node(Node(nullptr, "N", {{"a", "1"}, {"z", "26"}}));
    FPropPair* a = node->GetPropPair("a");
    // The new pair goes directly behind "a", so the back link of "z" has to move to "b".
    EXPECT_TRUE(a->priInsertNewAfterThis("b", "2"));
    EXPECT_EQ(DescribePairs(node.root), "a=1,b=2,z=26");

    TreeGuard source(Node(nullptr, "S", {{"x", "1"}, {"y", "2"}, {"w", "3"}}));
    // Copying starts at the given pair and runs to the end of its chain: "y" and "w" are taken,
    // "x" before them is not.
    EXPECT_TRUE(a->AddCopyOfPropPairsAfterThis(source->GetPropPair("y")));
    EXPECT_EQ(DescribePairs(node.root), "a=1,y=2,w=3,b=2,z=26");
    EXPECT_TRUE(node->GetPropPair("z")->AddCopyOfPropPairsAfterThis(nullptr));

    // Copying the node's own pairs after its first pair copies the chain as it was.
    EXPECT_TRUE(a->AddCopyOfPropPairsAfterThis(node->m_pPropPairs));
    // The chain was a,y,w,b,z. Its five copies follow the first "a", and the old y,w,b,z come
    // after them. Copying must end at the old last pair and not run on into the new ones.
    EXPECT_EQ(DescribePairs(node.root), "a=1,a=1,y=2,w=3,b=2,z=26,y=2,w=3,b=2,z=26");
    EXPECT_TRUE(LinksConsistent(node.root));

    // The constructor records the owner but does not link the pair, so the node's lookup cannot
    // find it.
    FPropPair loose(node.root, "k", "v");
    EXPECT_EQ(loose.m_pPrevPair, nullptr);
    EXPECT_EQ(loose.m_pNextPair, nullptr);
    EXPECT_EQ(loose.m_pOwner, node.root);
    EXPECT_EQ(node->GetPropPair("k"), nullptr);
}
