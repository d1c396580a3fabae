#include "utils/CommBridgeImpl.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/FileModes.h"
#include "platform/PlatformSettings.h"
#include "utils/LibraryLog.h"
#include "utils/StringUtils.h"

namespace {

const char* const kComponent = "CommBridge";
const size_t kHeaderSize = 12;
// Empty reads granted to a peer that has not opened its writing end yet.
const int kMaxEmptyReads = 1000;
const int kWriteTries = 3000;

void sleepMs(unsigned int ms) { usleep(ms * 1000); }

// The uid whose FIFOs the helper side accepts.
uid_t requestingUid() {
    std::string text = platform::PlatformSettings::env("TRV_REQUESTING_UID");
    if (!text.empty()) {
        char* end = nullptr;
        errno = 0;
        unsigned long value = strtoul(text.c_str(), &end, 10);
        if (errno == 0 && end && *end == '\0' && text[0] != '-') return static_cast<uid_t>(value);
        return static_cast<uid_t>(-1);  // unreadable: matches no file
    }
    return getuid();
}

std::string newLockName() {
    std::string guid;
    StringUtils::GUIDString(guid);
    return "qmt.CB.PipeDataTransfer" + guid;
}

bool trustedFifo(const struct stat& st, uid_t owner) {
    return S_ISFIFO(st.st_mode) && st.st_nlink == 1 && st.st_uid == owner && (st.st_mode & 077) == 0;
}

// Removes the FIFO at path when it is still the one made (st_ino 0: none was).
void removeIfMade(const std::string& path, const struct stat& made) {
    struct stat now;
    if (made.st_ino == 0 || lstat(path.c_str(), &now) != 0) return;
    if (S_ISFIFO(now.st_mode) && now.st_dev == made.st_dev && now.st_ino == made.st_ino) unlink(path.c_str());
}

}  // namespace

const char* const CommBridgeImpl::kReadErrorText = "Error in reading data from the pipe";
const char* const CommBridgeImpl::kClosedPipeText = "Pipe is closed on other end or is invalid";
const char* const CommBridgeImpl::kWriteErrorText = "Error in sending the data to the pipe";

CommBridgeImpl::CommBridgeImpl()
    : readerThread_(),
      readerStarted_(false),
      lockName_(newLockName()),
      running_(false),
      connected_(false),
      callback_(nullptr),
      callbackContext_(nullptr),
      readHandle_(-1),
      writeHandle_(-1),
      lock_(lockName_),
      expectedOwner_(0) {}

CommBridgeImpl::~CommBridgeImpl() {
    // A reader left running would use this object after it is gone.
    if (readerStarted_ && !pthread_equal(readerThread_, pthread_self())) closeBridge();
}

bool CommBridgeImpl::isValidPipeName(const std::string& pipeName) {
    return !pipeName.empty() && pipeName != "." && pipeName != ".." &&
           pipeName.find('/') == std::string::npos;
}

int CommBridgeImpl::checkPipe(const std::string& path, bool parentSide, const char* existsText,
                              const char* createFailText, struct stat* madeHere) {
    const uid_t owner = parentSide ? geteuid() : expectedOwner_;
    madeHere->st_ino = 0;
    for (int pass = 0; pass < 2; ++pass) {
        struct stat st;
        int exists = lstat(path.c_str(), &st);
        if (exists == 0) {
            if (S_ISLNK(st.st_mode) || st.st_nlink > 1) return -4;
            if (!trustedFifo(st, owner)) return -4;
            LF_LIBLOG(30, kComponent, "%s", existsText);
            return 0;
        }
        // The helper never makes the pair: a missing FIFO is refused.
        if (!parentSide) return -4;
        int err = platform::MakeFifoWithMode(path.c_str(), 0600);
        int made = err == 0 ? 0 : -1;
        if (made == 0) {
            // Nobody else can replace an entry of ours in the sticky "/tmp".
            if (lstat(path.c_str(), madeHere) != 0) madeHere->st_ino = 0;
            return 0;
        }
        if (err != EEXIST) {
            LF_LIBLOG(50, kComponent, createFailText, exists, made, err);
            return -6;
        }
        LF_LIBLOG(30, kComponent, "%s", existsText);  // made meanwhile: check what is there
    }
    return -4;
}

bool CommBridgeImpl::acceptableFd(int fd, bool parentSide) const {
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    return trustedFifo(st, parentSide ? geteuid() : expectedOwner_);
}

int CommBridgeImpl::initCommBridge(PipeContext context, const std::string& pipeName, bool waitForPeer,
                                   unsigned int timeoutMs, Callback callback, void* callbackContext, bool) {
    LF_LIBLOG(10, kComponent, "Inside initCommBridge, creating pipe %s", pipeName.c_str());
    AMBRELUtils::AutoAcquireCriticalSection guard(lock_);
    if (callback) {
        callback_ = callback;
        callbackContext_ = callbackContext;
    }
    if (connected_) {
        LF_LIBLOG(30, kComponent, "Pipe already initialized.");
        return 5;
    }
    if (pipeName.empty()) {
        LF_LIBLOG(40, kComponent, "Pipe name is empty.");
        return -7;
    }
    if (!isValidPipeName(pipeName)) {
        LF_LIBLOG(40, kComponent, "Pipe name is invalid.");
        return -7;
    }
    if (context < kParent || context > kHelperAlt) {
        LF_LIBLOG(40, kComponent, "Pipe context is invalid with value %i", static_cast<int>(context));
        return -7;
    }
    const bool parentSide = context == kParent || context == kParentAlt;
    expectedOwner_ = parentSide ? geteuid() : requestingUid();
    pipeBase_ = "/tmp/" + pipeName;
    const std::string readPath = pipeBase_ + (parentSide ? "_IN" : "_OUT");
    const std::string writePath = pipeBase_ + (parentSide ? "_OUT" : "_IN");

    // A set-up that does not connect leaves no FIFO of its own behind.
    struct stat madeWrite, madeRead;
    madeWrite.st_ino = madeRead.st_ino = 0;
    auto refuse = [&](int result) {
        removeIfMade(writePath, madeWrite);
        removeIfMade(readPath, madeRead);
        return result;
    };
    int rc = checkPipe(writePath, parentSide, "Write pipe already exists.",
                       "Creating write pipe failed with access code %i and mkfifo code %i, errno = %i",
                       &madeWrite);
    if (rc != 0) return refuse(rc);
    rc = checkPipe(readPath, parentSide, "Read pipe already exists.",
                   "Creating read pipe failed with access code %i & mkfifo code %i, errno = %i", &madeRead);
    if (rc != 0) return refuse(rc);

    int readFd = open(readPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    LF_LIBLOG(10, kComponent, "Opening read pipe returned status %i", readFd);
    if (readFd == -1) {
        int err = errno;
        LF_LIBLOG(50, kComponent, "Opening read pipe failed with return code %i, errno = %i", readFd, err);
        return refuse(err == ELOOP ? -4 : -6);
    }
    // The path was checked before the open; the opened file must be that FIFO too.
    if (!acceptableFd(readFd, parentSide)) {
        close(readFd);
        return refuse(-4);
    }

    const unsigned int attempts = waitForPeer ? timeoutMs / 500 : 1;
    int writeFd = -1;
    for (unsigned int i = 0; i < attempts; ++i) {
        writeFd = open(writePath.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        int err = errno;
        sleepMs(500);
        if (writeFd != -1) break;
        if (err != ENXIO) {
            LF_LIBLOG(50, kComponent, "Opening write pipe failed with errno %i", err);
            close(readFd);
            return refuse(err == ELOOP ? -4 : -6);
        }
    }
    LF_LIBLOG(10, kComponent, "Opening write pipe returned status %i", writeFd);
    if (writeFd == -1) {
        LF_LIBLOG(50, kComponent, "Opening write pipe failed. Errno couldn't be determined.");
        close(readFd);
        return refuse(4);
    }
    if (!acceptableFd(writeFd, parentSide)) {
        close(writeFd);
        close(readFd);
        return refuse(-4);
    }

    // Both handles stay non-blocking: the reader polls, so closeBridge never
    // waits on a read that only the peer could end.
    rc = startReader(readFd, writeFd);
    return rc == 0 ? 0 : refuse(rc);
}

int CommBridgeImpl::startReader(int readFd, int writeFd) {
    {
        std::lock_guard<std::mutex> handles(handleMutex_);
        readHandle_ = readFd;
        writeHandle_ = writeFd;
    }
    connected_ = true;
    queue_.clearQueue();
    // A write to a pipe without a reader then fails with EPIPE instead of ending the process.
    signal(SIGPIPE, SIG_IGN);
    running_ = true;
    int created = pthread_create(&readerThread_, nullptr, &CommBridgeImpl::listenerThread, this);
    if (created != 0) {
        LF_LIBLOG(50, kComponent, "Creating new thread for read pipe failed with status %i.", created);
        running_ = false;
        closeBridge();
        return -6;
    }
    readerStarted_ = true;
    return 0;
}

void* CommBridgeImpl::listenerThread(void* bridge) {
    static_cast<CommBridgeImpl*>(bridge)->mac_listenerThread();
    return nullptr;
}

ssize_t CommBridgeImpl::readSome(void* buffer, size_t size, int* error, int* handle) {
    std::lock_guard<std::mutex> handles(handleMutex_);
    *handle = readHandle_;
    if (readHandle_ == -1) {
        *error = EBADF;
        return -1;
    }
    ssize_t n = read(readHandle_, buffer, size);
    *error = n < 0 ? errno : 0;
    return n;
}

void CommBridgeImpl::mac_listenerThread() {
    int emptyReads = 0;
    auto closedOrInvalid = [this](int handle) {
        LF_LIBLOG(30, kComponent, "Pipe %i is closed on other end or is invalid", handle);
        closePipes();
        insertErrorPacket(kClosedPipeText);
    };
    if (!running_) return;
    while (running_) {
        if (!connected_) return;
        // Header.
        unsigned char header[kHeaderSize];
        uint32_t bodyLength = 0;
        bool haveHeader = false;
        while (running_ && connected_ && !haveHeader) {
            sleepMs(5);
            int err = 0, handle = -1;
            ssize_t n = readSome(header, kHeaderSize, &err, &handle);
            if (n == 0) {
                if (emptyReads < kMaxEmptyReads) {
                    ++emptyReads;
                    continue;
                }
                closedOrInvalid(handle);
                return;
            }
            if (n < 0) {
                if (err == EAGAIN || err == EINTR) continue;
                if (!running_ || !connected_) return;  // closed by the owner meanwhile
                LF_LIBLOG(40, kComponent, "Error in reading packet info from the pipe %i, errno = %i", handle,
                          err);
                closePipes();
                insertErrorPacket(kReadErrorText);
                return;
            }
            if (static_cast<size_t>(n) != kHeaderSize) {
                closedOrInvalid(handle);
                return;
            }
            emptyReads = kMaxEmptyReads;  // from now on an empty read means the peer left
            memcpy(&bodyLength, header + 8, 4);
            if (bodyLength > kMaxBody || bodyLength == 0) {
                closedOrInvalid(handle);
                return;
            }
            haveHeader = true;
        }
        if (!haveHeader) return;

        // Body.
        std::vector<char> body(bodyLength);
        size_t got = 0;
        while (got < bodyLength) {
            if (!running_ || !connected_) return;
            int handle = -1;
            {
                std::lock_guard<std::mutex> handles(handleMutex_);
                handle = readHandle_;
            }
            if (handle == -1) return;
            pollfd pfd{handle, POLLIN, 0};
            poll(&pfd, 1, 5);
            int err = 0;
            ssize_t n = readSome(body.data() + got, bodyLength - got, &err, &handle);
            if (n == 0) {
                closedOrInvalid(handle);
                return;
            }
            if (n < 0) {
                if (err == EAGAIN || err == EINTR) continue;
                if (!running_ || !connected_) return;
                LF_LIBLOG(40, kComponent, "Error in reading packet buffer from the pipe %i, errno = %i",
                          handle, err);
                closePipes();
                insertErrorPacket(kReadErrorText);
                return;
            }
            got += static_cast<size_t>(n);
            if (got < bodyLength) usleep(500);
        }
        CBPacket packet;
        memcpy(&packet.type, header, 4);
        memcpy(&packet.tag, header + 4, 4);
        size_t textLength = strnlen(body.data(), bodyLength);
        packet.text.assign(body.data(), textLength);
        packet.length = static_cast<uint32_t>(textLength + 1);
        pushPacket(packet);
    }
}

int CommBridgeImpl::writeAll(const char* bytes, size_t size) {
    size_t written = 0;
    int tries = 0;
    for (;;) {
        int handle = -1, err = 0;
        ssize_t n;
        {
            std::lock_guard<std::mutex> handles(handleMutex_);
            handle = writeHandle_;
            if (handle == -1) {
                n = -1;
                err = EBADF;
            } else {
                n = write(handle, bytes + written, size - written);
                err = n < 0 ? errno : 0;
            }
        }
        if (n == 0) {
            LF_LIBLOG(40, kComponent, "Aborting write on pipe %i , pipe closed on other end.", handle);
            return -1;
        }
        if (n < 0 && err != EAGAIN && err != EINTR) {
            LF_LIBLOG(40, kComponent, "Aborting write on pipe %i , errno: %i", handle, err);
            return -1;
        }
        if (n > 0) written += static_cast<size_t>(n);
        if (written == size) return 0;
        if (n < 0 && err == EINTR) continue;
        sleepMs(10);
        if (++tries >= kWriteTries) {
            LF_LIBLOG(40, kComponent, "Aborting write on pipe %i , max tries exceeded", handle);
            return 3;
        }
    }
}

int CommBridgeImpl::CBWritePacket(const CBPacket& packet) {
    AMBRELUtils::AutoAcquireCriticalSection guard(lock_);
    int handle;
    {
        std::lock_guard<std::mutex> handles(handleMutex_);
        handle = writeHandle_;
    }
    if (!connected_) {
        LF_LIBLOG(40, kComponent, "Pipe %i not initialized, aborting write.", handle);
        return -4;
    }
    const size_t length = packet.text.size() + 1;
    if (length > kMaxBody) {
        LF_LIBLOG(40, kComponent, "Data size %i is larger than max buffer size, aborting write.",
                  static_cast<int>(length));
        return 2;
    }
    unsigned char header[kHeaderSize];
    const uint32_t wireLength = static_cast<uint32_t>(length);
    memcpy(header, &packet.type, 4);
    memcpy(header + 4, &packet.tag, 4);
    memcpy(header + 8, &wireLength, 4);
    if (handle == -1) {
        LF_LIBLOG(40, kComponent, "Out pipe handle is invalid, aborting write.");
        return -1;
    }
    int rc = writeAll(reinterpret_cast<const char*>(header), kHeaderSize);
    if (rc == -1) {
        LF_LIBLOG(40, kComponent, "Writing info packet to pipe failed with error code %i", rc);
        closePipes();
        insertErrorPacket(kWriteErrorText);
        return -1;
    }
    if (rc == 3) {
        LF_LIBLOG(40, kComponent, "Writing info packet to pipe failed with error code %i", rc);
        return 3;
    }
    rc = writeAll(packet.text.c_str(), length);  // the text and its zero byte
    if (rc != 0) {
        LF_LIBLOG(40, kComponent, "Writing data packet to pipe failed with error code %i", rc);
        closePipes();
        insertErrorPacket(kWriteErrorText);
        return -1;
    }
    return 0;
}

int CommBridgeImpl::CBReadPacket(CBPacket& packet) {
    if (queue_.pop(packet)) return 0;
    if (!connected_) return -4;
    packet = CBPacket();
    return 1;
}

int CommBridgeImpl::closeBridge() {
    LF_LIBLOG(10, kComponent, "Inside closeBridge");
    running_ = false;
    closePipes();
    LF_LIBLOG(10, kComponent, "All pipes closed properly");
    if (!readerStarted_) return 0;  // nothing to join
    int rc = pthread_join(readerThread_, nullptr);
    int result = 0;
    if (rc != 0) {
        LF_LIBLOG(40, kComponent, "pthread_join failed with return code %i", rc);
        // Called on the reader itself: it ends on its own once this call returns.
        if (rc == EDEADLK) pthread_detach(readerThread_);
        result = -3;
    }
    readerStarted_ = false;
    readerThread_ = pthread_t();
    return result;
}

bool CommBridgeImpl::closePipes() {
    std::lock_guard<std::mutex> handles(handleMutex_);
    if (writeHandle_ != -1) {
        LF_LIBLOG(10, kComponent, "Closing outPipe %i", writeHandle_);
        close(writeHandle_);
    }
    if (readHandle_ != -1) {
        LF_LIBLOG(10, kComponent, "Closing inPipe %i", readHandle_);
        close(readHandle_);
    }
    writeHandle_ = -1;
    readHandle_ = -1;
    connected_ = false;
    return true;
}

void CommBridgeImpl::insertErrorPacket(const std::string& text) {
    CBPacket packet;
    packet.type = kErrorPacket;
    packet.tag = kTag;
    packet.length = static_cast<uint32_t>(text.size() + 1);
    packet.text = text;
    pushPacket(packet);
}

bool CommBridgeImpl::pushPacket(const CBPacket& packet) {
    bool pushed = queue_.push(packet);
    if (callback_) callback_(callbackContext_);
    return pushed;
}

int CommBridgeImpl::createPipePair(const std::string& pipeName) {
    if (!isValidPipeName(pipeName)) return -7;
    const std::string base = "/tmp/" + pipeName;
    const std::string paths[2] = {base + "_IN", base + "_OUT"};
    for (const auto& path : paths) {
        struct stat st;
        if (lstat(path.c_str(), &st) == 0) return -4;
    }
    for (int i = 0; i < 2; ++i) {
        int err = platform::MakeFifoWithMode(paths[i].c_str(), 0600);
        if (err != 0) {
            if (i == 1) unlink(paths[0].c_str());
            return err == EEXIST ? -4 : -6;
        }
    }
    return 0;
}

void CommBridgeImpl::removePipePair(const std::string& pipeName) {
    if (!isValidPipeName(pipeName)) return;
    const std::string base = "/tmp/" + pipeName;
    for (const char* suffix : {"_IN", "_OUT"}) {
        const std::string path = base + suffix;
        struct stat st;
        if (lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode) && st.st_uid == geteuid())
            unlink(path.c_str());
    }
}

int CommBridgeImpl::initWithDescriptors(int readFd, int writeFd, Callback callback, void* callbackContext) {
    AMBRELUtils::AutoAcquireCriticalSection guard(lock_);
    if (callback) {
        callback_ = callback;
        callbackContext_ = callbackContext;
    }
    if (connected_) return 5;
    return startReader(readFd, writeFd);
}
