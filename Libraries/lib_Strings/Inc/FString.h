// FString: an 8-bit string for exception messages, property-map keys and
// values and printf-style text. The text is zero-terminated, holds no zero
// byte; positions and lengths are bytes, -1 means "not found". Copies never
// share storage.
#pragma once

class FStringImpl;

class FString
{
public:
    FString();
    // The text formatted printf-style (at most 9999 characters, cut beyond
    // that; numbers always in the "C" locale). This is the only constructor
    // taking 8-bit text: to hold a text literally, assign it.
    explicit FString(const char* format, ...) __attribute__((format(printf, 2, 3)));
    FString(const FString& other);
    ~FString();

    FString& operator=(const FString& other);
    FString& operator=(const char* text);   // literal, null gives empty
    FString& operator+=(const char* text);  // literal, null does nothing
    FString& operator+=(char c);

    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));

    operator char const*() const;
    int GetLength() const;
    bool IsEmpty() const;
    char GetAt(int i) const;                // std::out_of_range outside the text
    // Room for n bytes and a terminator; the recorded length does not change.
    char* GetBuffer(int n);

    int Compare(const char* text) const;        // as strcmp
    int CompareNoCase(const char* text) const;  // A-Z folded to a-z, then as strcmp

    int Find(const char* needle) const;         // "" found at 0
    int Find(char c) const;
    int ReverseFind(const char* needle) const;  // "" found at the length
    int ReverseFind(char c) const;
    int ReverseFindNoCase(const char* needle) const;
    int FindOneOf(const char* set) const;

    FString Mid(int first, int count) const;
    FString Left(int n) const;
    FString Right(int n) const;
    FString SpanExcluding(const char* set) const;

    void MakeUpper();
    void MakeLower();

private:
    FStringImpl* m_pImpl;
};

FString operator+(const FString& a, const char* b);
