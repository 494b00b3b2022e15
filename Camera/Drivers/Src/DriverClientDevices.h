// The list of attached devices that each driver client keeps, fed by its
// device notifier.
//
// Initialize runs once (under a once-guard, so two threads may call it): it
// makes the notifier for the client's transport, starts it and waits up to
// one second for its first pass, so that the devices present are listed
// before the first count. The notifier's handlers change the list on the
// notifier's thread; the callers read it on theirs, always under the
// critical section.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "FCriticalSection.h"
#include "FDeviceNotify.h"
#include "TLTypes.h"

class DriverClientDevices {
 public:
  using Handler = void (*)(unsigned int);

  DriverClientDevices(FDeviceNotify::DeviceTransport transport, const char* clientName);
  DriverClientDevices(const DriverClientDevices&) = delete;
  DriverClientDevices& operator=(const DriverClientDevices&) = delete;

  void Initialize(Handler added, Handler removed);
  // Ends the notifier and empties the list; the next Initialize starts again.
  void ShutDown();

  void Add(u32 handle);
  // Removes every entry of that handle.
  void Remove(u32 handle);
  u32 Count();
  // The name of the device with that index, into at least kDeviceNameBytes.
  bool NameOf(u32 index, char* name);
  u32 Enumerate(char* buffer, u32* size);

  // The handle a name stands for: its decimal number. False for a name that
  // is not exactly the digits NameOf writes (a sign, a blank, a leading zero
  // or any other character refuses it), or whose number does not fit 32 bits.
  static bool HandleOfName(const char* name, u32* handle);

 private:
  const FDeviceNotify::DeviceTransport transport_;
  const char* const clientName_;
  std::mutex initLock_;
  std::atomic<bool> bClientIsInitialized{false};
  FDeviceNotify* gpDevNotify = nullptr;  // guarded by initLock_
  FCriticalSection gDeviceCritSec;
  std::vector<u32> gDeviceArray;  // in the order reported
};
