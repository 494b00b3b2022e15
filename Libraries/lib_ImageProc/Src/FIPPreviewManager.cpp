#include "FIPPreviewManager.h"

#include "FIPManager.h"
#include "ReplaceableFactory.h"

namespace
{
// The preview manager proper is not in this build yet: the built-in factory
// makes none, and preview requests fail with the manager's "Unable to
// create" message.
FIPManager* CreateBuiltIn(FIPManager* owner, FIDataRetriever* retriever, FIIPEngine2* engine)
{
    (void)owner;
    (void)retriever;
    (void)engine;
    return nullptr;
}

ReplaceableFactory<FIPManager*(FIPManager*, FIDataRetriever*, FIIPEngine2*)> gFactory;
}  // namespace

FIPManager* FIPPreviewManager::Create(FIPManager* owner, FIDataRetriever* retriever, FIIPEngine2* engine)
{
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
