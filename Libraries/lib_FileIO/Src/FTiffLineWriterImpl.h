// The private state of FTiffLineWriter: the open TIFF, the layout of the
// directory being built and the row conversion buffer.
#pragma once

#include <tiffio.h>

#include <vector>

#include "FPixmap.h"
#include "FString.h"
#include "FUnicodeStr.h"

class FBrenikTag;

class FTiffLineWriterImpl
{
public:
    explicit FTiffLineWriterImpl(const unsigned short* url);
    ~FTiffLineWriterImpl();
    FTiffLineWriterImpl(const FTiffLineWriterImpl&) = delete;
    FTiffLineWriterImpl& operator=(const FTiffLineWriterImpl&) = delete;

    // A fresh directory: no layout, no rows.
    void OnNewDirectory();
    // The open TIFF; FExceptionFileWrite once the file has been finished.
    TIFF* Open() const;
    // Throws the failure of the last libtiff call when `ok` is false.
    void Check(int ok, const char* message) const;
    // A text field (the caller's text, copied by libtiff).
    void SetText(unsigned int tag, const char* text, const char* message) const;
    // Serialises the record, scrambled, into field 37717, with the extra
    // pairs (key, value, key, value ...) jammed into its entries exsu/exst.
    void WriteRecord(FBrenikTag& record, const std::vector<FString>& extras) const;
    // Writes the directory, flushes and closes the file.
    void Finish();
    // Closes the file without reporting anything.
    void CloseQuietly() noexcept;

    TIFF* m_pTiff = nullptr;
    FPixmap::Type m_iStoredType = 0;
    std::vector<unsigned char> m_ConvertBuffer;
    FUnicodeStr m_strURL;
    int m_iRowBytes = 0;
    int m_iCols = 0;
    int m_iRows = 0;
    int m_iNextRow = 0;
    int m_iDirectoriesWritten = 0;
};
