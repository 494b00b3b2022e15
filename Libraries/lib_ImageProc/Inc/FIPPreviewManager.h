// FIPPreviewManager: makes the preview manager to which a manager hands its
// preview requests (type 2). The preview manager shares the retriever and
// the engine of the manager that made it and asks it for properties through
// `owner`, that manager's adapter.
#pragma once

#include <functional>

class FIDataRetriever;
class FIIPEngine2;
class FIPManager;

class FIPPreviewManager
{
public:
    using Factory = std::function<FIPManager*(FIPManager* owner, FIDataRetriever* retriever, FIIPEngine2* engine)>;

    // A new preview manager owned by the caller, or null when none can be
    // made.
    static FIPManager* Create(FIPManager* owner, FIDataRetriever* retriever, FIIPEngine2* engine);
    // Deletes a non-null preview manager and nulls the pointer.
    static void Destroy(FIPManager*& manager);

    // Replaces the factory behind Create (tests use fakes); an empty factory
    // restores the built-in one. Returns the factory in place before.
    static Factory SetFactory(Factory factory);
};
