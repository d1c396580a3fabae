#include "core/MessageGateway.h"

#include <exception>
#include <vector>

#include "core/AppLog.h"
#include "core/ApplicationContext.h"
#include "core/MessageData.h"
#include "core/QVBSException.h"
#include "core/StartupSteps.h"
#include "utils/FileUtils.h"
#include "utils/ProcessUtils.h"
#include "utils/StringUtils.h"
#include "utils/XMLParser1.h"

namespace {

const char* const kComponent = "MessageGateway";
const unsigned int kConnectTimeoutMs = 600000;
// A helper is started by a parent that already waits on its pipes: one that
// does not come within this long is gone, and the helper must not wait for
// it (with the helper's own 5 s for "quit" it ends within 10 s).
const unsigned int kHelperConnectTimeoutMs = 4000;

bool isEndOfPeer(const std::string& text) {
    // The closed-pipe packet and the bridge's two other error packets all mean
    // that the channel is gone; none of them is an envelope.
    return text == "Terminate channel" || text == CommBridgeImpl::kClosedPipeText ||
           text == CommBridgeImpl::kReadErrorText || text == CommBridgeImpl::kWriteErrorText;
}

// The message name of an envelope, for the debug trail of what crosses to the
// peer; the data are never logged.
std::string envelopeName(const std::string& envelope) {
    std::string name;
    if (!getMessageFieldValue(envelope, "/BootStrapMsg/MsgName", name)) name = "?";
    return name;
}

}  // namespace

MessageGateway::MessageGateway() : parentSide_(false), active_(false), handler_(nullptr) {
    StringUtils::GUIDString(pipeName_);
}

MessageGateway::~MessageGateway() = default;

bool MessageGateway::initialize(const std::string& pipeName, MessageHandler handler) {
    if (!pipeName.empty()) pipeName_ = pipeName;
    handler_ = handler;
    return true;
}

bool MessageGateway::buildEnvelope(const std::string& name, const std::string& data, std::string& envelope) {
    // Name and data go in by the message data rule: plain text as it is, any
    // other bytes Base64-encoded, so that every envelope parses and its
    // receiver reads back exactly what was sent.
    AMBRELUtils::XMLParser1 document;
    void* root = nullptr;
    if (!document.initWithXMLString("<BootStrapMsg/>") || !document.getRootNode(root) ||
        !addMessageValue(document, root, "MsgName", name) ||
        !addMessageValue(document, root, "MsgData", data) || !document.getXMLString(envelope)) {
        LF_APPLOG(50, kComponent, "Failed to build the message envelope for %s", name.c_str());
        return false;
    }
    return true;
}

void MessageGateway::sendMessage(MessageTarget target, const std::string& name, const std::string& data) {
    std::string text;
    if (!buildEnvelope(name, data, text)) return;
    if (handler_) handler_(target, text);
}

int MessageGateway::sendIPCMessage(const std::string& envelope) {
    if (peerGone_) {
        LF_APPLOG(30, kComponent, "The %s is gone; %s is not sent.", peerName(), envelopeName(envelope).c_str());
        return -4;
    }
    if (!active_) return -4;
    return writeEnvelope(envelope);
}

int MessageGateway::writeEnvelope(const std::string& envelope) {
    if (!bridge_.isConnected()) return -4;
    LF_APPLOG(20, kComponent, "Sending to the %s: %s", peerName(), envelopeName(envelope).c_str());
    CommunicationBridge::CBPacket packet;
    packet.type = CommunicationBridge::kMessagePacket;
    packet.tag = CommunicationBridge::kTag;
    packet.length = static_cast<uint32_t>(envelope.size() + 1);
    packet.text = envelope;
    return bridge_.CBWritePacket(packet);
}

bool MessageGateway::connectOverIPC(bool parentSide) {
    parentSide_ = parentSide;
    int rc = bridge_.initCommBridge(parentSide ? CommunicationBridge::kParent : CommunicationBridge::kHelper,
                                    pipeName_, true, parentSide ? kConnectTimeoutMs : kHelperConnectTimeoutMs,
                                    &MessageGateway::bridgeCallback, this,
                                    false);
    if (rc != 0) {
        LF_APPLOG_X(50, kComponent, "IPCCommunications", "Error initializing IPC");
        return false;
    }
    peerGone_ = false;
    active_ = true;
    return true;
}

void MessageGateway::bridgeCallback(void* gateway) {
    static_cast<MessageGateway*>(gateway)->readIPCMessage();
}

void MessageGateway::readIPCMessage() {
    if (!active_) {
        LF_APPLOG(10, kComponent, "Ignoring IPC message as currently not active");
        return;
    }
    // Everything queued is delivered, oldest first: packets that arrived while
    // the gateway was not yet active would otherwise lag one callback behind,
    // and the last of them would never arrive.
    bool tookAny = false;
    for (;;) {
        CommunicationBridge::CBPacket packet;
        int rc = bridge_.CBReadPacket(packet);
        if (rc == 1) return;
        if (rc < 0) {
            if (!tookAny && active_) peerGone(rc);
            return;
        }
        tookAny = true;
        if (isEndOfPeer(packet.text)) {
            if (active_) peerGone(rc);
            continue;
        }
        deliverFromPeer(packet.text);
    }
}

void MessageGateway::deliverFromPeer(const std::string& text) {
    // This runs on the bridge's reader thread (or a writing thread): nothing may
    // escape from here, and a packet the handler refuses is dropped.
    try {
        LF_APPLOG(20, kComponent, "Received from the %s: %s", peerName(), envelopeName(text).c_str());
        if (handler_) handler_(kTargetWorkflow, text);
    } catch (const QVBSException& e) {
        LF_APPLOG_X(50, kComponent, "IPCCommunications", "Dropped a message from the peer process (error %d)",
                    e.getCode());
    } catch (...) {
        LF_APPLOG_X(50, kComponent, "IPCCommunications", "Dropped a message from the peer process");
    }
}

void MessageGateway::peerGone(int readResult) {
    LF_APPLOG(50, kComponent, "readPacket: Failed to ReadPacket. Error code: %d", readResult);
    // Recorded before anyone hears of it: whatever the report sets off must
    // already find every send refused and every wait on the peer answered.
    peerGone_ = true;
    active_ = false;
    LF_APPLOG(50, kComponent, "Lost the %s process: its pipes are closed; nothing more goes to it.", peerName());
    try {
        if (parentSide_) {
            // Retrying needs a helper: the error offers no retry.
            sendMessage(kTargetView, "genericError", getMessageXMLForError(1, false, "", ""));
        } else {
            sendMessage(kTargetWorkflow, "quit", "");
        }
    } catch (...) {
        LF_APPLOG_X(50, kComponent, "IPCCommunications", "The end of the peer process could not be reported");
    }
}

bool MessageGateway::finalizeAfterSending(const std::string& name, const std::string& data) {
    std::string envelope;
    bool sent = buildEnvelope(name, data, envelope);
    const bool wasActive = active_.exchange(false);
    sent = sent && wasActive && writeEnvelope(envelope) == 0;
    finalize();
    return sent;
}

int MessageGateway::finalize() {
    active_ = false;
    int rc = bridge_.closeBridge();
    // The parent made the pair; nobody else removes it.
    if (parentSide_ || preparedPipeName_ == pipeName_) {
        CommBridgeImpl::removePipePair(pipeName_);
        if (preparedPipeName_ == pipeName_) preparedPipeName_.clear();
    }
    return rc;
}

bool MessageGateway::preparePipes(const std::string& pipeName) {
    const std::string name = pipeName.empty() ? pipeName_ : pipeName;
    CommBridgeImpl::removePipePair(name);
    int rc = CommBridgeImpl::createPipePair(name);
    if (rc != 0) {
        LF_APPLOG_X(50, kComponent, "IPCCommunications",
                    "Failed to create the pipes %s for the peer process (%d)", name.c_str(), rc);
        return false;
    }
    preparedPipeName_ = name;
    return true;
}

bool MessageGateway::launchSelf(bool fromBox, const std::string& sourceFolder, const std::string& pipeName,
                                bool deploymentWorkflow) {
    using AMBRELUtils::FileUtils;
    std::string executable;
    if (fromBox) {
        FileUtils::GetDirectoryPath(FileUtils::kDesktopCommon, executable);
        FileUtils::AppendPath(executable, "QVBox");
        FileUtils::AppendPath(executable, "Install.app/Contents/MacOS/Install");
    } else {
        FileUtils::GetDirectoryPath(FileUtils::kSelfApp, executable);
        FileUtils::AppendPath(executable, "Contents/MacOS/Install");
    }
    const std::string name = pipeName.empty() ? pipeName_ : pipeName;
    std::vector<std::string> arguments{"--pipename=" + name};
    if (deploymentWorkflow) arguments.push_back("--qmtWorkFlow=1");
    if (!sourceFolder.empty()) arguments.push_back("--sourceFolder=" + sourceFolder);

    // Starting our own helper: its pipes must exist, and be ours, before it
    // looks for them. A copy started from the box gets the pipes its parent made.
    if (!fromBox && !preparePipes(name)) {
        LF_APPLOG(50, kComponent, "Failed to launch self from path %s", executable.c_str());
        return false;
    }
    unsigned long error = 0, result = 0;
    int unused = 0;
    bool started =
        AMBRELUtils::ProcessUtils::LaunchProcess(executable, arguments, error, false, result, false, unused);
    if (!started) LF_APPLOG(50, kComponent, "Failed to launch self from path %s", executable.c_str());
    return started;
}

namespace {

// The run's gateway, made by its initialisation step and kept until the
// context is destroyed.
MessageGateway* gRunGateway = nullptr;

bool initializeRunGateway(ApplicationContext&, const std::string& pipeName) {
    if (!gRunGateway) gRunGateway = new MessageGateway();
    return gRunGateway->initialize(pipeName, &ApplicationContext::handleMessage);
}

void sendRunMessage(ApplicationContext&, MessageTarget target, const std::string& name,
                    const std::string& data) {
    if (gRunGateway) gRunGateway->sendMessage(target, name, data);
}

void sendRunIPCMessage(ApplicationContext&, const std::string& envelope) {
    if (gRunGateway) gRunGateway->sendIPCMessage(envelope);
}

void finalizeRunGateway(ApplicationContext&) {
    if (gRunGateway) gRunGateway->finalize();
}

void destroyRunGateway(ApplicationContext&) {
    delete gRunGateway;
    gRunGateway = nullptr;
}

}  // namespace

MessageGateway* MessageGateway::runGateway() { return gRunGateway; }

void MessageGateway::installSteps(StartupSteps& steps) {
    steps.initializeGateway = initializeRunGateway;
    steps.sendMessage = sendRunMessage;
    steps.sendIPCMessage = sendRunIPCMessage;
    steps.finalizeGateway = finalizeRunGateway;
    steps.destroyGateway = destroyRunGateway;
}
