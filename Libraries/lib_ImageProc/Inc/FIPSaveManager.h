// FIPSaveManager: makes the save manager to which a manager hands its save
// requests (type 6). The save manager sends its own sub-requests through
// `owner`, the adapter of the manager that made it.
#pragma once

#include <functional>

class FIPManager;

class FIPSaveManager
{
public:
    using Factory = std::function<FIPManager*(FIPManager* owner)>;

    // A new save manager owned by the caller, or null when none can be made.
    static FIPManager* Create(FIPManager* owner);
    // Deletes a non-null save manager and nulls the pointer.
    static void Destroy(FIPManager*& manager);

    // Replaces the factory behind Create (tests use fakes); an empty factory
    // restores the built-in one. Returns the factory in place before.
    static Factory SetFactory(Factory factory);
};
