/*
 * Keeps key/value pairs as nodes of a doubly linked list and adds nodes behind a given one, either
 * one new pair or a copy of a whole chain. Copies are built detached and linked in only once
 * complete, so a failed allocation leaves the existing list as it was.
 */
#include "FPropPair.h"

FPropPair::FPropPair(FPropList* owner, const FUnicodeStr& key, const FUnicodeStr& value)
    : m_Key(key), m_Value(value), m_pPrevPair(nullptr), m_pNextPair(nullptr), m_pOwner(owner)
{
}

FPropPair::FPropPair(FPropList* owner, const char* key, const char* value)
    : m_Key(key), m_Value(value), m_pPrevPair(nullptr), m_pNextPair(nullptr), m_pOwner(owner)
{
}

bool FPropPair::priInsertNewAfterThis(const FUnicodeStr& key, const FUnicodeStr& value)
{
    FPropPair* pair = new FPropPair(m_pOwner, key, value);
    pair->m_pPrevPair = this;
    pair->m_pNextPair = m_pNextPair;
    if (m_pNextPair)
        m_pNextPair->m_pPrevPair = pair;
    m_pNextPair = pair;
    return true;
}

FPropPair* FPropPair::priCopyChain(const FPropPair* first, FPropList* owner, FPropPair*& tail)
{
    FPropPair* head = nullptr;
    tail = nullptr;
    try {
        for (const FPropPair* src = first; src; src = src->m_pNextPair) {
            FPropPair* copy = new FPropPair(owner, src->m_Key, src->m_Value);
            copy->m_pPrevPair = tail;
            if (tail)
                tail->m_pNextPair = copy;
            else
                head = copy;
            tail = copy;
        }
    } catch (...) {
        // The half-built copy is not linked anywhere yet, so it is freed here before the exception
        // goes on.
        priDeleteChain(head);
        tail = nullptr;
        throw;
    }
    return head;
}

void FPropPair::priDeleteChain(FPropPair* first)
{
    while (first) {
        // Read the link before the node holding it is deleted.
        FPropPair* next = first->m_pNextPair;
        delete first;
        first = next;
    }
}

bool FPropPair::AddCopyOfPropPairsAfterThis(const FPropPair* first)
{
    FPropPair* tail = nullptr;
    FPropPair* head = priCopyChain(first, m_pOwner, tail);
    if (!head)
        return true;
    // With this pair A followed by D, and copies B and C, the order becomes A, B, C, D.
    head->m_pPrevPair = this;
    tail->m_pNextPair = m_pNextPair;
    if (m_pNextPair)
        m_pNextPair->m_pPrevPair = tail;
    m_pNextPair = head;
    return true;
}
