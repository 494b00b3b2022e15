// Nodes of the property tree: linking, deleting, counting, copying and the
// tree operations (raising, removing, conditional directives).
#include "FPropList.h"
#include "FPropListTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace proptest;

namespace {

// Builds the list of symbols given from outside, which PerformConditionalDirectives consults
// besides the xi:define nodes it meets. An empty list leaves the tree's own defines as the sole
// source.
FArray<FUnicodeStr> Defines(std::initializer_list<const char*> names)
{
    FArray<FUnicodeStr> defines;
    for (const char* name : names)
        defines.m_Vector.emplace_back(name);
    return defines;
}

} // namespace

TEST(FPropListNodes, ConstructorLinksAsLastChildAndCounts)
{
    // The count covers the live nodes of the whole process, so a test notes it first and compares
    // differences instead of expecting absolute numbers.
    const long before = FPropList::GetNumAllocedPropLists();
    TreeGuard root(new FPropList(nullptr, FUnicodeStr("R")));
    FPropList* a = new FPropList(root.root, "A");
    // B is named through an FUnicodeStr, A and C through a char literal, so both forms of the name
    // argument are exercised.
    FPropList* b = new FPropList(root.root, FUnicodeStr("B"));
    FPropList* c = new FPropList(root.root, "C");

    // R, A, B and C make four nodes; linking a child under a parent adds nothing to the count.
    EXPECT_EQ(FPropList::GetNumAllocedPropLists(), before + 4);
    EXPECT_EQ(root->m_pParent, nullptr);
    EXPECT_EQ(root->m_pPrevSibling, nullptr);
    EXPECT_EQ(root->m_pNextSibling, nullptr);
    EXPECT_EQ(root->m_pFirstChild, a);
    EXPECT_EQ(a->m_pNextSibling, b);
    EXPECT_EQ(c->m_pPrevSibling, b);
    EXPECT_EQ(c->m_pNextSibling, nullptr);
    EXPECT_TRUE(a->m_Text.IsEmpty());
    EXPECT_EQ(a->m_pPropPairs, nullptr);
    EXPECT_EQ(DescribeChildren(root.root), "A B C");
    EXPECT_TRUE(LinksConsistent(root.root));
}

TEST(FPropListNodes, DeletingAMiddleChildKeepsSiblingsLinked)
{
    const long before = FPropList::GetNumAllocedPropLists();
    TreeGuard root(Node(nullptr, "R"));
    Node(root.root, "A");
    FPropList* b = Node(root.root, "B", {{"k", "v"}, {"k2", "v2"}});
    Node(Node(b, "B1"), "B11");
    Node(b, "B2");
    Node(root.root, "C");
    // Seven nodes exist here: R, A, B, B1, B11, B2 and C. Deleting B below takes its subtree of
    // four along, which leaves three.
    ASSERT_EQ(FPropList::GetNumAllocedPropLists(), before + 7);

    FPropList::DeleteFPropList(b);
    // DeleteFPropList takes the pointer by reference and sets it to null, so the caller's variable
    // does not keep the address of a freed node.
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(FPropList::GetNumAllocedPropLists(), before + 3);
    EXPECT_EQ(DescribeChildren(root.root), "A C");
    EXPECT_TRUE(LinksConsistent(root.root));

    FPropList* first = root->m_pFirstChild;
    // Here a local copy of the pointer is passed, so setting it to null cannot touch root's own
    // link. That root moves on to C shows that deletion unlinks the node from its parent, also
    // when it is the first child.
    FPropList::DeleteFPropList(first);
    EXPECT_EQ(DescribeChildren(root.root), "C");
    FPropList* last = root->m_pFirstChild;
    // A plain delete has to unlink the node as well: root would otherwise keep a pointer to freed
    // memory as its first child. R alone is left in the count afterwards.
    delete last;
    EXPECT_EQ(root->m_pFirstChild, nullptr);
    EXPECT_EQ(FPropList::GetNumAllocedPropLists(), before + 1);

    FPropList* none = nullptr;
    FPropList::DeleteFPropList(none);
    EXPECT_EQ(none, nullptr);
}

TEST(FPropListNodes, PriSetParentLinksAsLastChildOrClearsParent)
{
    TreeGuard root(Node(nullptr, "R"));
    Node(root.root, "A");
    FPropList* loose = Node(nullptr, "L");
    // The loose root L goes behind A, the same place the constructor would give it.
    loose->priSetParent(root.root);
    EXPECT_EQ(DescribeChildren(root.root), "A L");
    EXPECT_TRUE(LinksConsistent(root.root));

    TreeGuard other(Node(nullptr, "O"));
    other->priSetParent(nullptr);
    EXPECT_EQ(other->m_pParent, nullptr);
}

TEST(FPropListNodes, CreateCloneCopiesNamesPairsAndOrderButNotTexts)
{
    // The key "a" occurs twice and "b" has an empty value: a copy must keep duplicates, their
    // order and empty values.
    TreeGuard root(Node(nullptr, "R", {{"a", "1"}, {"a", "2"}, {"b", ""}}));
    root->m_Text = "root text";
    FPropList* x = Node(root.root, "X", {{"k", "v"}});
    x->m_Text = "x text";
    Node(Node(x, "X1"), "X11", {{"deep", "yes"}});
    Node(x, "X2");
    Node(root.root, "Y");
    // Describe shows names, pairs in brackets and children in parentheses, but no texts. The texts
    // therefore need their own checks below.
    const std::string original = Describe(root.root);

    const long before = FPropList::GetNumAllocedPropLists();
    TreeGuard copy(root->CreateClone());
    // The copy adds six nodes, one for each of R, X, X1, X11, X2 and Y.
    EXPECT_EQ(FPropList::GetNumAllocedPropLists(), before + CountNodes(root.root));
    EXPECT_EQ(Describe(copy.root), original);
    EXPECT_EQ(original, "R[a=1,a=2,b=](X[k=v](X1(X11[deep=yes]) X2) Y)");
    EXPECT_TRUE(LinksConsistent(copy.root));
    EXPECT_EQ(copy->m_pParent, nullptr);
    EXPECT_TRUE(copy->m_Text.IsEmpty());
    EXPECT_TRUE(copy->m_pFirstChild->m_Text.IsEmpty());
    // Equal descriptions would also come from two nodes sharing one pair list, so the pointers are
    // compared to show that the copy has its own.
    EXPECT_NE(copy->m_pPropPairs, root->m_pPropPairs);

    // A copy of an inner node is a root of its own; the node's siblings stay out.
    TreeGuard inner(x->CreateClone());
    EXPECT_EQ(Describe(inner.root), "X[k=v](X1(X11[deep=yes]) X2)");
    // The source x does have a next sibling, Y. The copy must not take over that link, or it would
    // lead from one tree into another.
    EXPECT_EQ(inner->m_pNextSibling, nullptr);
}

TEST(FPropListNodes, AddChildPropListLinksACopyAsLastChild)
{
    TreeGuard root(Node(nullptr, "R"));
    Node(root.root, "A");
    TreeGuard source(Node(nullptr, "S", {{"k", "v"}}));
    Node(source.root, "S1");

    // The result is the new node under root, not the node passed in. The source stays a separate
    // tree, and changes meant for root's child must go through the returned pointer.
    FPropList* added = root->AddChildPropList(source.root);
    ASSERT_NE(added, nullptr);
    EXPECT_NE(added, source.root);
    EXPECT_EQ(added->m_pParent, root.root);
    EXPECT_EQ(DescribeChildren(root.root), "A S[k=v](S1)");
    EXPECT_TRUE(LinksConsistent(root.root));
    // A null source adds nothing and gives null back.
    EXPECT_EQ(root->AddChildPropList(nullptr), nullptr);
}

TEST(FPropListNodes, AddChildPropListOfItselfCopiesTheTreeAsItWas)
{
    // Copying a node under itself must not copy the copy being made.
    TreeGuard root(Node(nullptr, "R", {{"k", "v"}}));
    // Kept so that A1 can be reached through it after root has gained a second child.
    FPropList* a = Node(root.root, "A");
    Node(a, "A1");
    root->AddChildPropList(root.root);
    // The inner R holds just A(A1), the state before the call. If the copy were visible among
    // root's children while they are still being read, the copying would meet its own output.
    EXPECT_EQ(Describe(root.root), "R[k=v](A(A1) R[k=v](A(A1)))");

    // A node copied under one of its own descendants.
    a->m_pFirstChild->AddChildPropList(root.root);
    // The tree copied here already includes the R added before, so A1 receives R with both of its
    // children. Inside that copy A1 is still a leaf, because the original A1 had no child when the
    // copying began.
    EXPECT_EQ(Describe(root->m_pFirstChild), "A(A1(R[k=v](A(A1) R[k=v](A(A1)))))");
    EXPECT_TRUE(LinksConsistent(root.root));
}

TEST(FPropListNodes, RaiseChildrenKillParentPutsChildrenInPlace)
{
    struct Case
    {
        int target;            // index of the child of R to raise
        const char* expected;  // R's children afterwards
        const char* returned;  // name of the returned node, "" for null
    };
    // The children of R stand in the order A, B, D, C, so index 2 is D and index 3 is C. For index
    // 1, B disappears, B1 and B2 with its child B21 take its place between A and D, and B1 is
    // returned as the first raised child.
    const Case cases[] = {
        {0, "A1 B(B1 B2(B21)) D C", "A1"},       // first child, with a child
        {1, "A(A1) B1 B2(B21) D C", "B1"},       // middle child, with children
        {2, "A(A1) B(B1 B2(B21)) C", "C"},       // no children: the next sibling
        {3, "A(A1) B(B1 B2(B21)) D", ""},        // last, no children: null
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        TreeGuard root(Node(nullptr, "R"));
        Node(Node(root.root, "A"), "A1");
        FPropList* b = Node(root.root, "B");
        Node(b, "B1");
        Node(Node(b, "B2"), "B21");
        Node(root.root, "D");
        Node(root.root, "C");
        FPropList* target = root->m_pFirstChild;
        for (int i = 0; i < c.target; ++i)
            target = target->m_pNextSibling;
        const long before = FPropList::GetNumAllocedPropLists();
        FPropList* result = target->RaiseChildrenKillParent();
        // One node fewer whatever the number of children: they are moved, not copied or deleted,
        // and just the raised node itself goes.
        EXPECT_EQ(FPropList::GetNumAllocedPropLists(), before - 1);
        EXPECT_EQ(DescribeChildren(root.root), c.expected);
        // A null result is turned into an empty string so that it can be compared with the table's
        // "".
        EXPECT_EQ(result ? Narrow(result->m_Name) : std::string(), c.returned);
        EXPECT_TRUE(LinksConsistent(root.root));
    }
}

TEST(FPropListNodes, RaiseChildrenKillParentOnARootLeavesParentlessSiblings)
{
    // A plain pointer, because the call below frees R. Its former children become parentless
    // siblings, which no common root can delete, so the test deletes them one by one.
    FPropList* root = Node(nullptr, "R");
    Node(root, "A");
    Node(Node(root, "B"), "B1");
    FPropList* first = root->RaiseChildrenKillParent();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Narrow(first->m_Name), "A");
    EXPECT_EQ(first->m_pParent, nullptr);
    EXPECT_EQ(first->m_pPrevSibling, nullptr);
    // The sibling links survive the loss of the parent and are the sole way from A to B, so second
    // must be fetched before first is deleted.
    FPropList* second = first->m_pNextSibling;
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Describe(second), "B(B1)");
    EXPECT_EQ(second->m_pParent, nullptr);
    EXPECT_EQ(second->m_pPrevSibling, first);
    // Deleting one of the parentless siblings keeps the others' links sound.
    FPropList::DeleteFPropList(first);
    EXPECT_EQ(second->m_pPrevSibling, nullptr);
    // This takes B1 along with B.
    FPropList::DeleteFPropList(second);

    FPropList* leaf = Node(nullptr, "L");
    // With neither children nor a next sibling there is nothing to return, but the leaf itself is
    // gone all the same.
    EXPECT_EQ(leaf->RaiseChildrenKillParent(), nullptr);
}

TEST(FPropListNodes, RaiseNamedDescendantsDoesNotExamineRaisedNodes)
{
    TreeGuard nested(Node(nullptr, "R"));
    Node(Node(Node(nested.root, "G"), "G"), "X");
    // The outer G is replaced by its child, which is also named G. That raised G is not looked at
    // again, so one of the two remains and X stays below it.
    nested->RaiseNamedDescendants("G");
    EXPECT_EQ(DescribeChildren(nested.root), "G(X)");
    EXPECT_TRUE(LinksConsistent(nested.root));

    // Matches at several depths and positions; R itself is not examined.
    TreeGuard root(Node(nullptr, "G"));
    Node(Node(root.root, "G"), "A");
    FPropList* p = Node(root.root, "P");
    Node(p, "Q");
    FPropList* g = Node(p, "G");
    Node(g, "B");
    Node(g, "C");
    Node(p, "D");
    Node(root.root, "G");
    root->RaiseNamedDescendants("G");
    // The first G leaves A behind, the one below P leaves B and C between Q and D, and the
    // childless last G simply vanishes.
    EXPECT_EQ(Describe(root.root), "G(A P(Q B C D))");
    EXPECT_TRUE(LinksConsistent(root.root));
}

TEST(FPropListNodes, RemoveAllNamedDescendantsDeletesMatchingSubtrees)
{
    TreeGuard root(Node(nullptr, "K"));
    Node(Node(root.root, "K"), "A");
    FPropList* p = Node(root.root, "P");
    Node(Node(p, "Q"), "K");
    Node(p, "K");
    Node(p, "D");
    Node(root.root, "K");
    const long before = FPropList::GetNumAllocedPropLists();
    // The root is named K too but stays, since just its descendants are compared.
    root->RemoveAllNamedDescendants("K");
    EXPECT_EQ(Describe(root.root), "K(P(Q D))");
    // Five nodes go: K with its child A, the K below Q, the K directly below P and the last K.
    // Adjacent deletions like these require the walk to find its next node before freeing the
    // current one.
    EXPECT_EQ(FPropList::GetNumAllocedPropLists(), before - 5);
    EXPECT_TRUE(LinksConsistent(root.root));
}

// ---------------------------------------------------------------------------
// Conditional directives

namespace {

// R holding: xi:define A; xi:ifdef A (X); xi:ifndef A (Y); xi:ifdef B (Z).
FPropList* DirectiveTree()
{
    FPropList* root = Node(nullptr, "R");
    Node(root, "xi:define", {{"Name", "A"}});
    Node(Node(root, "xi:ifdef", {{"Name", "A"}}), "X");
    Node(Node(root, "xi:ifndef", {{"Name", "A"}}), "Y");
    Node(Node(root, "xi:ifdef", {{"Name", "B"}}), "Z");
    return root;
}

} // namespace

TEST(FPropListDirectives, DefinesAndGivenNamesSelectBranches)
{
    struct Case
    {
        std::vector<const char*> defines;
        const char* expected;
    };
    // The tree defines A itself, so X is kept and Y dropped in each row, and a given "B" adds Z.
    // The xi:define node stays in the tree, and giving A from outside as well changes nothing.
    const Case cases[] = {
        {{}, "xi:define[Name=A] X"},
        {{"B"}, "xi:define[Name=A] X Z"},
        {{"A", "B"}, "xi:define[Name=A] X Z"},
        {{"b"}, "xi:define[Name=A] X"},  // names compare exactly
    };
    for (const Case& c : cases) {
        TreeGuard root(DirectiveTree());
        FArray<FUnicodeStr> defines;
        for (const char* name : c.defines)
            defines.m_Vector.emplace_back(name);
        // The first child is the starting point, not the root: the call works along a row of
        // siblings and down into their subtrees.
        EXPECT_TRUE(root->m_pFirstChild->PerformConditionalDirectives(defines));
        EXPECT_EQ(DescribeChildren(root.root), c.expected);
        EXPECT_TRUE(LinksConsistent(root.root));
        // A is defined by the tree while the call runs, yet it must not be appended to the
        // caller's list.
        EXPECT_EQ(defines.m_Vector.size(), c.defines.size());  // the list is only read
    }
}

TEST(FPropListDirectives, SymbolsReachLaterSiblingsAndTheirSubtreesOnly)
{
    {
        // A define inside P's subtree does not reach P's later siblings.
        TreeGuard root(Node(nullptr, "R"));
        Node(Node(root.root, "P"), "xi:define", {{"Name", "A"}});
        // A is out of scope again once P's subtree is finished, so this directive fails and is
        // deleted together with X.
        Node(Node(root.root, "xi:ifdef", {{"Name", "A"}}), "X");
        auto defines = Defines({});
        root->m_pFirstChild->PerformConditionalDirectives(defines);
        EXPECT_EQ(DescribeChildren(root.root), "P(xi:define[Name=A])");
    }
    {
        // A define at one level reaches the subtrees of later siblings, not earlier ones.
        TreeGuard root(Node(nullptr, "R"));
        // This directive is reached before the define below it, so it fails: W goes and Before is
        // left without children.
        Node(Node(Node(root.root, "Before"), "xi:ifdef", {{"Name", "A"}}), "W");
        Node(root.root, "xi:define", {{"Name", "A"}});
        // The nested calls read from the inside out: After is made first, then Deeper below it,
        // then the directive, then X.
        Node(Node(Node(Node(root.root, "After"), "Deeper"), "xi:ifdef", {{"Name", "A"}}), "X");
        auto defines = Defines({});
        root->m_pFirstChild->PerformConditionalDirectives(defines);
        EXPECT_EQ(DescribeChildren(root.root), "Before xi:define[Name=A] After(Deeper(X))");
        EXPECT_TRUE(LinksConsistent(root.root));
    }
}

TEST(FPropListDirectives, RaisedChildrenAreProcessedAtTheSameLevel)
{
    TreeGuard root(Node(nullptr, "R"));
    FPropList* outer = Node(root.root, "xi:ifdef", {{"Name", "A"}});
    // Once outer is raised, this define stands in the top row and so reaches the later xi:ifdef B.
    // Had it stayed one level down, its symbol would end with that subtree.
    Node(outer, "xi:define", {{"Name", "B"}});
    Node(Node(outer, "xi:ifndef", {{"Name", "A"}}), "Gone");
    Node(Node(root.root, "xi:ifdef", {{"Name", "B"}}), "X");
    auto defines = Defines({"A"});
    // The start node is itself a directive that disappears during the call, so afterwards the tree
    // is looked at through root and not through outer. Unlike RaiseNamedDescendants, this walk
    // does examine the nodes it has raised.
    root->m_pFirstChild->PerformConditionalDirectives(defines);
    EXPECT_EQ(DescribeChildren(root.root), "xi:define[Name=B] X");
    EXPECT_TRUE(LinksConsistent(root.root));
}

TEST(FPropListDirectives, DirectivesWithoutNameAndEmptyDirectivesAreHandled)
{
    TreeGuard root(Node(nullptr, "R"));
    Node(Node(root.root, "xi:ifdef", {{"name", "A"}}), "KeptChild");   // no "Name" pair: stays
    Node(root.root, "xi:define");                                      // no "Name": defines nothing
    Node(root.root, "xi:ifndef", {{"Name", "A"}});                     // holds, no children: vanishes
    Node(Node(root.root, "Plain"), "xi:ifdef", {{"Name", "A"}});       // fails: deleted
    Node(root.root, "Last");
    const long before = FPropList::GetNumAllocedPropLists();
    auto defines = Defines({});
    root->m_pFirstChild->PerformConditionalDirectives(defines);
    EXPECT_EQ(DescribeChildren(root.root), "xi:ifdef[name=A](KeptChild) xi:define Plain Last");
    // Two nodes go: the childless xi:ifndef, whose condition holds, and the failed xi:ifdef below
    // Plain.
    EXPECT_EQ(FPropList::GetNumAllocedPropLists(), before - 2);
    EXPECT_TRUE(LinksConsistent(root.root));
}

TEST(FPropListDirectives, WorksFromTheGivenNodeOnwardOnly)
{
    TreeGuard root(Node(nullptr, "R"));
    Node(Node(root.root, "xi:ifdef", {{"Name", "A"}}), "Early");
    FPropList* start = Node(root.root, "Start");
    Node(Node(root.root, "xi:ifdef", {{"Name", "A"}}), "Late");
    auto defines = Defines({});
    // Neither directive could hold, as A is not defined. Early survives because its directive
    // stands before the start node, while Late is deleted.
    start->PerformConditionalDirectives(defines);
    EXPECT_EQ(DescribeChildren(root.root), "xi:ifdef[Name=A](Early) Start");
}

// ---------------------------------------------------------------------------
// Deep trees: deleting, copying and walking a chain of nested nodes must not
// use the call stack in proportion to the depth.

namespace {

// Recursion using a mere 50 bytes of stack for each level would need 10 MB at this depth, more
// than the usual stack of a thread.
constexpr int kDepth = 200000;

// A chain of `depth` nodes named `name` below `root`, the last holding a leaf "L".
FPropList* Chain(FPropList* root, int depth, const char* name,
                 std::initializer_list<std::pair<const char*, const char*>> pairs = {})
{
    FPropList* node = root;
    for (int i = 0; i < depth; ++i)
        node = Node(node, name, pairs);
    // The leaf is returned so that callers can hang more nodes at the bottom without walking down.
    // With depth 0 it hangs directly below root.
    return Node(node, "L");
}

// Follows first children alone, so the result is the real depth just for a chain. A single node
// gives 0, and root must not be null.
long Depth(const FPropList* root)
{
    long depth = 0;
    for (const FPropList* node = root; node->m_pFirstChild; node = node->m_pFirstChild)
        ++depth;
    return depth;
}

} // namespace

TEST(FPropListDeepTrees, DeleteAndCloneADeepChain)
{
    const long before = FPropList::GetNumAllocedPropLists();
    FPropList* root = Node(nullptr, "R");
    Chain(root, kDepth, "N", {{"k", "v"}});
    // The two extra nodes are the root R and the leaf L.
    ASSERT_EQ(FPropList::GetNumAllocedPropLists(), before + kDepth + 2);

    FPropList* copy = root->CreateClone();
    EXPECT_EQ(FPropList::GetNumAllocedPropLists(), before + 2 * (kDepth + 2));
    EXPECT_EQ(Depth(copy), kDepth + 1);
    EXPECT_TRUE(LinksConsistent(copy));
    // Looks at the second N, to show that pairs are copied below the first level too.
    EXPECT_EQ(DescribePairs(copy->m_pFirstChild->m_pFirstChild), "k=v");

    FPropList::DeleteFPropList(copy);
    FPropList::DeleteFPropList(root);
    EXPECT_EQ(FPropList::GetNumAllocedPropLists(), before);
}

TEST(FPropListDeepTrees, DirectivesOnADeepChain)
{
    {
        // Nested kept directives: each is raised in turn, the leaf remains.
        TreeGuard root(Node(nullptr, "R"));
        Chain(root.root, kDepth, "xi:ifdef", {{"Name", "A"}});
        auto defines = Defines({"A"});
        root->m_pFirstChild->PerformConditionalDirectives(defines);
        // Raising one directive puts the next one into the top row, where it is examined in turn.
        // After 200000 such steps L is the child of R.
        EXPECT_EQ(DescribeChildren(root.root), "L");
    }
    {
        // Plain nodes with a define on top and a directive at the bottom.
        TreeGuard root(Node(nullptr, "R"));
        Node(root.root, "xi:define", {{"Name", "A"}});
        FPropList* leaf = Chain(root.root, kDepth, "N");
        Node(leaf, "xi:ifndef", {{"Name", "A"}});
        Node(Node(leaf, "xi:ifdef", {{"Name", "A"}}), "X");
        auto defines = Defines({});
        root->m_pFirstChild->PerformConditionalDirectives(defines);
        // The top N follows the xi:define node, which stays in place as the first child.
        const FPropList* bottom = root->m_pFirstChild->m_pNextSibling;
        // From the top N it takes kDepth steps to reach L, and X lies one below. The xi:ifndef,
        // formerly L's first child, is gone, so the path of first children now leads to X.
        EXPECT_EQ(Depth(bottom), kDepth + 1);
        // Walks down to L so that the description covers the bottom alone and not the whole chain.
        // The test for a child ends the loop even if L were absent.
        while (bottom->m_pFirstChild && Narrow(bottom->m_Name) != "L")
            bottom = bottom->m_pFirstChild;
        EXPECT_EQ(Describe(bottom), "L(X)");
    }
}

TEST(FPropListDeepTrees, RaiseAndRemoveOnADeepChain)
{
    TreeGuard root(Node(nullptr, "R"));
    FPropList* leaf = Chain(root.root, kDepth, "N");
    Node(Node(leaf, "G"), "X");
    root->RaiseNamedDescendants("G");
    // The leaf pointer is still good here: raising G relinks X below L and leaves L itself where
    // it was.
    EXPECT_EQ(Describe(leaf), "L(X)");
    EXPECT_TRUE(LinksConsistent(root.root));

    const long before = FPropList::GetNumAllocedPropLists();
    Node(root.root, "After");
    root->RemoveAllNamedDescendants("N");
    EXPECT_EQ(DescribeChildren(root.root), "After");
    // After adds one node. The topmost N matches and takes the chain along: kDepth nodes named N
    // plus L and X, as G was raised before the count was taken. From here on leaf points to freed
    // memory.
    EXPECT_EQ(FPropList::GetNumAllocedPropLists(), before + 1 - (kDepth + 2));
}
