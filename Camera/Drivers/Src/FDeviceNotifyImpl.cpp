// The notifier's thread and its two callbacks.
#include "FDeviceNotifyImpl.h"

#include <new>
#include <vector>

#include "CameraMatching.h"
#include "FDebug.h"

namespace {
// The interest messages that tell a device is going away; a USB watch's
// removal counts as the first.
constexpr u32 kMessageServiceIsTerminated = 0xE0000010u;
constexpr u32 kMessageServiceIsRequestingClose = 0xE0000100u;
static_assert(kMessageServiceIsTerminated == kFireWireMessageServiceIsTerminated &&
              kMessageServiceIsRequestingClose == kFireWireMessageServiceIsRequestingClose);
}  // namespace

void FDeviceNotifyImpl::Queue(Notification notification) {
  {
    std::lock_guard<std::mutex> guard(portMutex);
    port.push_back(std::move(notification));
  }
  portChanged.notify_all();
}

bool FDeviceNotifyImpl::IsCameraUnit(const FPlatformFireWireProperties& properties) {
  const auto specifier = properties.find("Unit_Spec_ID");
  if (specifier == properties.end() || !specifier->second.isNumber) return false;
  const u32 specID = static_cast<u32>(specifier->second.number);
  if (specID != kFireWireVerdoUnitSpecID && specID != kFireWireVerdoUnitSpecIDAlt) return false;
  const auto version = properties.find("Unit_SW_Version");
  if (version == properties.end() || !version->second.isNumber) return false;
  return version->second.number >= kFireWireVerdoUnitSWVersionFirst &&
         version->second.number <= kFireWireVerdoUnitSWVersionLast;
}

void FDeviceNotifyImpl::FireWireUnitArrived(FDeviceNotifyImpl& d, u32 unit,
                                            const FPlatformFireWireProperties& properties) {
  if (!IsCameraUnit(properties)) return;
  const u32 interest =
      d.fireWire->WatchInterest(unit, [&d](u32 service, u32 message) { d.Queue({false, service, message, 0}); });
  if (interest != 0) d.Queue({true, unit, 0, interest});
}

int FDeviceNotifyImpl::main(void* record) {
  auto& d = *static_cast<FDeviceNotifyImpl*>(record);
  {
    std::lock_guard<std::mutex> guard(d.portMutex);
    d.runLoop = true;
  }
  // Every way out before the watch sets the first-pass event too: an owner
  // waiting to list the cameras present must not wait in vain.
  auto endEarly = [&d](int result) {
    {
      std::lock_guard<std::mutex> guard(d.portMutex);
      d.runLoop = false;
    }
    d.firstPassEvent.Set();
    return result;
  };

  d.deviceTable = new (std::nothrow) std::map<u32, u32>;
  if (d.deviceTable == nullptr) {
    FDebugPrintf("FDeviceNotifyImpl::main: CFDictionaryCreateMutable() returned NULL!\n");
    return endEarly(-1);
  }

  switch (d.transport) {
    case FDeviceNotify::kDeviceTransportFireWire:
      d.fireWire = &CurrentPlatformFireWire();
      d.iterator = d.fireWire->WatchUnits(
          [&d](u32 unit, const FPlatformFireWireProperties& properties) { FireWireUnitArrived(d, unit, properties); });
      break;
    case FDeviceNotify::kDeviceTransportUSB:
      d.usb = &CurrentPlatformUSB();
      d.iterator = d.usb->Watch(
          FPlatformUSBMatch{kUSBVerdoVendorID, kUSBVerdoProductID, kUSBVerdoDeviceID},
          [&d](u32 handle) { d.Queue({true, handle, 0, 0}); },
          [&d](u32 handle) { d.Queue({false, handle, kMessageServiceIsTerminated, 0}); });
      break;
    default:
      FDebugPrintf("FDeviceNotifyImpl::main: Unknown device transport!\n");
      return endEarly(0);
  }

  // The devices present, reported by the watch before it returned.
  if (d.iterator != 0) DeviceAddedCallback(&d, d.iterator);
  d.firstPassEvent.Set();

  // Without a watch there is nothing to wait for.
  if (d.iterator != 0) {
    std::unique_lock<std::mutex> lock(d.portMutex);
    for (;;) {
      d.portChanged.wait(lock, [&d] { return d.stop || !d.port.empty(); });
      if (d.stop) break;
      if (d.port.front().arrival) {
        lock.unlock();
        DeviceAddedCallback(&d, d.iterator);
      } else {
        const Notification message = std::move(d.port.front());
        d.port.pop_front();
        lock.unlock();
        DeviceInterestCallback(&d, message.service, message.message, nullptr);
      }
      lock.lock();
    }
  }

  if (d.iterator != 0) {
    if (d.fireWire != nullptr)
      d.fireWire->Unwatch(d.iterator);
    else
      d.usb->Unwatch(d.iterator);
    d.iterator = 0;
  }
  // The interest watches of the devices listed and of the arrivals not yet
  // handled.
  std::vector<u32> interests;
  for (const auto& [service, interest] : *d.deviceTable) interests.push_back(interest);
  {
    std::lock_guard<std::mutex> guard(d.portMutex);
    for (const Notification& n : d.port)
      if (n.arrival) interests.push_back(n.interest);
  }
  for (u32 interest : interests)
    if (interest != 0) d.fireWire->Unwatch(interest);
  d.deviceTable->clear();
  delete d.deviceTable;
  d.deviceTable = nullptr;
  {
    std::lock_guard<std::mutex> guard(d.portMutex);
    d.runLoop = false;
    d.port.clear();
  }
  // The last touch of the record: the destructor may free it from here on.
  d.exitEvent.Set();
  return 0;
}

void FDeviceNotifyImpl::DeviceAddedCallback(void* record, unsigned int iterator) {
  auto& d = *static_cast<FDeviceNotifyImpl*>(record);
  (void)iterator;  // the one watch whose arrivals fill the port
  for (;;) {
    Notification arrival;
    {
      std::lock_guard<std::mutex> guard(d.portMutex);
      if (d.port.empty() || !d.port.front().arrival) return;
      arrival = std::move(d.port.front());
      d.port.pop_front();
    }
    // FireWire units came checked and watched (FireWireUnitArrived).
    if (d.deviceTable->count(arrival.service) != 0) {
      if (arrival.interest != 0) d.fireWire->Unwatch(arrival.interest);
      continue;
    }
    (*d.deviceTable)[arrival.service] = arrival.interest;
    if (d.addHandler != nullptr) d.addHandler(arrival.service);
  }
}

void FDeviceNotifyImpl::DeviceInterestCallback(void* record, unsigned int service, unsigned int message,
                                               void* argument) {
  auto& d = *static_cast<FDeviceNotifyImpl*>(record);
  (void)argument;
  if (message != kMessageServiceIsTerminated && message != kMessageServiceIsRequestingClose) return;
  // A device is reported gone once, whichever of the two messages comes
  // first.
  const auto listed = d.deviceTable->find(service);
  if (listed == d.deviceTable->end()) return;
  if (listed->second != 0) d.fireWire->Unwatch(listed->second);
  d.deviceTable->erase(listed);
  if (d.removeHandler != nullptr) d.removeHandler(service);
}
