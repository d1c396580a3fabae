#pragma once

#include <atomic>
#include <string>

#include "core/MessageTarget.h"
#include "utils/CommBridgeImpl.h"

struct StartupSteps;

// The one road between the view, the workflow and the workflow of the peer
// process. Every message is a name and a data text in a BootStrapMsg envelope
// (both put in by the rule of core/MessageData, so any bytes come back as sent),
// handed synchronously to the registered handler on the sender's thread;
// envelopes from the peer arrive on the bridge's reader thread and always go
// to this process's workflow.
class MessageGateway {
public:
    using MessageHandler = void (*)(MessageTarget target, const std::string& message);

    MessageGateway();
    // Does not close the pipes; finalize does.
    ~MessageGateway();
    MessageGateway(const MessageGateway&) = delete;
    MessageGateway& operator=(const MessageGateway&) = delete;

    // A non-empty name replaces the GUID made at construction. Always true.
    bool initialize(const std::string& pipeName, MessageHandler handler);
    // Dropped when no handler is registered.
    void sendMessage(MessageTarget target, const std::string& name, const std::string& data);
    // -4 when not connected; otherwise the bridge's write result.
    int sendIPCMessage(const std::string& envelope);
    // Blocks until the peer opens its end: up to ten minutes on the parent's
    // side, 4 s on the helper's, whose parent already waits.
    bool connectOverIPC(bool parentSide);
    // The bridge's callback: delivers what the peer sent.
    void readIPCMessage();
    // Inactive, pipes closed (and removed on the parent side); the bridge's result.
    // Never from the bridge's reader thread.
    int finalize();
    // Sends one last message to the peer, then finalizes before the peer's
    // answer or its end can be read: a peer told to quit then goes without
    // being reported as lost. False when the message could not be written.
    bool finalizeAfterSending(const std::string& name, const std::string& data);
    // Starts a copy of the installer with "--pipename=" (this gateway's name
    // when pipeName is empty); not elevated.
    bool launchSelf(bool fromBox, const std::string& sourceFolder, const std::string& pipeName,
                    bool deploymentWorkflow);
    // Starts an elevated copy through the privileged helper tool; built with
    // the elevation unit.
    bool elevateAndLaunchSelf(bool flag, const std::string& sourceFolder);

    // Makes the FIFO pair of pipeName (this gateway's name when empty) for the
    // calling user before a peer is started on it: a started helper only
    // accepts pipes that already belong to the user who asked for it. A stale
    // pair of this user is replaced; anything else at the paths is refused.
    bool preparePipes(const std::string& pipeName = "");

    const std::string& getPipeName() const { return pipeName_; }
    MessageHandler getHandler() const { return handler_; }
    bool isActive() const { return active_.load(); }
    // The peer closed its end or could not be read since the last connect:
    // nothing more is sent to it, and no wait on it can be answered.
    bool isPeerGone() const { return peerGone_.load(); }
    // Nothing more goes to or comes from the peer; the pipes stay until finalize.
    void clearIPCConnected() { active_ = false; }

    // The gateway of the run once its initialisation step made it; null before
    // and after the context's life.
    static MessageGateway* runGateway();
    // Fills the gateway entries of the run's step table: the gateway is made
    // at initialisation with ApplicationContext::handleMessage as its handler,
    // finalised with the run and destroyed with the context.
    static void installSteps(StartupSteps& steps);

private:
    static void bridgeCallback(void* gateway);
    int writeEnvelope(const std::string& envelope);
    bool buildEnvelope(const std::string& name, const std::string& data, std::string& envelope);
    void deliverFromPeer(const std::string& text);
    void peerGone(int readResult);
    const char* peerName() const { return parentSide_ ? "helper" : "installer"; }

    std::string pipeName_;
    CommBridgeImpl bridge_;
    std::atomic<bool> parentSide_;
    std::atomic<bool> active_;
    std::atomic<bool> peerGone_{false};
    MessageHandler handler_;
    std::string preparedPipeName_;
};
