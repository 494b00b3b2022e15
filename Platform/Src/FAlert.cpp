/*
 * Shows an alert through the installed presenter, or writes it to stderr and answers with the
 * first button when none is installed. Run and RunSheet fetch the presenter under a mutex but call
 * it after the lock is released, and SetPresenter swaps it under the same mutex.
 */
#include "FAlert.h"

#include <cstdio>
#include <mutex>
#include <string>

#include <unicode/unistr.h>

namespace
{
std::mutex& PresenterMutex()
{
    static std::mutex m;
    return m;
}

std::shared_ptr<FAlert::Presenter>& InstalledPresenter()
{
    // Allocated once and never deleted, so the pointer stays valid for alerts raised while static
    // objects are being destroyed.
    static auto* presenter = new std::shared_ptr<FAlert::Presenter>;
    return *presenter;
}

std::shared_ptr<FAlert::Presenter> CurrentPresenter()
{
    std::lock_guard<std::mutex> lock(PresenterMutex());
    // The copy keeps the presenter alive through a call even when SetPresenter replaces it
    // meanwhile.
    return InstalledPresenter();
}

std::string AlertTextUTF8(const std::u16string& text)
{
    std::string out;
    // False says that the text need not end in a null; ICU reads the buffer in place here, without
    // a copy.
    icu::UnicodeString(false, text.data(), static_cast<int32_t>(text.size())).toUTF8String(out);
    return out;
}

// Without a presenter the alert is written to stderr and the first button
// is taken.
int ToStderr(const FAlert::Request& request)
{
    static const char* const kStyles[] = {"warning", "information", "critical"};
    const int style = static_cast<int>(request.style);
    std::string text = std::string("[") + (style >= 0 && style <= 2 ? kStyles[style] : "alert") + "] " +
                       AlertTextUTF8(request.message);
    if (!request.informative.empty())
        text += "\n  " + AlertTextUTF8(request.informative);
    if (!request.buttons.empty())
    {
        text += "\n  (";
        for (size_t i = 0; i < request.buttons.size(); ++i)
            text += (i ? " / " : "") + AlertTextUTF8(request.buttons[i]);
        text += ")";
    }
    std::fprintf(stderr, "%s\n", text.c_str());
    return FAlert::kFirstButton;
}
} // namespace

int FAlert::Run(Style style, const std::u16string& message, const std::u16string& informative,
                const std::vector<std::u16string>& buttons)
{
    Request request;
    request.style = style;
    request.message = message;
    request.informative = informative;
    request.buttons = buttons;
    return Run(request);
}

int FAlert::Run(const Request& request)
{
    if (const auto presenter = CurrentPresenter())
        return presenter->Run(request);
    return ToStderr(request);
}

void FAlert::RunSheet(const Request& request, std::function<void(int)> done)
{
    if (const auto presenter = CurrentPresenter())
    {
        presenter->RunSheet(request, std::move(done));
        return;
    }
    const int answer = ToStderr(request);
    // Without a presenter, `done` runs on the calling thread before RunSheet returns.
    if (done)
        done(answer);
}

std::shared_ptr<FAlert::Presenter> FAlert::SetPresenter(std::shared_ptr<Presenter> presenter)
{
    std::lock_guard<std::mutex> lock(PresenterMutex());
    // Handed back to the caller, so the old presenter is not destroyed under the lock.
    std::shared_ptr<Presenter> previous = InstalledPresenter();
    InstalledPresenter() = std::move(presenter);
    return previous;
}
