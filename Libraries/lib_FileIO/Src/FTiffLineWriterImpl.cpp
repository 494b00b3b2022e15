/*
 * Keeps the state of one TIFF being written: the handle, the current directory's layout and the
 * count of directories done. The line writer opens the handle and fills the layout; OnNewDirectory
 * clears the layout. A null handle marks a finished file, on which Open throws.
 */
#include "FTiffLineWriterImpl.h"

#include "FBrenikTag.h"
#include "FException.h"
#include "FExceptionTIFF.h"
#include "TiffTagKeys.h"
#include "tif_FFileSpace.h"

FTiffLineWriterImpl::FTiffLineWriterImpl(const unsigned short* url) : m_strURL(url)
{
}

FTiffLineWriterImpl::~FTiffLineWriterImpl()
{
    CloseQuietly();
}

void FTiffLineWriterImpl::OnNewDirectory()
{
    m_iStoredType = 0;
    m_iRowBytes = 0;
    m_iCols = 0;
    m_iRows = 0;
    m_iNextRow = 0;
}

TIFF* FTiffLineWriterImpl::Open() const
{
    if (m_pTiff == nullptr)
        throw FExceptionFileWrite("TiffLineWriter: the file is already finished");
    return m_pTiff;
}

void FTiffLineWriterImpl::Check(int ok, const char* message) const
{
    // libtiff's setters return 0 on failure.
    if (ok == 0)
        TIFFThrowWriteError(m_pTiff, message);
}

void FTiffLineWriterImpl::SetText(unsigned int tag, const char* text, const char* message) const
{
    Check(TIFFSetField(Open(), tag, text), message);
}

void FTiffLineWriterImpl::WriteRecord(FBrenikTag& record, const std::vector<FString>& extras) const
{
    TIFF* tif = Open();
    // The count covers keys and values together, so two properties give 4; the joined text is
    // added only if the count was accepted.
    if (!extras.empty() && record.SetTag(kTiffExtraCountSignature, static_cast<int>(extras.size())))
        record.SetTag(kTiffExtraTextSignature,
                      static_cast<const char*>(FBrenikTag::StringJam(static_cast<int>(extras.size()), extras.data())));
    char* buffer = nullptr;
    int size = 0;
    const char* message = "FTiffLineWriter: while writing Brenik tag.";
    if (!record.GetBuffer(buffer, size, true))
        throw FExceptionFileWrite(message);
    // The field is counted in 32-bit words: 64 bytes give 16.
    const int ok = TIFFSetExtraField(tif, kTiffTagBrenik, static_cast<std::uint32_t>(size) / 4, buffer);
    // Freed before Check, which can throw.
    delete[] buffer;
    Check(ok, message);
}

void FTiffLineWriterImpl::Finish()
{
    TIFF* tif = Open();
    if (m_iRowBytes != 0)
    {
        // An incomplete image is refused before its directory is written.
        if (m_iNextRow < m_iRows)
            throw FExceptionFileWrite(FString("TiffLineWriter: only %d of %d rows written", m_iNextRow, m_iRows));
        Check(TIFFWriteDirectoryURL(tif), "TiffLineWriter: while writing a directory");
        ++m_iDirectoriesWritten;
        OnNewDirectory();
    }
    else if (m_iDirectoriesWritten == 0)
    {
        throw FExceptionWriteUninitialized("TiffLineWriter");
    }
    // Flushed while the handle is still held, so that a late write error can be thrown.
    Check(TIFFFlushURL(tif), "TiffLineWriter: while flushing the file");
    // Cleared before closing, so the destructor does not close it again.
    m_pTiff = nullptr;
    TIFFCloseURL(tif);
}

void FTiffLineWriterImpl::CloseQuietly() noexcept
{
    TIFF* tif = m_pTiff;
    m_pTiff = nullptr;
    TIFFCloseURL(tif);
}
