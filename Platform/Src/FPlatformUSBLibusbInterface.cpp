/*
 * Moves data through the endpoints of one USB interface, addressed by pipe number. Open claims the
 * interface on the borrowed device handle, and m_Open records the claim so that Close or the
 * destructor releases it. ReadPipe and WritePipe look the endpoint up with Find, check its
 * direction, and let Transfer pick the libusb call by transfer type. Pipe 0 is the control pipe:
 * it has no entry in m_Endpoints, and reads and writes on it fail here.
 */
#include "FPlatformUSBLibusbInterface.h"

#include <libusb.h>

#include <climits>

#include "FPlatformUSBLibusb.h"

namespace
{
// libusb takes lengths as int.
bool FitsLibusbLength(std::uint32_t size) { return size <= static_cast<std::uint32_t>(INT_MAX); }
}

FPlatformUSBLibusbInterface::FPlatformUSBLibusbInterface(libusb_device_handle* handle, std::uint8_t number,
                                                         std::vector<Endpoint> endpoints)
    : m_Handle(handle), m_Number(number), m_Endpoints(std::move(endpoints))
{
}

FPlatformUSBLibusbInterface::~FPlatformUSBLibusbInterface()
{
    if (m_Open)
        libusb_release_interface(m_Handle, m_Number);
}

std::uint32_t FPlatformUSBLibusbInterface::Open()
{
    const std::uint32_t result = FPlatformUSBLibusb::ResultFromLibusb(libusb_claim_interface(m_Handle, m_Number));
    m_Open = result == kUSBResultSuccess;
    return result;
}

// Closing an interface that is not open succeeds. The claim counts as gone even when libusb
// reports an error, so the destructor does not release it a second time.
std::uint32_t FPlatformUSBLibusbInterface::Close()
{
    if (!m_Open)
        return kUSBResultSuccess;
    m_Open = false;
    return FPlatformUSBLibusb::ResultFromLibusb(libusb_release_interface(m_Handle, m_Number));
}

// Pipe 0 is not counted, so the count is also the highest valid pipe number.
std::uint32_t FPlatformUSBLibusbInterface::GetEndpointCount(std::uint8_t& count)
{
    count = static_cast<std::uint8_t>(m_Endpoints.size());
    return kUSBResultSuccess;
}

std::uint32_t FPlatformUSBLibusbInterface::GetPipeProperties(std::uint8_t pipe, FPlatformUSBPipeProperties& properties)
{
    if (pipe == 0)
    {
        properties = FPlatformUSBPipeProperties{};
        return kUSBResultSuccess;
    }
    const Endpoint* endpoint = Find(pipe);
    if (endpoint == nullptr)
        return kUSBResultFailed;
    // The low two bits of the attributes hold the transfer type; in isochronous endpoints higher
    // bits carry other settings, so 0x0D gives 1.
    properties.transferType = endpoint->attributes & 3;
    // The top bit of the address is the direction: 0x81 is endpoint 1 in, 0x01 is endpoint 1 out.
    properties.direction = (endpoint->address & LIBUSB_ENDPOINT_IN) != 0 ? kUSBDirectionIn : kUSBDirectionOut;
    properties.maxPacketSize = endpoint->maxPacketSize;
    return kUSBResultSuccess;
}

// `size` is the buffer's capacity on entry and the bytes received on return. It is set to 0 first,
// so an early failure reports no data.
std::uint32_t FPlatformUSBLibusbInterface::ReadPipe(std::uint8_t pipe, void* buffer, std::uint32_t& size,
                                                    std::uint32_t noDataTimeout, std::uint32_t completionTimeout)
{
    const std::uint32_t asked = size;
    size = 0;
    const Endpoint* endpoint = Find(pipe);
    if (endpoint == nullptr || (endpoint->address & LIBUSB_ENDPOINT_IN) == 0 || !FitsLibusbLength(asked))
        return kUSBResultFailed;
    int done = 0;
    const int result = Transfer(*endpoint, static_cast<unsigned char*>(buffer), static_cast<int>(asked), &done,
                                FPlatformUSBTimeout(noDataTimeout, completionTimeout));
    // Set whatever the result, because a transfer that timed out may already have delivered part
    // of the data.
    size = done > 0 ? static_cast<std::uint32_t>(done) : 0;
    return FPlatformUSBLibusb::ResultFromLibusb(result);
}

// Unlike ReadPipe this has no way to return a partial count, so success means that all `size`
// bytes were sent.
std::uint32_t FPlatformUSBLibusbInterface::WritePipe(std::uint8_t pipe, const void* buffer, std::uint32_t size,
                                                     std::uint32_t noDataTimeout, std::uint32_t completionTimeout)
{
    const Endpoint* endpoint = Find(pipe);
    if (endpoint == nullptr || (endpoint->address & LIBUSB_ENDPOINT_IN) != 0 || !FitsLibusbLength(size))
        return kUSBResultFailed;
    int done = 0;
    // libusb does not write through the buffer of an out transfer.
    auto* bytes = const_cast<unsigned char*>(static_cast<const unsigned char*>(buffer));
    const int result = Transfer(*endpoint, bytes, static_cast<int>(size), &done,
                                FPlatformUSBTimeout(noDataTimeout, completionTimeout));
    if (result < 0)
        return FPlatformUSBLibusb::ResultFromLibusb(result);
    // A write that moved fewer bytes without an error still failed.
    return static_cast<std::uint32_t>(done) == size ? kUSBResultSuccess : kUSBResultFailed;
}

std::uint32_t FPlatformUSBLibusbInterface::ResetPipe(std::uint8_t pipe)
{
    // The control pipe clears itself with the next request.
    if (pipe == 0)
        return kUSBResultSuccess;
    const Endpoint* endpoint = Find(pipe);
    if (endpoint == nullptr)
        return kUSBResultFailed;
    // Clears the halt on the endpoint, which a transfer that ended in kUSBResultPipeStalled needs
    // before the pipe can be used again.
    return FPlatformUSBLibusb::ResultFromLibusb(libusb_clear_halt(m_Handle, endpoint->address));
}

// Pipe 1 is m_Endpoints[0]. Pipe 0 and numbers past the last endpoint give null. The vector is not
// changed after construction, so the pointer stays valid.
const FPlatformUSBLibusbInterface::Endpoint* FPlatformUSBLibusbInterface::Find(std::uint8_t pipe) const
{
    return pipe >= 1 && pipe <= m_Endpoints.size() ? &m_Endpoints[pipe - 1] : nullptr;
}

int FPlatformUSBLibusbInterface::Transfer(const Endpoint& endpoint, unsigned char* bytes, int length, int* done,
                                          unsigned int timeout)
{
    switch (endpoint.attributes & 3)
    {
    case LIBUSB_TRANSFER_TYPE_BULK:
        return libusb_bulk_transfer(m_Handle, endpoint.address, bytes, length, done, timeout);
    case LIBUSB_TRANSFER_TYPE_INTERRUPT:
        return libusb_interrupt_transfer(m_Handle, endpoint.address, bytes, length, done, timeout);
    default:
        // Control and isochronous endpoints end up here, and callers see kUSBResultFailed.
        return LIBUSB_ERROR_NOT_SUPPORTED;
    }
}
