#pragma once

#include <pthread.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <mutex>
#include <string>

#include "utils/CommunicationBridge.h"
#include "utils/MsgQueue.h"
#include "utils/NativeCriticalSection.h"

// Carries text packets over the FIFO pair "/tmp/<name>_IN" and "/tmp/<name>_OUT".
// A reader thread queues every packet that arrives (and every channel failure,
// as an error packet) and calls the owner back on that thread; a failed write
// calls back on the writing thread. A failure disconnects the bridge before
// its error packet is queued, so a callback that writes again gets -4 at once
// instead of failing (and calling back) over and over.
//
// The pair is a channel to a root process, so its files are trusted only when
// they are FIFOs of the right owner with no group or other access: the parent
// side (contexts 1, 2) creates them 0600 for its own user; the helper side
// (3, 4) never creates them and accepts them only when they belong to the user
// that asked for the helper (TRV_REQUESTING_UID, handed over by whoever started
// the helper; the real uid otherwise).
class CommBridgeImpl : public CommunicationBridge {
public:
    CommBridgeImpl();
    // Stops a reader that is still running; owners normally call closeBridge first.
    ~CommBridgeImpl() override;
    CommBridgeImpl(const CommBridgeImpl&) = delete;
    CommBridgeImpl& operator=(const CommBridgeImpl&) = delete;

    // 0 connected; 5 already connected; -7 bad name or context; -4 a pipe path
    // is not an acceptable FIFO; -6 a pipe could not be made or opened, or the
    // reader could not start; 4 the peer did not open its end in time. Any
    // result but 0 and 5 removes the FIFOs that this call made, and no others.
    int initCommBridge(PipeContext context, const std::string& pipeName, bool waitForPeer,
                       unsigned int timeoutMs, Callback callback, void* callbackContext,
                       bool unused) override;
    // The bridge over two descriptors already open (the read end of one pipe,
    // the write end of another), for tests and the fuzz target: nothing is
    // made or checked on disk. The bridge owns both from then on. 0 reading;
    // 5 already connected; -6 the reader could not start (both closed).
    int initWithDescriptors(int readFd, int writeFd, Callback callback, void* callbackContext);
    // 0 written; -4 not connected; 2 text too long; 3 pipe stayed full while
    // the header was written; -1 failure (error packet queued, pipes closed).
    int CBWritePacket(const CBPacket& packet) override;
    // 0 a packet; 1 none while connected (the no-packet marker); -4 none and disconnected.
    int CBReadPacket(CBPacket& packet) override;
    // 0, or -3 when the reader could not be joined (called from the reader itself).
    int closeBridge() override;
    bool closePipes();
    void insertErrorPacket(const std::string& text);
    bool pushPacket(const CBPacket& packet);

    bool isConnected() const { return connected_.load(); }
    const std::string& pipeBase() const { return pipeBase_; }

    // Makes both FIFOs of a pair, 0600 for the calling user, before the peer is
    // started. 0; -7 bad name; -4 something already exists at a path; -6 failure.
    static int createPipePair(const std::string& pipeName);
    // Removes the pair's FIFOs that belong to the calling user.
    static void removePipePair(const std::string& pipeName);
    // Names travel on command lines: only a plain file name is accepted.
    static bool isValidPipeName(const std::string& pipeName);

    // The error texts of the bridge's own packets.
    static const char* const kReadErrorText;
    static const char* const kClosedPipeText;
    static const char* const kWriteErrorText;

private:
    // Takes both handles and starts the reader thread: 0, or -6 (both closed).
    int startReader(int readFd, int writeFd);
    static void* listenerThread(void* bridge);
    void mac_listenerThread();
    // Result of a read of one header or body chunk: >= 0 bytes, -1 error (errno kept).
    ssize_t readSome(void* buffer, size_t size, int* error, int* handle);
    int writeAll(const char* bytes, size_t size);
    // madeHere: the FIFO's file status when this call made it, else st_ino 0.
    int checkPipe(const std::string& path, bool parentSide, const char* existsText,
                  const char* createFailText, struct stat* madeHere);
    bool acceptableFd(int fd, bool parentSide) const;

    std::string pipeBase_;
    pthread_t readerThread_;
    bool readerStarted_;
    std::string lockName_;
    std::atomic<bool> running_;
    std::atomic<bool> connected_;
    Callback callback_;
    void* callbackContext_;
    MsgQueue queue_;
    int readHandle_;
    int writeHandle_;
    AMBRELUtils::NativeCriticalSection lock_;
    // Guards the two handles against being closed while another thread uses them.
    std::mutex handleMutex_;
    uid_t expectedOwner_;
};
