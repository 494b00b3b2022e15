// The engine's procedures for stages 1, 3 and 4, the tone curves and free
// rotation. The pixel work of these stages is not in this build yet: each
// procedure checks the inputs its request must carry and then fails the
// request, so that callers see the same error path they will see for a
// request that fails inside the stage.
#include "FIPEngine2.h"

#include "FDebug.h"
#include "FException.h"
#include "FIPERequestGenerateToneLUT.h"
#include "FIPERequestRotate.h"
#include "FIPERequestStage1.h"
#include "FIPERequestStage3.h"
#include "FIPERequestStage4.h"

namespace
{
[[noreturn]] void NotAvailable(const char* procedure)
{
    throw FException(procedure);
}
}  // namespace

void FIPEngine2::priProcessStage1(FIPERequestStage1* r)
{
    FASSERT(r != nullptr);
    FASSERT(r->m_pCambData != nullptr);
    FASSERT(r->m_pDarkImage != nullptr);
    FASSERT(r->m_pOutImage != nullptr);
    FASSERT(r->m_pRawImage != nullptr);
    NotAvailable("FIPEngine2::priProcessStage1: stage 1 is not available");
}

void FIPEngine2::priProcessStage3(FIPERequestStage3* r)
{
    FASSERT(r != nullptr);
    FASSERT(r->m_pCambData != nullptr);
    FASSERT(r->m_pOutImage != nullptr);
    FASSERT(r->m_pOutImageL != nullptr);
    FASSERT(r->m_pOutImageRtnx != nullptr);
    FASSERT(r->m_pStage2ImageRtnx != nullptr);
    FASSERT(r->m_pStage2Image != nullptr);
    FASSERT(r->m_pTempData != nullptr);
    NotAvailable("FIPEngine2::priProcessStage3: stage 3 is not available");
}

void FIPEngine2::priProcessStage4(FIPERequestStage4* r)
{
    FASSERT(r != nullptr);
    FASSERT(r->m_pOutImage != nullptr);
    FASSERT(r->m_pStage3Image != nullptr);
    FASSERT(r->m_pStage3ImageL != nullptr);
    FASSERT(r->m_pStage3ImageRtnx != nullptr);
    FASSERT(r->m_pToneLUT != nullptr);
    FASSERT(r->m_pRtnxLUT != nullptr);
    FASSERT(r->m_pGammaLUT != nullptr);
    NotAvailable("FIPEngine2::priProcessStage4: stage 4 is not available");
}

void FIPEngine2::priProcessGenerateToneLUT(FIPERequestGenerateToneLUT* r)
{
    FASSERT(r != nullptr);
    FASSERT(r->m_pToneLUT != nullptr);
    NotAvailable("FIPEngine2::priProcessGenerateToneLUT: tone curves are not available");
}

void FIPEngine2::priProcessRotate(FIPERequestRotate* r)
{
    FASSERT(r != nullptr);
    FASSERT(r->m_pInImage != nullptr);
    FASSERT(r->m_pOutImage != nullptr);
    NotAvailable("FIPEngine2::priProcessRotate: rotation is not available");
}
