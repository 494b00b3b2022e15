/*
 * Starts the platform's opener for a file or a URL and tells the user when that fails. Both entry
 * points hand `Opened` a function that starts their opener, so failures are handled in one place:
 * an error at the start is shown and returned to the caller, a non-zero status that arrives later
 * is logged and shown.
 */
#include "DocumentOpener.h"

#include <functional>

#include "FAlert.h"
#include "FDebug.h"
#include "FLocalizedString.h"
#include "FMainQueue.h"
#include "FPlatformPath.h"
#include "FPlatformWorkspace.h"
#include "VisibleText.h"

namespace DocumentOpener
{
namespace
{
void Alert(const std::string& target)
{
    FAlert::Run(FAlert::kWarningStyle, FLocalizedString::Get("DocumentCannotOpen"), VisibleText::Name(FPlatformPath::DecodeName(target)),
                {FLocalizedString::Get("OK")});
}

// Reports a failure to start at once, and one of the opener later.
int Opened(const std::string& target, const std::function<int(std::function<void(int)>)>& open)
{
    // The status may arrive after this function has returned, so the callback holds its own copy
    // of `target`.
    const int error = open([target](int status) {
        if (status == 0)
            return;
        FDebugPrintf("DocumentOpener: the opener of %s ended with %d\n", target.c_str(), status);
        // Posted so that the alert runs from the main queue and not inside the opener's callback.
        FMainQueue::Post([target] { Alert(target); });
    });
    if (error != 0)
    {
        FDebugPrintf("DocumentOpener: %s cannot be opened (%d)\n", target.c_str(), error);
        Alert(target);
    }
    return error;
}
} // namespace

int OpenFile(const std::string& path)
{
    return Opened(path, [&path](std::function<void(int)> ended) {
        return FPlatformWorkspace::OpenFile(path, std::move(ended));
    });
}

int OpenURL(const std::string& url)
{
    return Opened(url, [&url](std::function<void(int)> ended) {
        return FPlatformWorkspace::OpenURL(url, std::move(ended));
    });
}
} // namespace DocumentOpener
