// FDataRequest: one question to the data retriever (FIDataRetriever) about
// an image file, and its answer. The caller owns the record, fills it, hands
// it to Request and calls Idle until the state leaves kStateWorking; in the
// meantime it changes nothing but the cancel flag.
#pragma once

#include "FAsync.h"
#include "FUnicodeStr.h"

#include <cstdint>

class FIDataObject;
class FPropList;

struct FDataRequest
{
    enum Kind : uint32_t
    {
        kInfo = 0,
        kData = 1,
        kModify = 2,  // writes the settings of m_pPropList into the file
    };

    // Info questions (m_uiSubKind) and where their answers land.
    enum InfoQuestion : uint32_t
    {
        kInfoImageCount = 0,            // m_uiParam: the count
        kInfoImage = 1,                 // image m_uiParam: m_uiResult0 width, 1 height, 2 image kind, 3 pixmap type
        kInfoPlainCalibrationSize = 2,  // m_uiParam: the size in bytes, m_uiResult0: the type code
        kInfoCodedCalibrationSize = 3,  // nothing copied back
        kInfoProperties = 4,            // m_pPropList is filled
        kInfoUniqueID = 5,              // m_pPropList gets "UNIQUEID" (and "rpUniqueID" for raw files)
    };

    // Data items (m_uiSubKind): m_pDataObject is the result.
    enum DataItem : uint32_t
    {
        kDataImage = 0,              // image m_uiParam
        kDataPlainCalibration = 1,
        kDataCodedCalibration = 2,   // the decoded block
    };

    FUnicodeStr m_usURL;
    Kind m_eKind = kInfo;
    FAsync m_Async;
    uint32_t m_uiSubKind = 0;
    uint32_t m_uiParam = 0;
    FPropList* m_pPropList = nullptr;  // info 4 and 5: the list to fill; modify: the settings (stays the caller's)
    uint32_t m_uiResult0 = 0;
    uint32_t m_uiResult1 = 0;
    uint32_t m_uiResult2 = 0;
    uint32_t m_uiResult3 = 0;
    // After a data request ends done: a handle with one reference that
    // belongs to the caller (release it with RemoveRef); null otherwise.
    FIDataObject* m_pDataObject = nullptr;
};
