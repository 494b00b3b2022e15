// The step of the development state machine's current state.
#include "IPManager2.h"

#include "FIPManagerRequest.h"

// The development state machine is not in this build yet: a developing
// request fails at its first step.
void IPManager2::priProcessState()
{
    m_pCurrentRequest->m_Async.Fail(FAsync::kErrInternalError,
                                    "IPManager2::priProcessState: developing requests are not available.");
}
