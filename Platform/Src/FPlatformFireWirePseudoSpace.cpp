/*
 * Routes one delivery to the write, read or skipped-packet handler that fits its kind, and
 * completes the command itself when that handler is not set.
 */
#include "FPlatformFireWirePseudoSpace.h"

void FPlatformFireWirePseudoSpace::Dispatch(FPlatformFireWireDelivery& delivery)
{
    switch (delivery.kind)
    {
    case FPlatformFireWireDelivery::kWrite:
        if (m_WriteHandler != nullptr)
        {
            m_WriteHandler(this, delivery.command, delivery.length, delivery.packet.data(), delivery.node,
                           delivery.high, delivery.low, m_RefCon);
            return;
        }
        break;
    case FPlatformFireWireDelivery::kRead:
        if (m_ReadHandler != nullptr)
        {
            m_ReadHandler(this, delivery.command, delivery.length, delivery.offset, delivery.node, delivery.high,
                          delivery.low, m_RefCon);
            return;
        }
        break;
    case FPlatformFireWireDelivery::kSkipped:
        if (m_SkippedPacketHandler != nullptr)
        {
            m_SkippedPacketHandler(this, delivery.command, delivery.skipped);
            return;
        }
        break;
    }
    // Reached when no handler took the delivery: a read without a read handler, for example, ends
    // here as kFireWireResultFailed, since nobody else was given the command.
    ClientCommandIsComplete(delivery.command, kFireWireResultFailed);
}
