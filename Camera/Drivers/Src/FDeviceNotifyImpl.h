// The notifier's record and its thread.
//
// The bus's watches report on whatever thread they run; their handlers only
// queue what they report (the notification port). The notifier's thread
// waits on that queue under a condition variable and handles one entry at a
// time: an arrival by DeviceAddedCallback, which takes the arrivals at the
// queue's head, and an interest message by DeviceInterestCallback. So the
// owner's handlers always run on the notifier's thread, in the order the bus
// reported.
//
// A FireWire unit is checked and its interest watch made as the bus reports
// it (FireWireUnitArrived), before it is queued: the bus hands a freed handle
// to the next unit, so a watch made later could cover another unit than the
// one reported.
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

#include "FDeviceNotify.h"
#include "FEvent.h"
#include "FIThread.h"
#include "FPlatformFireWire.h"
#include "FPlatformUSB.h"
#include "TLTypes.h"

class FDeviceNotifyImpl {
 public:
  // One report of a watch.
  struct Notification {
    bool arrival = false;
    u32 service = 0;
    u32 message = 0;   // of an interest message
    u32 interest = 0;  // of a FireWire arrival: its unit's interest watch
  };

  explicit FDeviceNotifyImpl(FDeviceNotify::DeviceTransport transport) : transport(transport) {}
  ~FDeviceNotifyImpl() { delete deviceTable; }

  // The thread.
  static int main(void* record);
  // Reports the arrivals at the head of the port's queue that the watch
  // `iterator` made.
  static void DeviceAddedCallback(void* record, unsigned int iterator);
  // A device's interest message: the two that tell it is going away report
  // its removal, others are ignored.
  static void DeviceInterestCallback(void* record, unsigned int service, unsigned int message, void* argument);

  // Whether a FireWire unit's properties are those of a camera.
  static bool IsCameraUnit(const FPlatformFireWireProperties& properties);
  // A unit the FireWire watch reported: a camera's is watched for its
  // interest messages and queued.
  static void FireWireUnitArrived(FDeviceNotifyImpl& record, u32 unit, const FPlatformFireWireProperties& properties);

  // Queues a report and wakes the thread.
  void Queue(Notification notification);

  const FDeviceNotify::DeviceTransport transport;
  // Key: a reported device; value: its interest watch (FireWire; 0 for USB,
  // whose watch reports removals itself). Made and touched by the thread only.
  std::map<u32, u32>* deviceTable = nullptr;
  // The notification port: the queue the watches fill, under portMutex.
  std::mutex portMutex;
  std::condition_variable portChanged;
  std::deque<Notification> port;
  bool runLoop = false;  // the thread is waiting on the port
  bool stop = false;     // ends the thread
  // The bus the thread watches, fixed when it starts.
  FPlatformFireWire* fireWire = nullptr;
  FPlatformUSB* usb = nullptr;
  u32 iterator = 0;  // the watch of the transport's devices; 0: none

  FIThread* thread = nullptr;
  FEvent exitEvent;
  FEvent firstPassEvent;
  void (*addHandler)(unsigned int) = nullptr;
  void (*removeHandler)(unsigned int) = nullptr;
};
