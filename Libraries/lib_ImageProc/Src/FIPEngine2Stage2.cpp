// The engine's stage-2 procedure: one stage 2 at a time in the process. A
// request waiting for its turn looks at its cancel flag every 50 ms and ends
// cancelled when it is set.
#include "FIPEngine2.h"

#include "FIPERequestStage2.h"
#include "FStage2Process.h"

void FIPEngine2::priProcessStage2(FIPERequestStage2* r)
{
    FStage2Process process(r);
    FStage2Process::Turn turn;
    if (!turn.Wait(r->m_Async.m_bCancel))
    {
        r->m_Async.m_eState.store(FAsync::kStateCancelled);
        return;
    }
    process.Run();
    if (m_Stage2Observer)
        m_Stage2Observer(process);
}
