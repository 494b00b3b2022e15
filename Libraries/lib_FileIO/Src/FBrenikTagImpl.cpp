/*
 * Finds entries by a linear scan, so the first of several equal signatures wins; Clear empties the
 * list but leaves m_Header as it was.
 */
#include "FBrenikTagImpl.h"

FBrenikTagImpl::FBrenikTagImpl() : m_Header{} {}

FBrenikTagImpl::STag* FBrenikTagImpl::Find(BrenikSignature signature)
{
    for (STag& entry : m_Entries)
        if (entry.signature == signature)
            return &entry;
    return nullptr;
}

const FBrenikTagImpl::STag* FBrenikTagImpl::Find(BrenikSignature signature) const
{
    return const_cast<FBrenikTagImpl*>(this)->Find(signature);
}

void FBrenikTagImpl::Clear()
{
    m_Entries.clear();
}
