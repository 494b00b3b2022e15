/*
 * Keeps the recorded length beside the string: Assign and Append reset both together, while
 * Reserve changes only the storage. New text is built before the old is replaced, so a source
 * inside it stays readable.
 */
#include "FStringImpl.h"

#include <memory>

#include "CLocaleFormat.h"

void FStringImpl::Assign(std::string_view text)
{
    std::string copy(text); // the text may lie in our own storage
    m_str.swap(copy);
    m_len = m_str.size();
}

void FStringImpl::Append(std::string_view text)
{
    std::string joined;
    joined.reserve(m_len + text.size());
    joined.append(Text());
    joined.append(text);
    m_str.swap(joined);
    m_len = m_str.size();
}

char* FStringImpl::Reserve(size_t n)
{
    // Never shrinks; added bytes are zero.
    if (m_str.size() < n)
        m_str.resize(n, '\0');
    return m_str.data();
}

void FStringImpl::FormatV(const char* format, va_list args)
{
    const size_t kScratch = 10000;
    std::unique_ptr<char[]> scratch(new char[kScratch]);
    CLocaleVformatCut(scratch.get(), kScratch, format, args);
    Assign(std::string_view(scratch.get())); // up to the first zero byte
}
