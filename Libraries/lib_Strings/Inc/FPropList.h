// The property tree: a tree of named nodes, each holding an ordered list of
// text key/value pairs (FPropPair).
//
// All values are text. The typed getters and setters convert integers,
// floating-point numbers, booleans, points, rectangles and colours to and from
// fixed text forms that do not depend on the process locale, so a value written
// in one place reads back the same in another:
//
//   integer         "%i"            the 32 bits as a signed decimal (4294967295 -> "-1")
//   floating point  "%.4f"          "0.5000", always with a full stop
//   boolean         "T" / "F"
//   point           "x, y"
//   rectangle       "l, t, r-1, b-1" (the text holds the last column and row inside)
//   colour          "#RRGGBB", or "#RRGGBBAA" when alpha is not 255
//
// Ownership: a node owns its pairs and all its descendants. Nodes are made with
// `new`; a node made with a parent becomes that parent's last child. Deleting a
// node (destructor or DeleteFPropList) deletes its subtree and pairs and unlinks
// it from its parent and siblings, so the rest of the tree stays consistent.
// Deleting, copying and the directive walk iterate, so trees of any depth are
// handled without deep recursion.
//
// All members are public: readers walk m_pPropPairs / FPropPair::m_pNextPair and
// m_pFirstChild / m_pNextSibling directly. A tree is used by one thread at a time.
#pragma once

#include "ColorTypes.h"
#include "FArray.h"
#include "FPropPair.h"
#include "FUnicodeStr.h"

#include <atomic>
#include <cstdint>

// A colour of four bytes in the order red, green, blue, alpha; an alpha of
// 255 (opaque) is the ordinary value.
struct FUiColor
{
    unsigned char R = 0;
    unsigned char G = 0;
    unsigned char B = 0;
    unsigned char A = 255;

    bool operator==(const FUiColor&) const = default;
};
static_assert(sizeof(FUiColor) == 4, "FUiColor is four bytes R, G, B, A");

class FPropList
{
public:
    // A node with the name, empty text, no pairs and no children; with a
    // non-null parent it becomes the parent's last child.
    FPropList(FPropList* parent, const FUnicodeStr& name);
    FPropList(FPropList* parent, const char* name);
    ~FPropList();

    FPropList(const FPropList&) = delete;
    FPropList& operator=(const FPropList&) = delete;

    // Deletes the node with its subtree and sets `list` to null; null does nothing.
    static void DeleteFPropList(FPropList*& list);
    // The number of nodes alive in the process (diagnostics).
    static long GetNumAllocedPropLists();

    // A deep copy (name, pairs, descendants; element texts are not copied) as a
    // new root owned by the caller.
    FPropList* CreateClone() const;
    // Links a deep copy of `other` as this node's last child and returns it.
    // `other` may be this node or one of its ancestors: the copy is complete
    // before it is linked.
    FPropList* AddChildPropList(const FPropList* other);
    // Sets the parent and links the node as the parent's last child (the node
    // must not be linked elsewhere); a null parent only clears the parent member.
    void priSetParent(FPropList* parent);
    // Copies this node and its subtree as the last child of `parent` (a root when
    // `parent` is null). On an allocation failure nothing is linked.
    FPropList* priCreateClone(FPropList* parent) const;

    // Pairs.
    bool AddPropPair(const FUnicodeStr& key, const FUnicodeStr& value);
    bool AddPropPair(const char* key, const char* value);
    FPropPair* GetPropPair(const FUnicodeStr& key) const;
    // Unlinks and deletes `pair` when it is one of this node's pairs and sets it
    // to null (true); otherwise false and nothing changes.
    bool RemovePropPair(FPropPair*& pair);
    // Appends copies of all of `other`'s pairs in order; null does nothing.
    void CopyPropPairs(const FPropList* other);

    // Values by key; each uses the first pair with the key. When `found` is not
    // null it is set to false on entry and to true when the value was used.
    const FUnicodeStr& GetStrPropValue(const FUnicodeStr& key, const FUnicodeStr& defaultValue,
                                       bool* found = nullptr) const;
    unsigned int GetIntPropValue(const FUnicodeStr& key, unsigned int defaultValue,
                                 bool* found = nullptr) const;
    double GetFloatPropValue(const FUnicodeStr& key, double defaultValue, bool* found = nullptr) const;
    bool GetBoolPropValue(const FUnicodeStr& key, bool defaultValue, bool* found = nullptr) const;
    FPoint GetPointPropValue(const FUnicodeStr& key, const FPoint& defaultValue,
                             bool* found = nullptr) const;
    FRect GetRectPropValue(const FUnicodeStr& key, const FRect& defaultValue, bool* found = nullptr) const;
    FUiColor GetColorPropValue(const FUnicodeStr& key, const FUiColor& defaultValue,
                               bool* found = nullptr) const;

    // Sets the value of every pair with the key; appends a pair when there is none.
    void SetStrPropValue(const FUnicodeStr& key, const FUnicodeStr& value);
    void SetIntPropValue(const FUnicodeStr& key, unsigned int value);
    void SetFloatPropValue(const FUnicodeStr& key, double value);
    void SetBoolPropValue(const FUnicodeStr& key, bool value);
    void SetPointPropValue(const FUnicodeStr& key, const FPoint& value);
    void SetRectPropValue(const FUnicodeStr& key, const FRect& value);
    void SetColorPropValue(const FUnicodeStr& key, const FUiColor& value);

    // Tree operations.
    // Deletes every descendant named `name` with its subtree (not this node).
    void RemoveAllNamedDescendants(const FUnicodeStr& name);
    // Replaces every descendant named `name` by its children; raised children
    // are not examined again.
    void RaiseNamedDescendants(const FUnicodeStr& name);
    // Puts this node's children in its place and deletes it. Returns the node
    // now standing where it stood: its first child, else its next sibling, else
    // null. Meant for nodes inside a tree; for a node without parent the
    // children become a run of parentless siblings starting at the result.
    FPropList* RaiseChildrenKillParent();
    // Applies "xi:define", "xi:ifdef" and "xi:ifndef" to this node, its following
    // siblings and all their descendants; `defines` is only read. This node may
    // be deleted by the call. Returns true.
    bool PerformConditionalDirectives(FArray<FUnicodeStr>& defines);

    FUnicodeStr m_Name;           // the node's (XML element) name
    FUnicodeStr m_Text;           // element text, set only by the XML reader
    FPropPair* m_pPropPairs;      // first pair, null when none
    FPropList* m_pPrevSibling;    // null for a first child and for a root
    FPropList* m_pNextSibling;    // null for a last child and for a root
    FPropList* m_pParent;         // null for a root
    FPropList* m_pFirstChild;     // null when the node has no children

    // Live-node count: every constructor adds one, every destroyed node
    // subtracts one.
    static std::atomic<std::int32_t> sm_lNumPropLists;

private:
    void priLinkAfter(FPropList* prevSibling);
    void priUnlink();
    void priAppendPair(FPropPair* pair);
    FPropList* priLastChild() const;
    FPropPair* priLastPair() const;
};

// The integer reading rule of GetIntPropValue applied to a zero-terminated
// UTF-16 buffer; an empty or null buffer gives 0.
long _wtol(const unsigned short* text);

// The byte whose two upper-case hexadecimal digits are the first two code
// units of `text`. A unit that is no such digit counts as 0 and sets `ok` to
// false; `ok` is never set to true. Reading stops at the terminator.
unsigned char ByteFrom2Hex(const unsigned short* text, bool& ok);
