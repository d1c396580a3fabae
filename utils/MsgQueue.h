#pragma once

#include <deque>

#include "utils/CommunicationBridge.h"

// First-in first-out queue of packets; one process-wide lock guards every queue.
class MsgQueue {
public:
    bool push(const CommunicationBridge::CBPacket& packet);
    // False when empty; the packet is then untouched.
    bool pop(CommunicationBridge::CBPacket& packet);
    bool clearQueue();

private:
    std::deque<CommunicationBridge::CBPacket> packets_;
};
