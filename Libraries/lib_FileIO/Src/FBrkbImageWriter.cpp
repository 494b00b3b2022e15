/*
 * Forwards the writer's public calls to one implementation object, which holds the header in
 * memory and the layout that tells where each field lies in the file. Setters patch the file first
 * and then the header in memory, from which the getters answer. Some fields depend on the file
 * version, so their accessors test for them and report absence by null, 0 or false. Completion
 * happens through Finish, or in the destructor if that is still outstanding.
 */
#include "FBrkbImageWriter.h"

#include <cstdio>
#include <cstring>

#include "FBrkbImageWriterImpl.h"
#include "FDebug.h"
#include "FIFile.h"

FBrkbImageWriter::FBrkbImageWriter(const unsigned short* url, const FSize& size, bool update)
    : m_pImpl(new FBrkbImageWriterImpl)
{
    // The destructor does not run for an object whose constructor throws, so the implementation
    // has to be deleted here before the exception goes on.
    try
    {
        m_pImpl->Open(url, size, update);
    }
    catch (...)
    {
        delete m_pImpl; // closes the file
        throw;
    }
}

FBrkbImageWriter::~FBrkbImageWriter()
{
    if (!m_pImpl->IsFinished())
    {
        // An exception that leaves a destructor ends the program, so a failure is only printed.
        // Callers that have to know about it call Finish themselves beforehand.
        try
        {
            m_pImpl->Finish();
        }
        catch (const FException& e)
        {
            FDebugPrintf("FBrkbImageWriter: the file could not be completed: %s %s\n", e.What(), e.Why());
        }
    }
    delete m_pImpl;
}

void FBrkbImageWriter::Finish()
{
    m_pImpl->Finish();
}

unsigned FBrkbImageWriter::GetRotation()
{
    return m_pImpl->m_Header.m_iRotation;
}

unsigned FBrkbImageWriter::GetMarkBits()
{
    return m_pImpl->m_Header.m_iMarkBits;
}

const char* FBrkbImageWriter::GetWhiteBalance()
{
    // The pointer leads into the writer's own header, so it must not be used after the writer is
    // destroyed.
    return m_pImpl->HasLabels() ? m_pImpl->m_Header.m_szWhiteBalance : nullptr;
}

unsigned FBrkbImageWriter::GetExtendedDataCount()
{
    return m_pImpl->GetExtendedDataCount();
}

unsigned FBrkbImageWriter::GetExtendedDataType(unsigned slot)
{
    // A slot out of range gives 0, which cannot be told from a stored 0; GetExtendedDataCount
    // gives the limit.
    return slot < m_pImpl->GetExtendedDataCount() ? m_pImpl->m_Header.m_aExtendedTypes[slot] : 0;
}

unsigned FBrkbImageWriter::GetExtendedData(unsigned slot)
{
    return slot < m_pImpl->GetExtendedDataCount() ? m_pImpl->m_Header.m_aExtendedData[slot] : 0;
}

void FBrkbImageWriter::SetRotation(unsigned degrees)
{
    // The file comes first: if the patch throws, the header in memory keeps the old value.
    m_pImpl->PatchU32(m_pImpl->m_pLayout->rotation, degrees);
    m_pImpl->m_Header.m_iRotation = degrees;
}

void FBrkbImageWriter::SetMarkBits(unsigned bits)
{
    m_pImpl->PatchU32(m_pImpl->m_pLayout->markBits, bits);
    m_pImpl->m_Header.m_iMarkBits = bits;
}

bool FBrkbImageWriter::SetWhiteBalance(const char* label)
{
    const size_t length = std::strlen(label);
    // One byte of the field is kept for the terminating zero, so a label of exactly
    // kBrkbLabelBytes characters is already too long.
    if (length >= kBrkbLabelBytes)
    {
        printf("In SetWhiteBalance FAILURE: strlen(sWhiteBalance) = %d\n", static_cast<int>(length));
        return false;
    }
    if (!m_pImpl->HasLabels())
    {
        printf("In SetWhiteBalance FAILURE: m_iFileVersion = %d\n", static_cast<int>(m_pImpl->m_Header.m_iVersion));
        return false;
    }
    m_pImpl->PatchLabel(m_pImpl->m_pLayout->whiteBalance, label, length, m_pImpl->m_Header.m_szWhiteBalance);
    return true;
}

bool FBrkbImageWriter::SetColorMode(const char* label)
{
    const size_t length = std::strlen(label);
    // The layout test has to precede the patch, as a negative colorMode marks a missing field and
    // is no position.
    if (length >= kBrkbLabelBytes || m_pImpl->m_Header.m_iVersion < kBrkbVersion2_3 || m_pImpl->m_pLayout->colorMode < 0)
        return false;
    m_pImpl->PatchLabel(m_pImpl->m_pLayout->colorMode, label, length, m_pImpl->m_Header.m_szColorMode);
    return true;
}

bool FBrkbImageWriter::SetExtendedDataType(unsigned slot, BrkbExtendedDataType type)
{
    if (slot >= m_pImpl->GetExtendedDataCount())
        return false;
    // The file stores one byte per type, so the slot number is added directly to the start of the
    // table.
    const unsigned char byte = type;
    m_pImpl->Patch(m_pImpl->m_pLayout->extendedTypes + slot, &byte, 1);
    m_pImpl->m_Header.m_aExtendedTypes[slot] = byte;
    return true;
}

bool FBrkbImageWriter::SetExtendedData(unsigned slot, unsigned value)
{
    if (slot >= m_pImpl->GetExtendedDataCount())
        return false;
    // Values take 4 bytes each, so slot 3 lies 12 bytes into the table.
    m_pImpl->PatchU32(m_pImpl->m_pLayout->extendedValues + 4 * slot, value);
    m_pImpl->m_Header.m_aExtendedData[slot] = value;
    return true;
}

// This and the three write calls below add no checks of their own, and exceptions pass to the
// caller.
void FBrkbImageWriter::WriteImage(const FPixmap& pixmap, BrkbImageType type)
{
    m_pImpl->WriteImage(pixmap, type);
}

void FBrkbImageWriter::WriteImage(const void* data, unsigned size, FSize& dims, unsigned rowSize, BrkbImageType type,
                                  int pixelFormat)
{
    m_pImpl->WriteImage(data, size, dims, rowSize, type, pixelFormat);
}

void FBrkbImageWriter::WriteCamFile(const void* data, unsigned size, BrkbCamFileType type)
{
    m_pImpl->WriteCamFile(data, size, type);
}

void FBrkbImageWriter::WriteProperties(const FPropList* list)
{
    m_pImpl->WriteProperties(list);
}
