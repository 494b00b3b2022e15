/*
 * Makes and deletes preview managers behind the FIPManager interface. Create uses the factory
 * installed through SetFactory when there is one, and otherwise falls back to an IPPreviewManager.
 */
#include "FIPPreviewManager.h"

#include "FIPManager.h"
#include "IPPreviewManager.h"
#include "ReplaceableFactory.h"

namespace
{
FIPManager* CreateBuiltIn(FIPManager* owner, FIDataRetriever* retriever, FIIPEngine2* engine)
{
    return new IPPreviewManager(owner, retriever, engine);
}

ReplaceableFactory<FIPManager*(FIPManager*, FIDataRetriever*, FIIPEngine2*)> gFactory;
}  // namespace

FIPManager* FIPPreviewManager::Create(FIPManager* owner, FIDataRetriever* retriever, FIIPEngine2* engine)
{
    // Fetched once into a local, so the test and the call use the same factory.
    const Factory factory = gFactory.Get();
    return factory ? factory(owner, retriever, engine) : CreateBuiltIn(owner, retriever, engine);
}

void FIPPreviewManager::Destroy(FIPManager*& manager)
{
    delete manager;
    manager = nullptr;
}

FIPPreviewManager::Factory FIPPreviewManager::SetFactory(Factory factory)
{
    return gFactory.Set(std::move(factory));
}
