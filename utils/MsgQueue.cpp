#include "utils/MsgQueue.h"

#include "utils/NativeCriticalSection.h"

namespace {
AMBRELUtils::NativeCriticalSection& queueLock() {
    static AMBRELUtils::NativeCriticalSection lock("qmt.CB.messageQueue");
    return lock;
}
}  // namespace

bool MsgQueue::push(const CommunicationBridge::CBPacket& packet) {
    AMBRELUtils::AutoAcquireCriticalSection guard(queueLock());
    packets_.push_back(packet);
    return true;
}

bool MsgQueue::pop(CommunicationBridge::CBPacket& packet) {
    AMBRELUtils::AutoAcquireCriticalSection guard(queueLock());
    if (packets_.empty()) return false;
    packet = std::move(packets_.front());
    packets_.pop_front();
    return true;
}

bool MsgQueue::clearQueue() {
    AMBRELUtils::AutoAcquireCriticalSection guard(queueLock());
    packets_.clear();
    return true;
}
