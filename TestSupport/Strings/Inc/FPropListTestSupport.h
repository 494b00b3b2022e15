// Helpers for the property tree tests: building small trees, describing a
// tree as one line of text, and checking every link of a tree.
#pragma once

#include "FPropList.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>

namespace proptest {

inline std::string Narrow(const FUnicodeStr& text)
{
    return text.GetASCIIString();
}

// A new node under `parent` with the given pairs, in order.
inline FPropList* Node(FPropList* parent, const char* name,
                       std::initializer_list<std::pair<const char*, const char*>> pairs = {})
{
    FPropList* node = new FPropList(parent, name);
    for (const auto& [key, value] : pairs)
        node->AddPropPair(key, value);
    return node;
}

// The node's pairs as "k=v,k=v".
inline std::string DescribePairs(const FPropList* node)
{
    std::string out;
    for (const FPropPair* pair = node->m_pPropPairs; pair; pair = pair->m_pNextPair) {
        if (!out.empty())
            out += ',';
        out += Narrow(pair->m_Key) + '=' + Narrow(pair->m_Value);
    }
    return out;
}

// The node and its subtree as "name[k=v,...](child child ...)"; the pair list
// and the child list are left out when empty. Siblings are not included.
inline std::string Describe(const FPropList* root)
{
    std::string out;
    const FPropList* node = root;
    for (;;) {
        out += Narrow(node->m_Name);
        const std::string pairs = DescribePairs(node);
        if (!pairs.empty())
            out += '[' + pairs + ']';
        if (node->m_pFirstChild) {
            out += '(';
            node = node->m_pFirstChild;
            continue;
        }
        while (node != root && !node->m_pNextSibling) {
            node = node->m_pParent;
            out += ')';
        }
        if (node == root)
            return out;
        out += ' ';
        node = node->m_pNextSibling;
    }
}

// The children of `parent` as "a b(c) d".
inline std::string DescribeChildren(const FPropList* parent)
{
    std::string out;
    for (const FPropList* child = parent->m_pFirstChild; child; child = child->m_pNextSibling) {
        if (!out.empty())
            out += ' ';
        out += Describe(child);
    }
    return out;
}

// The node after `node` in a pre-order walk of `root`'s subtree, or null.
inline const FPropList* NextPreOrder(const FPropList* node, const FPropList* root)
{
    if (node->m_pFirstChild)
        return node->m_pFirstChild;
    while (node != root && !node->m_pNextSibling)
        node = node->m_pParent;
    return node == root ? nullptr : node->m_pNextSibling;
}

// Checks the links of `root`'s subtree: pair chains (previous, next, owner),
// sibling chains (previous, next), parents and first children. Iterative, so
// it copes with deep trees.
inline testing::AssertionResult LinksConsistent(const FPropList* root)
{
    for (const FPropList* node = root; node; node = NextPreOrder(node, root)) {
        const FPropPair* previous = nullptr;
        for (const FPropPair* pair = node->m_pPropPairs; pair; pair = pair->m_pNextPair) {
            if (pair->m_pPrevPair != previous)
                return testing::AssertionFailure() << "pair previous link broken in " << Narrow(node->m_Name);
            if (pair->m_pOwner != node)
                return testing::AssertionFailure() << "pair owner wrong in " << Narrow(node->m_Name);
            previous = pair;
        }
        const FPropList* previousChild = nullptr;
        for (const FPropList* child = node->m_pFirstChild; child; child = child->m_pNextSibling) {
            if (child->m_pParent != node)
                return testing::AssertionFailure() << "parent link broken below " << Narrow(node->m_Name);
            if (child->m_pPrevSibling != previousChild)
                return testing::AssertionFailure() << "sibling link broken below " << Narrow(node->m_Name);
            previousChild = child;
        }
    }
    return testing::AssertionSuccess();
}

// Counts the nodes of `root`'s subtree, `root` included.
inline long CountNodes(const FPropList* root)
{
    long count = 0;
    for (const FPropList* node = root; node; node = NextPreOrder(node, root))
        ++count;
    return count;
}

// Deletes a tree at the end of a scope.
struct TreeGuard
{
    explicit TreeGuard(FPropList* tree) : root(tree) {}
    ~TreeGuard() { FPropList::DeleteFPropList(root); }
    TreeGuard(const TreeGuard&) = delete;
    TreeGuard& operator=(const TreeGuard&) = delete;
    FPropList* operator->() const { return root; }
    FPropList* root;
};

} // namespace proptest
