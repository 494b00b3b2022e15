// One key/value pair of a property tree node (FPropList).
//
// Pairs of a node form a doubly linked list in the order in which they were
// added. All members are public: readers of property trees walk a node's pairs
// directly (m_pPropPairs, then m_pNextPair) and read m_Key and m_Value.
// A pair's constructor does not link it; FPropList and the two insertion
// operations below are the only code that links, unlinks and deletes pairs.
#pragma once

#include "FUnicodeStr.h"

class FPropList;

class FPropPair
{
public:
    // An unlinked pair owned by `owner` (the node that will hold it).
    FPropPair(FPropList* owner, const FUnicodeStr& key, const FUnicodeStr& value);
    FPropPair(FPropList* owner, const char* key, const char* value);

    FPropPair(const FPropPair&) = delete;
    FPropPair& operator=(const FPropPair&) = delete;

    // Inserts a new pair with the same owner directly after this one; true.
    bool priInsertNewAfterThis(const FUnicodeStr& key, const FUnicodeStr& value);

    // Inserts copies of `first` and of every pair after it, in their order,
    // directly after this pair; true, also when `first` is null. The copies are
    // made before anything is linked, so `first` may belong to this very list.
    bool AddCopyOfPropPairsAfterThis(const FPropPair* first);

    // Copies `first` and every pair after it into a new, unlinked chain whose
    // pairs belong to `owner`. Returns the head (null when `first` is null) and
    // stores the last copy in `tail`. If an allocation fails, the copies made so
    // far are freed and the exception passes on.
    static FPropPair* priCopyChain(const FPropPair* first, FPropList* owner, FPropPair*& tail);

    // Deletes `first` and every pair after it (no unlinking).
    static void priDeleteChain(FPropPair* first);

    FUnicodeStr m_Key;
    FUnicodeStr m_Value;
    FPropPair* m_pPrevPair;   // null for the node's first pair
    FPropPair* m_pNextPair;   // null for the node's last pair
    FPropList* m_pOwner;      // the node that holds the pair
};
