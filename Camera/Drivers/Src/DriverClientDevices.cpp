// The driver clients' device lists.
#include "DriverClientDevices.h"

#include <cstdio>
#include <cstring>

#include "DeviceDriverType.h"
#include "FDebug.h"

namespace {
// How long the first use waits for the devices present to be listed.
constexpr int kFirstPassWaitMs = 1000;

// The name of a handle: its number in decimal.
int WriteName(u32 handle, char* name) {
  return std::snprintf(name, kDeviceNameBytes, "%d", static_cast<int>(handle));
}
}  // namespace

DriverClientDevices::DriverClientDevices(FDeviceNotify::DeviceTransport transport, const char* clientName)
    : transport_(transport), clientName_(clientName) {}

void DriverClientDevices::Initialize(Handler added, Handler removed) {
  if (bClientIsInitialized.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> guard(initLock_);
  if (bClientIsInitialized.load(std::memory_order_relaxed)) return;
  gpDevNotify = new FDeviceNotify(transport_);
  gpDevNotify->SetDeviceAddHandler(added);
  gpDevNotify->SetDeviceRemoveHandler(removed);
  gpDevNotify->Start();
  if (!gpDevNotify->WaitForFirstPass(kFirstPassWaitMs))
    FDebugPrintf("%s::InitializeClient: the attached devices were not all reported within %d ms.\n", clientName_,
                 kFirstPassWaitMs);
  bClientIsInitialized.store(true, std::memory_order_release);
}

void DriverClientDevices::ShutDown() {
  std::lock_guard<std::mutex> guard(initLock_);
  // The notifier's destructor waits until its thread has ended: no handler
  // runs after this.
  delete gpDevNotify;
  gpDevNotify = nullptr;
  gDeviceCritSec.Lock();
  gDeviceArray.clear();
  gDeviceCritSec.Unlock();
  bClientIsInitialized.store(false, std::memory_order_release);
}

void DriverClientDevices::Add(u32 handle) {
  gDeviceCritSec.Lock();
  gDeviceArray.push_back(handle);
  gDeviceCritSec.Unlock();
}

void DriverClientDevices::Remove(u32 handle) {
  gDeviceCritSec.Lock();
  std::erase(gDeviceArray, handle);
  gDeviceCritSec.Unlock();
}

u32 DriverClientDevices::Count() {
  gDeviceCritSec.Lock();
  const u32 count = static_cast<u32>(gDeviceArray.size());
  gDeviceCritSec.Unlock();
  return count;
}

bool DriverClientDevices::NameOf(u32 index, char* name) {
  if (name == nullptr) return false;
  gDeviceCritSec.Lock();
  const bool listed = index < gDeviceArray.size();
  if (listed) WriteName(gDeviceArray[index], name);
  gDeviceCritSec.Unlock();
  return listed;
}

u32 DriverClientDevices::Enumerate(char* buffer, u32* size) {
  if (buffer == nullptr || size == nullptr) return 0;
  const u32 capacity = *size;
  u32 used = 0;
  u32 written = 0;
  gDeviceCritSec.Lock();
  for (u32 handle : gDeviceArray) {
    char name[kDeviceNameBytes];
    const u32 length = static_cast<u32>(WriteName(handle, name)) + 1;
    if (length > capacity - used) break;
    std::memcpy(buffer + used, name, length);
    used += length;
    ++written;
  }
  gDeviceCritSec.Unlock();
  *size = used;
  return written;
}

bool DriverClientDevices::HandleOfName(const char* name, u32* handle) {
  if (name == nullptr || handle == nullptr) return false;
  // A name is exactly what NameOf writes: decimal digits without a sign,
  // blanks or a leading zero, so that one handle has one name and no name
  // with anything around the number opens a device.
  if (name[0] == '\0' || (name[0] == '0' && name[1] != '\0')) return false;
  u64 number = 0;
  for (const char* p = name; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    number = number * 10 + static_cast<u64>(*p - '0');
    if (number > 0xFFFFFFFFull) return false;
  }
  *handle = static_cast<u32>(number);
  return true;
}
