// The camera device wrapper over the camera linkage.
#include "FDev1394.h"

#include <cstring>

#include "CameraLinkage.h"

// Holds the open camera for FDev1394. The methods that talk to the camera test the pointer first,
// so an object whose open failed can still be called and reports failure.
class FDev1394Imp {
 public:
  CameraControlBlock* control = nullptr;  // null when no camera opened
};

FDev1394::FDev1394(const char* cameraPath) : m_pImp(new FDev1394Imp) {
  m_pImp->control = OpenCameraWithDefault(cameraPath);
}

// Closing must come before the delete, since the control pointer lives in the deleted object.
FDev1394::~FDev1394() {
  if (m_pImp->control != nullptr) CloseCamera(m_pImp->control);
  delete m_pImp;
}

// Writes the camera paths, separated by newlines, and sets size to the bytes the full list needs.
// A caller can pass a null buffer with size 0 to learn that size, then call again. For "ab" and
// "cde" the need is 1 + 2 = 3, then 3 + 3 + 1 = 7, the last byte being the terminator.
unsigned int FDev1394::EnumerateDevices(char* buffer, unsigned int& size) {
  if (buffer == nullptr && size != 0) return 0;
  // A buffer of size 0 has no room even for the terminator.
  if (buffer != nullptr && size > 0) buffer[0] = '\0';
  const u32 count = CountAttachedCameras();
  u64 needed = 1;
  u64 used = 0;
  char path[kCameraPathBytes];
  for (u32 n = 0; n < count; ++n) {
    if (GetPathOfNthCamera(n, path) != 1) continue;
    const u64 length = std::strlen(path);
    needed += length + (n != 0 ? 1 : 0);
    // needed only grows, so once one path does not fit, no later one is copied and the buffer
    // keeps a terminated list of the paths before it.
    if (buffer != nullptr && needed <= size) {
      if (n != 0) buffer[used++] = '\n';
      // The extra byte copies the terminator, which the next path's newline overwrites.
      std::memcpy(buffer + used, path, length + 1);
      used += length;
    }
  }
  // The sum is kept in 64 bits and capped here, so a huge total cannot wrap to a small size.
  size = needed > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<unsigned int>(needed);
  return count;
}

const char* FDev1394::GetDeviceName() const {
  // The text comes from the control block that the destructor closes, so it should not be kept
  // longer than this object.
  return m_pImp->control != nullptr ? m_pImp->control->path : nullptr;
}

// Asks the linkage on every call, so the answer can change after a successful open.
bool FDev1394::IsConnected() { return m_pImp->control != nullptr && IsCameraReadable(m_pImp->control) != 0; }

// The address halves arrive as high, low but the linkage takes low, high; the transfer methods
// here all swap them. Only a result of 1 counts as success.
bool FDev1394::Read(unsigned int high, unsigned int low, unsigned int count, void* buffer,
                    unsigned int packetSize) {
  return m_pImp->control != nullptr &&
         ReadIntegersFromCamera(m_pImp->control, low, high, buffer, count, packetSize) == 1;
}

bool FDev1394::ReadBytes(unsigned int high, unsigned int low, unsigned int count, void* buffer,
                         unsigned int packetSize) {
  return m_pImp->control != nullptr && ReadBytesFromCamera(m_pImp->control, low, high, buffer, count, packetSize) == 1;
}

bool FDev1394::Write(unsigned int high, unsigned int low, unsigned int count, void* buffer,
                     unsigned int packetSize) {
  return m_pImp->control != nullptr &&
         WriteIntegersToCamera(m_pImp->control, low, high, buffer, count, packetSize) == 1;
}

bool FDev1394::WriteBytes(unsigned int high, unsigned int low, unsigned int count, const void* buffer,
                          unsigned int packetSize) {
  return m_pImp->control != nullptr && WriteBytesToCamera(m_pImp->control, low, high, buffer, count, packetSize) == 1;
}

bool FDev1394::ReadBig(unsigned int high, unsigned int low, unsigned int count, void* buffer,
                       unsigned int packetSize) {
  return m_pImp->control != nullptr &&
         ReadIntegersFromCamera_CameraDriven(m_pImp->control, low, high, buffer, count, packetSize) == 1;
}

// A register that holds the fallback value looks the same as a failed read. Callers that must tell
// them apart need ReadInteger.
unsigned int FDev1394::Read(unsigned int high, unsigned int low, unsigned int fallback) {
  u32 value = 0;
  if (m_pImp->control == nullptr || ReadIntegerFromCamera(m_pImp->control, low, high, &value) != 1) return fallback;
  return value;
}

// Passes on the linkage's own result instead of a bool. Without a camera it returns 0 and leaves
// value untouched.
int FDev1394::ReadInteger(unsigned int high, unsigned int low, unsigned int* value) {
  if (m_pImp->control == nullptr) return 0;
  return ReadIntegerFromCamera(m_pImp->control, low, high, value);
}

bool FDev1394::Write(unsigned int high, unsigned int low, unsigned int value) {
  return m_pImp->control != nullptr && WriteIntegerToCamera(m_pImp->control, low, high, value) == 1;
}
