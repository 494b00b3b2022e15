#include "FJPEGLineWriterImpl.h"

#include "FDebug.h"
#include "FIFile.h"

FJPEGLineWriterImpl::~FJPEGLineWriterImpl()
{
    // Destroying accepts an object that was never created (no memory
    // manager) as well as one that failed.
    jpeg_destroy_compress(&m_Compress);
    CloseFile();
}

void FJPEGLineWriterImpl::CloseFile()
{
    if (m_pFile == nullptr)
        return;
    FDebugPrintf("~FJPEGLineWriter: closing file.\n");
    m_pFile->Close();
    m_pFile = nullptr;
}
