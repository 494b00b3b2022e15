// FLoadRequest: one question to a file loader (FILoader) and its answer.
// The data retriever makes, hands over and deletes these records. While the
// state is kStateWorking the record belongs to the loader, apart from the
// cancel flag; the outputs are read after the state has left it. Every
// output starts at 0 and stays 0 when the loader does not answer it.
#pragma once

#include "FAsync.h"
#include "FPixmap.h"
#include "FUnicodeStr.h"

#include <cstdint>

class FPropList;

// Brings a calibration block into the byte order of the host, in place, on
// the loader's thread before the block is reported loaded; false when the
// block is malformed.
using FCalibrationNormaliser = bool (*)(void* data, uint32_t size);

struct FLoadRequest
{
    enum Kind : uint32_t
    {
        kCountImages = 0,       // out m_uiParam: the number of images
        kImage = 1,             // in m_uiParam: index; out width, height, kinds; decodes into m_pDestPixmap
        kPlainCalibration = 2,  // out m_uiParam: size, m_uiWidth: 1; copies into m_pBuffer
        kCodedCalibration = 3,  // the same for the decoded block, m_uiWidth: 2
        kProperties = 4,        // fills m_pPropList
        kModify = 5,            // writes the settings of m_pPropList into the file
        kUniqueID = 6,          // adds the identifier to m_pPropList
    };

    // Image kinds reported for kImage.
    enum ImageKind : uint32_t
    {
        kImageUnusable = 0,
        kImageRaw = 1,
        kImageDark = 2,
        kImageDarkSubtracted = 3,
        kImagePreview = 4,  // fit for display as a preview
    };

    FUnicodeStr m_usURL;
    Kind m_eKind = kCountImages;
    FAsync m_Async;                     // progress (decoding only), state, error, text; the caller's cancel
    uint32_t m_uiParam = 0;             // see Kind
    uint32_t m_uiWidth = 0;             // kImage: width; calibration: block type code
    uint32_t m_uiHeight = 0;            // kImage: height
    uint32_t m_eImageKind = kImageUnusable;
    FPixmap::Type m_ePixmapType = 0;
    FPixmap* m_pDestPixmap = nullptr;   // kImage: the pixmap to decode into, of the reported type and size
    FPropList* m_pPropList = nullptr;   // kProperties, kUniqueID: the list to fill; kModify: the settings
    void* m_pBuffer = nullptr;          // calibration: where the block goes; null asks for its size only
    uint32_t m_uiBufferSize = 0;        // calibration: the bytes at m_pBuffer
    FCalibrationNormaliser m_pfnNormalise = nullptr;  // calibration: run over a loaded block when set
};
