// The device notifier: its thread's start and end.
#include "FDeviceNotify.h"

#include "FDebug.h"
#include "FDeviceNotifyImpl.h"

FDeviceNotify::FDeviceNotify(DeviceTransport transport) : m_pImp(new FDeviceNotifyImpl(transport)) {}

FDeviceNotify::~FDeviceNotify() {
  FDeviceNotifyImpl& d = *m_pImp;
  if (d.thread != nullptr) {
    {
      std::lock_guard<std::mutex> guard(d.portMutex);
      d.stop = true;
    }
    d.portChanged.notify_all();
    if (!d.exitEvent.Wait(1000)) FDebugPrintf("~FDeviceNotify: thread never exited!\n");
    // Waits until the thread has ended: the record is freed only then.
    FIThread::Destroy(d.thread);
  }
  delete m_pImp;
}

void FDeviceNotify::SetDeviceAddHandler(void (*handler)(unsigned int)) { m_pImp->addHandler = handler; }

void FDeviceNotify::SetDeviceRemoveHandler(void (*handler)(unsigned int)) { m_pImp->removeHandler = handler; }

void FDeviceNotify::Start() {
  FDeviceNotifyImpl& d = *m_pImp;
  if (d.thread != nullptr) return;
  try {
    d.thread = FIThread::Create(FDeviceNotifyImpl::main, &d, 2);
  } catch (...) {
    FDebugPrintf("FDeviceNotify::Start: Unable to start the thread!\n");
    d.firstPassEvent.Set();
  }
}

bool FDeviceNotify::WaitForFirstPass(int timeoutMs) {
  FEvent& pass = m_pImp->firstPassEvent;
  if (!pass.Wait(timeoutMs)) return false;
  pass.Set();  // stays set for later waits
  return true;
}
