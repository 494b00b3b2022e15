// The calls a stand-in window controller received, by operation name, in
// order. The stand-ins keep the main window's code that drives the review,
// saving, slide-show and import windows testable until those windows exist.
#pragma once

#include <charconv>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

class RecordingStub
{
public:
    const std::vector<std::string>& calls() const { return m_calls; }
    // The same calls with their arguments, "setK7RMode(true, false)": flags
    // as true or false, numbers in C notation, texts in double quotes,
    // pointers as their address in hexadecimal ("null" for none).
    const std::vector<std::string>& callsWithArguments() const { return m_callsWithArguments; }
    void clearCalls()
    {
        m_calls.clear();
        m_callsWithArguments.clear();
    }

    // A call as callsWithArguments shows it.
    template <typename... Args>
    static std::string CallText(std::string_view name, const Args&... args)
    {
        std::string text(name);
        text += '(';
        bool first = true;
        ((text += (first ? "" : ", "), text += ArgumentText(args), first = false), ...);
        text += ')';
        return text;
    }

    template <typename T>
    static std::string ArgumentText(const T& value)
    {
        if constexpr (std::is_same_v<T, bool>)
            return value ? "true" : "false";
        else if constexpr (std::is_same_v<T, std::nullptr_t>)
            return "null";
        else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>)
            return std::to_string(static_cast<long long>(value));
        else if constexpr (std::is_floating_point_v<T>)
        {
            char buffer[64];
            const auto end = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value)).ptr;
            return std::string(buffer, end);
        }
        else if constexpr (std::is_convertible_v<const T&, std::string_view>)
            return '"' + std::string(std::string_view(value)) + '"';
        else if constexpr (std::is_pointer_v<T>)
            return AddressText(reinterpret_cast<const void*>(value));
        else
            return AddressText(reinterpret_cast<const void*>(value.get()));
    }

protected:
    template <typename... Args>
    void record(std::string call, const Args&... args)
    {
        m_callsWithArguments.push_back(CallText(call, args...));
        m_calls.push_back(std::move(call));
    }

private:
    static std::string AddressText(const void* address)
    {
        if (address == nullptr)
            return "null";
        char buffer[32] = "0x";
        const auto end = std::to_chars(buffer + 2, buffer + sizeof buffer, reinterpret_cast<std::uintptr_t>(address), 16).ptr;
        return std::string(buffer, end);
    }

    std::vector<std::string> m_calls;
    std::vector<std::string> m_callsWithArguments;
};
