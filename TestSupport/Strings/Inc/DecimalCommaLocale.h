// Switches LC_NUMERIC of the test process to a locale with a decimal comma
// for the lifetime of the object, restoring the previous setting afterwards.
// An installed German locale is used when present; otherwise one is built
// with localedef into a private folder once per process. Available() is
// false when neither works (the caller skips its test).
#pragma once

#include <string>

class DecimalCommaLocale
{
public:
    DecimalCommaLocale();
    ~DecimalCommaLocale();
    DecimalCommaLocale(const DecimalCommaLocale&) = delete;
    DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;

    bool Available() const { return m_active; }

private:
    std::string m_previous;
    bool m_active = false;
};
