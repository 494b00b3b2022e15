// The engine's stage-2 procedure. Its steps are not in this build yet: it
// checks the inputs the request must carry and then fails the request.
#include "FIPEngine2.h"

#include "FDebug.h"
#include "FException.h"
#include "FIPERequestStage2.h"

void FIPEngine2::priProcessStage2(FIPERequestStage2* r)
{
    FASSERT(r != nullptr);
    FASSERT(r->m_pCambData != nullptr);
    FASSERT(r->m_pStage1Image != nullptr);
    FASSERT(r->m_pRtnxImage != nullptr);
    FASSERT(r->m_pTempData != nullptr);
    FASSERT(r->m_pCaptureProps != nullptr);
    throw FException("FIPEngine2::priProcessStage2: stage 2 is not available");
}
