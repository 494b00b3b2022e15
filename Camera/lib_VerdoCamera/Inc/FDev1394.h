// One camera opened by its camera path for the object's lifetime, with the
// linkage's register reads and writes as members. Works for every transport
// of the linkage (FireWire, USB, file), in spite of its name.
//
// Addresses are given as two 32-bit halves, the high half first. Every member
// answers false (or its stated default) when no camera is open.
#pragma once

class FDev1394Imp;

class FDev1394 {
 public:
  // Opens the named camera, or the first attached one that opens for null.
  explicit FDev1394(const char* cameraPath);
  virtual ~FDev1394();
  FDev1394(const FDev1394&) = delete;
  FDev1394& operator=(const FDev1394&) = delete;

  // Lists the attached cameras' paths as lines ("\n" between them) and
  // returns their number. `size` is the buffer's size on entry and the size
  // needed (terminator included) on return; paths are appended while they
  // fit. Without a buffer a size of 0 asks for the size needed, any other size
  // returns 0 at once and changes nothing.
  static unsigned int EnumerateDevices(char* buffer, unsigned int& size);

  // The open camera's path, or null.
  const char* GetDeviceName() const;
  bool IsConnected();

  bool Read(unsigned int high, unsigned int low, unsigned int count, void* buffer, unsigned int packetSize);
  bool ReadBytes(unsigned int high, unsigned int low, unsigned int count, void* buffer, unsigned int packetSize);
  bool Write(unsigned int high, unsigned int low, unsigned int count, void* buffer, unsigned int packetSize);
  bool WriteBytes(unsigned int high, unsigned int low, unsigned int count, const void* buffer,
                  unsigned int packetSize);
  bool ReadBig(unsigned int high, unsigned int low, unsigned int count, void* buffer, unsigned int packetSize);
  // The quadlet, or `fallback` without a camera or after a failed read.
  unsigned int Read(unsigned int high, unsigned int low, unsigned int fallback);
  // The linkage's result unchanged; 0 without a camera.
  int ReadInteger(unsigned int high, unsigned int low, unsigned int* value);
  bool Write(unsigned int high, unsigned int low, unsigned int value);

 private:
  FDev1394Imp* m_pImp;
};
