#include "FPropList.h"

#include "CLocaleFormat.h"
#include "FDebug.h"
#include "UniStrUtil.h"

#include <cstddef>
#include <vector>

static_assert(std::atomic<std::int32_t>::is_always_lock_free, "the node count must be lock-free");

std::atomic<std::int32_t> FPropList::sm_lNumPropLists{0};

namespace {

void SetFound(bool* found, bool value)
{
    if (found)
        *found = value;
}

bool IsBlank(unsigned short c)
{
    return c == ' ' || c == '\t';
}

bool IsDigit(unsigned short c)
{
    return c >= '0' && c <= '9';
}

// The integer reading rule: digits accumulate (32-bit, wrapping), a '-'
// anywhere makes the result negative, a '+' is skipped, any other unit makes
// the whole result 0.
std::int32_t ReadIntUnits(const unsigned short* text, std::size_t length)
{
    std::uint32_t value = 0;
    bool negative = false;
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned short c = text[i];
        if (IsDigit(c))
            value = value * 10u + static_cast<std::uint32_t>(c - '0');
        else if (c == '-')
            negative = true;
        else if (c != '+')
            return 0;
    }
    return static_cast<std::int32_t>(negative ? 0u - value : value);
}

// A run of digits at `pos` (none gives 0), 32-bit wrapping.
std::uint32_t ReadDigits(const unsigned short* text, std::size_t length, std::size_t& pos)
{
    std::uint32_t value = 0;
    while (pos < length && IsDigit(text[pos]))
        value = value * 10u + static_cast<std::uint32_t>(text[pos++] - '0');
    return value;
}

// An optional sign followed by digits.
std::int32_t ReadSignedNumber(const unsigned short* text, std::size_t length, std::size_t& pos)
{
    bool negative = false;
    if (pos < length && (text[pos] == '-' || text[pos] == '+'))
        negative = text[pos++] == '-';
    const std::uint32_t value = ReadDigits(text, length, pos);
    return static_cast<std::int32_t>(negative ? 0u - value : value);
}

void SkipBlanks(const unsigned short* text, std::size_t length, std::size_t& pos)
{
    while (pos < length && IsBlank(text[pos]))
        ++pos;
}

// Skips blanks, then a required comma, then blanks; false when the comma is missing.
bool SkipSeparator(const unsigned short* text, std::size_t length, std::size_t& pos)
{
    SkipBlanks(text, length, pos);
    if (pos >= length || text[pos] != ',')
        return false;
    ++pos;
    SkipBlanks(text, length, pos);
    return true;
}

// Reads `count` numbers separated by commas from the value of `pair`, with
// blanks allowed around each comma and before the first number; `withSign`
// admits a sign before each number. A number without digits reads as 0. Text
// after the last number is not examined. False when there is no pair or a
// comma is missing; on success the found flag is set.
bool ReadNumberList(const FPropPair* pair, bool withSign, std::uint32_t* numbers, int count, bool* found)
{
    if (!pair)
        return false;
    const unsigned short* text = pair->m_Value.m_puz;
    const std::size_t length = pair->m_Value.m_uiLen;
    std::size_t pos = 0;
    SkipBlanks(text, length, pos);
    for (int i = 0; i < count; ++i) {
        if (i > 0 && !SkipSeparator(text, length, pos))
            return false;
        numbers[i] = withSign ? static_cast<std::uint32_t>(ReadSignedNumber(text, length, pos))
                              : ReadDigits(text, length, pos);
    }
    SetFound(found, true);
    return true;
}

unsigned int HexDigit(unsigned short c, bool& ok)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10u;
    ok = false;
    return 0;
}

std::int32_t MinusOne(int value)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value) - 1u);
}

std::int32_t PlusOne(std::uint32_t value)
{
    return static_cast<std::int32_t>(value + 1u);
}

// The node that follows `node` in a pre-order walk of `root`'s descendants
// when the subtree of `node` is skipped: its next sibling, else the next
// sibling of the nearest ancestor below `root` that has one, else null.
FPropList* NextSkippingSubtree(FPropList* node, const FPropList* root)
{
    while (node != root) {
        if (node->m_pNextSibling)
            return node->m_pNextSibling;
        node = node->m_pParent;
    }
    return nullptr;
}

// The start of every getter: clears the found flag and finds the first pair
// with the key.
const FPropPair* FindForReading(const FPropList& list, const FUnicodeStr& key, bool* found)
{
    SetFound(found, false);
    return list.GetPropPair(key);
}

} // namespace

long _wtol(const unsigned short* text)
{
    if (!text)
        return 0;
    return ReadIntUnits(text, ustrlen(text));
}

unsigned char ByteFrom2Hex(const unsigned short* text, bool& ok)
{
    if (!text) {
        ok = false;
        return 0;
    }
    const unsigned int high = HexDigit(text[0], ok);
    // A terminator in the first place ends the text: the second unit is not read.
    const unsigned int low = text[0] ? HexDigit(text[1], ok) : HexDigit(0, ok);
    return static_cast<unsigned char>(high * 16u + low);
}

// ---------------------------------------------------------------------------
// Nodes

FPropList::FPropList(FPropList* parent, const FUnicodeStr& name)
    : m_Name(name),
      m_pPropPairs(nullptr),
      m_pPrevSibling(nullptr),
      m_pNextSibling(nullptr),
      m_pParent(nullptr),
      m_pFirstChild(nullptr)
{
    priSetParent(parent);
    sm_lNumPropLists.fetch_add(1, std::memory_order_relaxed);
}

FPropList::FPropList(FPropList* parent, const char* name) : FPropList(parent, FUnicodeStr(name))
{
}

FPropList::~FPropList()
{
    // Delete the subtree bottom-up without recursion, always through the current
    // first child: descend to a node without children, delete it (its destructor
    // finds no children and unlinks it from its parent), go on from its parent.
    FPropList* node = this;
    for (;;) {
        if (node->m_pFirstChild) {
            node = node->m_pFirstChild;
            continue;
        }
        if (node == this)
            break;
        FPropList* parent = node->m_pParent;
        delete node;
        node = parent;
    }
    FPropPair::priDeleteChain(m_pPropPairs);
    m_pPropPairs = nullptr;
    priUnlink();
    sm_lNumPropLists.fetch_sub(1, std::memory_order_relaxed);
}

void FPropList::DeleteFPropList(FPropList*& list)
{
    if (!list)
        return;
    delete list;
    list = nullptr;
}

long FPropList::GetNumAllocedPropLists()
{
    return sm_lNumPropLists.load(std::memory_order_relaxed);
}

void FPropList::priUnlink()
{
    if (m_pPrevSibling)
        m_pPrevSibling->m_pNextSibling = m_pNextSibling;
    else if (m_pParent && m_pParent->m_pFirstChild == this)
        m_pParent->m_pFirstChild = m_pNextSibling;
    if (m_pNextSibling)
        m_pNextSibling->m_pPrevSibling = m_pPrevSibling;
    m_pPrevSibling = nullptr;
    m_pNextSibling = nullptr;
    m_pParent = nullptr;
}

FPropList* FPropList::priLastChild() const
{
    FPropList* child = m_pFirstChild;
    while (child && child->m_pNextSibling)
        child = child->m_pNextSibling;
    return child;
}

void FPropList::priSetParent(FPropList* parent)
{
    m_pParent = parent;
    if (!parent)
        return;
    FPropList* last = parent->priLastChild();
    m_pPrevSibling = last;
    m_pNextSibling = nullptr;
    if (last)
        last->m_pNextSibling = this;
    else
        parent->m_pFirstChild = this;
}

void FPropList::priLinkAfter(FPropList* prevSibling)
{
    m_pParent = prevSibling->m_pParent;
    m_pPrevSibling = prevSibling;
    m_pNextSibling = prevSibling->m_pNextSibling;
    if (m_pNextSibling)
        m_pNextSibling->m_pPrevSibling = this;
    prevSibling->m_pNextSibling = this;
}

FPropList* FPropList::CreateClone() const
{
    return priCreateClone(nullptr);
}

FPropList* FPropList::AddChildPropList(const FPropList* other)
{
    if (!other)
        return nullptr;
    return other->priCreateClone(this);
}

FPropList* FPropList::priCreateClone(FPropList* parent) const
{
    // The copy is built as a root and linked only when complete, so a failed
    // allocation leaves no partial copy behind and `parent` may lie inside the
    // subtree being copied.
    FPropList* copy = new FPropList(nullptr, m_Name);
    try {
        copy->CopyPropPairs(this);
        // Pre-order walk of the descendants; `dst` is the copy of `src`.
        const FPropList* src = this;
        FPropList* dst = copy;
        for (;;) {
            if (src->m_pFirstChild) {
                src = src->m_pFirstChild;
                FPropList* child = new FPropList(nullptr, src->m_Name);
                child->m_pParent = dst;
                dst->m_pFirstChild = child;
                dst = child;
            } else {
                while (src != this && !src->m_pNextSibling) {
                    src = src->m_pParent;
                    dst = dst->m_pParent;
                }
                if (src == this)
                    break;
                src = src->m_pNextSibling;
                FPropList* sibling = new FPropList(nullptr, src->m_Name);
                sibling->priLinkAfter(dst);
                dst = sibling;
            }
            dst->CopyPropPairs(src);
        }
    } catch (...) {
        delete copy;
        throw;
    }
    if (parent)
        copy->priSetParent(parent);
    return copy;
}

// ---------------------------------------------------------------------------
// Pairs

FPropPair* FPropList::priLastPair() const
{
    FPropPair* pair = m_pPropPairs;
    while (pair && pair->m_pNextPair)
        pair = pair->m_pNextPair;
    return pair;
}

void FPropList::priAppendPair(FPropPair* pair)
{
    FPropPair* last = priLastPair();
    pair->m_pPrevPair = last;
    pair->m_pNextPair = nullptr;
    if (last)
        last->m_pNextPair = pair;
    else
        m_pPropPairs = pair;
}

bool FPropList::AddPropPair(const FUnicodeStr& key, const FUnicodeStr& value)
{
    priAppendPair(new FPropPair(this, key, value));
    return true;
}

bool FPropList::AddPropPair(const char* key, const char* value)
{
    priAppendPair(new FPropPair(this, key, value));
    return true;
}

FPropPair* FPropList::GetPropPair(const FUnicodeStr& key) const
{
    for (FPropPair* pair = m_pPropPairs; pair; pair = pair->m_pNextPair) {
        if (pair->m_Key == key)
            return pair;
    }
    return nullptr;
}

bool FPropList::RemovePropPair(FPropPair*& pPropPair)
{
    if (!pPropPair)
        return false;
    FPropPair* pair = m_pPropPairs;
    while (pair && pair != pPropPair)
        pair = pair->m_pNextPair;
    if (!pair)
        return false;

    if (pair->m_pPrevPair) {
        pair->m_pPrevPair->m_pNextPair = pair->m_pNextPair;
    } else {
        FASSERT(pPropPair == m_pPropPairs);
        m_pPropPairs = pair->m_pNextPair;
    }
    if (pair->m_pNextPair)
        pair->m_pNextPair->m_pPrevPair = pair->m_pPrevPair;
    delete pair;
    pPropPair = nullptr;
    return true;
}

void FPropList::CopyPropPairs(const FPropList* other)
{
    if (!other || !other->m_pPropPairs)
        return;
    if (FPropPair* last = priLastPair()) {
        last->AddCopyOfPropPairsAfterThis(other->m_pPropPairs);
    } else {
        FPropPair* tail = nullptr;
        m_pPropPairs = FPropPair::priCopyChain(other->m_pPropPairs, this, tail);
    }
}

// ---------------------------------------------------------------------------
// Typed values

const FUnicodeStr& FPropList::GetStrPropValue(const FUnicodeStr& key, const FUnicodeStr& defaultValue,
                                              bool* found) const
{
    const FPropPair* pair = FindForReading(*this, key, found);
    if (!pair)
        return defaultValue;
    SetFound(found, true);
    return pair->m_Value;
}

unsigned int FPropList::GetIntPropValue(const FUnicodeStr& key, unsigned int defaultValue,
                                        bool* found) const
{
    const FPropPair* pair = FindForReading(*this, key, found);
    if (!pair || pair->m_Value.IsEmpty())
        return defaultValue;
    SetFound(found, true);
    return static_cast<unsigned int>(ReadIntUnits(pair->m_Value.m_puz, pair->m_Value.m_uiLen));
}

double FPropList::GetFloatPropValue(const FUnicodeStr& key, double defaultValue, bool* found) const
{
    const FPropPair* pair = FindForReading(*this, key, found);
    if (!pair || pair->m_Value.IsEmpty())
        return defaultValue;
    SetFound(found, true);
    // The first 511 code units as 8-bit text, read as atof does in the "C" locale.
    char text[512];
    utoastr(pair->m_Value.m_puz, text, sizeof text);
    return CLocaleStrtod(text, nullptr);
}

bool FPropList::GetBoolPropValue(const FUnicodeStr& key, bool defaultValue, bool* found) const
{
    static const char* const kTrueWords[] = {"TRUE", "True", "T", "true", "t", "YES", "Yes",
                                             "Y",    "yes",  "y", "ON",   "On", "on",  "1"};
    static const char* const kFalseWords[] = {"FALSE", "False", "F", "false", "f", "NO",  "No",
                                              "N",     "no",    "n", "OFF",   "Off", "off", "0"};
    const FPropPair* pair = FindForReading(*this, key, found);
    if (!pair)
        return defaultValue;
    SetFound(found, true);
    for (const char* word : kTrueWords) {
        if (pair->m_Value == word)
            return true;
    }
    for (const char* word : kFalseWords) {
        if (pair->m_Value == word)
            return false;
    }
    return defaultValue;
}

FPoint FPropList::GetPointPropValue(const FUnicodeStr& key, const FPoint& defaultValue, bool* found) const
{
    std::uint32_t n[2];
    if (!ReadNumberList(FindForReading(*this, key, found), true, n, 2, found))
        return defaultValue;
    return FPoint{static_cast<std::int32_t>(n[0]), static_cast<std::int32_t>(n[1])};
}

FRect FPropList::GetRectPropValue(const FUnicodeStr& key, const FRect& defaultValue, bool* found) const
{
    std::uint32_t n[4];
    if (!ReadNumberList(FindForReading(*this, key, found), false, n, 4, found))
        return defaultValue;
    // The text holds the last column and row inside; FRect's right and bottom lie one past them.
    return FRect{static_cast<std::int32_t>(n[0]), static_cast<std::int32_t>(n[1]), PlusOne(n[2]), PlusOne(n[3])};
}

FUiColor FPropList::GetColorPropValue(const FUnicodeStr& key, const FUiColor& defaultValue,
                                      bool* found) const
{
    const FPropPair* pair = FindForReading(*this, key, found);
    if (!pair)
        return defaultValue;
    const unsigned short* text = pair->m_Value.m_puz;
    const unsigned int length = pair->m_Value.m_uiLen;
    if ((length != 7 && length != 9) || text[0] != '#')
        return defaultValue;
    bool ok = true;
    FUiColor color;
    color.R = ByteFrom2Hex(text + 1, ok);
    color.G = ByteFrom2Hex(text + 3, ok);
    color.B = ByteFrom2Hex(text + 5, ok);
    color.A = length == 9 ? ByteFrom2Hex(text + 7, ok) : 255;
    if (!ok)
        return defaultValue;
    SetFound(found, true);
    return color;
}

void FPropList::SetStrPropValue(const FUnicodeStr& key, const FUnicodeStr& value)
{
    bool present = false;
    for (FPropPair* pair = m_pPropPairs; pair; pair = pair->m_pNextPair) {
        if (pair->m_Key == key) {
            pair->m_Value = value;
            present = true;
        }
    }
    if (!present)
        AddPropPair(key, value);
}

void FPropList::SetIntPropValue(const FUnicodeStr& key, unsigned int value)
{
    char text[16];
    CLocaleSnprintf(text, sizeof text, "%i", static_cast<int>(value));
    SetStrPropValue(key, FUnicodeStr(text));
}

void FPropList::SetFloatPropValue(const FUnicodeStr& key, double value)
{
    // Large enough for any double in "%.4f" (at most 309 integer digits).
    char text[400];
    CLocaleSnprintf(text, sizeof text, "%.4f", value);
    SetStrPropValue(key, FUnicodeStr(text));
}

void FPropList::SetBoolPropValue(const FUnicodeStr& key, bool value)
{
    SetStrPropValue(key, FUnicodeStr(value ? "T" : "F"));
}

void FPropList::SetPointPropValue(const FUnicodeStr& key, const FPoint& value)
{
    char text[32];
    CLocaleSnprintf(text, sizeof text, "%i, %i", value.m_x, value.m_y);
    SetStrPropValue(key, FUnicodeStr(text));
}

void FPropList::SetRectPropValue(const FUnicodeStr& key, const FRect& value)
{
    char text[64];
    CLocaleSnprintf(text, sizeof text, "%i, %i, %i, %i", value.left, value.top, MinusOne(value.right),
                    MinusOne(value.bottom));
    SetStrPropValue(key, FUnicodeStr(text));
}

void FPropList::SetColorPropValue(const FUnicodeStr& key, const FUiColor& value)
{
    char text[16];
    if (value.A == 255)
        CLocaleSnprintf(text, sizeof text, "#%02X%02X%02X", value.R, value.G, value.B);
    else
        CLocaleSnprintf(text, sizeof text, "#%02X%02X%02X%02X", value.R, value.G, value.B, value.A);
    SetStrPropValue(key, FUnicodeStr(text));
}

// ---------------------------------------------------------------------------
// Tree operations

void FPropList::RemoveAllNamedDescendants(const FUnicodeStr& name)
{
    FPropList* node = m_pFirstChild;
    while (node) {
        if (node->m_Name == name) {
            FPropList* next = NextSkippingSubtree(node, this);
            delete node;
            node = next;
        } else {
            node = node->m_pFirstChild ? node->m_pFirstChild : NextSkippingSubtree(node, this);
        }
    }
}

void FPropList::RaiseNamedDescendants(const FUnicodeStr& name)
{
    FPropList* node = m_pFirstChild;
    while (node) {
        if (node->m_Name == name) {
            // The raised children land between the node and `next`: they are
            // not examined again.
            FPropList* next = NextSkippingSubtree(node, this);
            node->RaiseChildrenKillParent();
            node = next;
        } else {
            node = node->m_pFirstChild ? node->m_pFirstChild : NextSkippingSubtree(node, this);
        }
    }
}

FPropList* FPropList::RaiseChildrenKillParent()
{
    FPropList* first = m_pFirstChild;
    FPropList* next = m_pNextSibling;
    if (first) {
        FPropList* last = first;
        for (FPropList* child = first; child; child = child->m_pNextSibling) {
            child->m_pParent = m_pParent;
            last = child;
        }
        // Splice the children in directly after this node; unlinking this node
        // below then joins its previous sibling (or its parent) to the first child.
        m_pFirstChild = nullptr;
        first->m_pPrevSibling = this;
        m_pNextSibling = first;
        last->m_pNextSibling = next;
        if (next)
            next->m_pPrevSibling = last;
    }
    delete this;
    return first ? first : next;
}

bool FPropList::PerformConditionalDirectives(FArray<FUnicodeStr>& defines)
{
    // One level of the walk: the node to examine next among its siblings, and
    // how many entries of `names` are visible at this level (the given names,
    // then those defined so far by earlier siblings at this level and above).
    // Deeper levels only append to `names`, so returning to a level cuts the
    // list back to that level's count. An explicit stack keeps deep trees off
    // the call stack.
    struct Level
    {
        FPropList* node;
        std::size_t visible;
    };
    const FUnicodeStr nameKey("Name");
    std::vector<FUnicodeStr> names(defines.m_Vector);
    std::vector<Level> levels{{this, names.size()}};

    while (!levels.empty()) {
        Level& level = levels.back();
        FPropList* node = level.node;
        if (!node) {
            levels.pop_back();
            continue;
        }
        names.resize(level.visible);
        FPropList* firstChild = node->m_pFirstChild;
        FPropList* nextSibling = node->m_pNextSibling;

        const FPropPair* symbol = node->GetPropPair(nameKey);
        if (node->m_Name == "xi:define") {
            if (symbol) {
                names.push_back(symbol->m_Value);
                level.visible = names.size();
            }
        } else if (symbol && (node->m_Name == "xi:ifdef" || node->m_Name == "xi:ifndef")) {
            bool defined = false;
            for (std::size_t i = 0; i < level.visible && !defined; ++i)
                defined = names[i] == symbol->m_Value;
            const bool holds = (node->m_Name == "xi:ifdef") == defined;
            if (holds) {
                // The children take the node's place and are examined at this level.
                level.node = node->RaiseChildrenKillParent();
            } else {
                delete node;
                level.node = nextSibling;
            }
            continue;
        }

        level.node = nextSibling;
        if (firstChild) {
            const std::size_t visible = level.visible;
            levels.push_back({firstChild, visible});
        }
    }
    return true;
}
