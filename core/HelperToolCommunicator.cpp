#include "core/HelperToolCommunicator.h"

#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <thread>

#include "core/AppLog.h"
#include "core/DeploymentSettings.h"
#include "platform/HelperToolSocket.h"
#include "platform/PlatformSettings.h"
#include "utils/EventUtils.h"
#include "utils/FileUtils.h"
#include "utils/OSUtils.h"
#include "core/QVBSUtils.h"
#include "utils/QVBSUtils.h"
#include "utils/StringUtils.h"
#include "utils/XMLParser1.h"

using AMBRELUtils::EventUtils;

namespace {

const char* const kComponent = "HelperToolCommunicator";
const char* const kFailReply = "<output><result>Fail</result></output>";
const char* const kZeroWidthSpace = "\xE2\x80\x8B";
const int kBlessAttempts = 6;

}  // namespace

// One connected socket; closed when the last holder lets go.
struct HelperToolCommunicator::Connection {
    explicit Connection(int descriptor) : fd(descriptor) {}
    ~Connection() {
        if (fd >= 0) close(fd);
    }
    int fd;
};

struct HelperToolCommunicator::State {
    std::mutex mutex;
    std::shared_ptr<Connection> connection;

    std::shared_ptr<Connection> current() {
        std::lock_guard<std::mutex> guard(mutex);
        return connection;
    }
    // Between requests nothing may arrive: a closed connection, or bytes
    // nobody asked for, mean the helper tool is gone or confused.
    void dropIfInvalidated() {
        std::lock_guard<std::mutex> guard(mutex);
        if (!connection) return;
        char byte;
        ssize_t n = recv(connection->fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
        LF_APPLOG(50, kComponent, "connection with helper tool invalidated");
        connection.reset();
    }
    // Only the connection that failed is dropped, never a newer one.
    void drop(const std::shared_ptr<Connection>& failed) {
        std::lock_guard<std::mutex> guard(mutex);
        if (connection == failed) connection.reset();
    }
};

namespace {

// The result, the answer and the event of one request, shared with the
// thread that reads the answer: a late answer still lands here after the
// requester stopped waiting.
struct Exchange {
    std::mutex mutex;
    int result = 2;
    std::string answer = kFailReply;
    void* event = EventUtils::CreateEvnt();
    ~Exchange() { EventUtils::DestroyEvent(event); }
};

void errorHandler(const std::shared_ptr<Exchange>& exchange,
                  const std::shared_ptr<HelperToolCommunicator::State>& state,
                  const std::shared_ptr<HelperToolCommunicator::Connection>& connection, const std::string& error,
                  int code) {
    LF_APPLOG(50, kComponent, "sendMessageToHelperTool ERROR %s:%d", error.c_str(), code);
    {
        std::lock_guard<std::mutex> guard(exchange->mutex);
        exchange->result = 1;
    }
    EventUtils::SetEvnt(exchange->event);
    state->drop(connection);
}

void replyBlock(const std::shared_ptr<Exchange>& exchange, const std::string& text) {
    int result = -1;
    LF_APPLOG(10, kComponent, "sendMessageToHelperTool: Response %s!!", text.c_str());
    AMBRELUtils::XMLParser1 xml;
    std::string value;
    if (!xml.initWithXMLString(text)) {
        LF_APPLOG(50, kComponent, "sendMessageToHelperTool initWithXMLString failed for string %s", text.c_str());
        result = 2;
    } else if (xml.stringValueForXQuery("/output/result", value) && value == "Success") {
        LF_APPLOG(10, kComponent, "sendMessageToHelperTool: Success!!");
        result = 4;
    }
    {
        std::lock_guard<std::mutex> guard(exchange->mutex);
        exchange->answer = text;
        if (result >= 0) exchange->result = result;
    }
    EventUtils::SetEvnt(exchange->event);
}

// Plays the platform thread that delivers the answer of one request.
void awaitAnswer(std::shared_ptr<Exchange> exchange, std::shared_ptr<HelperToolCommunicator::State> state,
                 std::shared_ptr<HelperToolCommunicator::Connection> connection) {
    std::string text;
    int rc = platform::helpertool::readFrame(connection->fd, text);
    if (rc == 1) {
        replyBlock(exchange, text);
        return;
    }
    LF_APPLOG(50, kComponent, "connection with helper tool invalidated");
    errorHandler(exchange, state, connection,
                 rc == 0 ? "The connection to the helper tool was closed" : "Reading the answer failed", rc == 0 ? 4097 : 4099);
}

}  // namespace

HelperToolCommunicator::HelperToolCommunicator()
    : state_(std::make_shared<State>()), lock_("ORVC.EM.HELPERTOOLINTF.LOCK.ID") {}

HelperToolCommunicator::~HelperToolCommunicator() = default;

HelperToolCommunicator& HelperToolCommunicator::getInstance() {
    static HelperToolCommunicator instance;
    return instance;
}

int HelperToolCommunicator::getAuthorizationRef(platform::AuthorizationRef& authorization) {
    LF_APPLOG(30, kComponent, "Inside getAuthorizationRef");
    long status = platform::AuthorizationObtainAdminRight(authorization);
    LF_APPLOG(30, kComponent, "Inside getAuthorizationRef. Return Status: %ld", status);
    return static_cast<int>(status);
}

bool HelperToolCommunicator::isXPCSupported() {
    LF_APPLOG(30, kComponent, "Inside isXPCSupported");
    AMBRELUtils::OSUtils::OSVersion version;
    bool known = AMBRELUtils::OSUtils::GetCurrentOSVersion(version);
    if (!known || !(version.major > 10 || (version.major == 10 && version.minor >= 8))) {
        LF_APPLOG(30, kComponent, "Inside isXPCSupported. XPC is not supported on current OS.");
        return false;
    }
    LF_APPLOG(10, kComponent, "Inside isXPCSupported. XPC is supported on current OS.");
    return true;
}

bool HelperToolCommunicator::blessHelper(const platform::AuthorizationRef& authorization) {
    LF_APPLOG(30, kComponent, "Inside blessHelper");
    if (!isXPCSupported()) return false;
    // The helper tool is made to serve this bundle's own installer.
    std::string installer;
    getAppSelfPath(installer);
    AMBRELUtils::FileUtils::AppendPath(installer, "Contents");
    AMBRELUtils::FileUtils::AppendPath(installer, "MacOS");
    AMBRELUtils::FileUtils::AppendPath(installer, "Install");
    std::string error;
    for (int attempt = 0; attempt < kBlessAttempts; ++attempt) {
        if (platform::BlessHelperTool(authorization, installer, error)) {
            LF_APPLOG(30, kComponent, "Inside blessHelper | SMJobBlessHelper blessed successfully");
            return true;
        }
        usleep(100 * 1000);
    }
    LF_APPLOG(50, kComponent, "Inside blessHelper | Error in blessing SMJobBlessHelper");
    if (!error.empty()) LF_APPLOG(50, kComponent, "Inside blessHelper | Error: %s", error.c_str());
    return false;
}

void HelperToolCommunicator::connectToHelperTool(const std::string& helperToolName) {
    LF_APPLOG(10, kComponent, "Inside connectToHelperTool");
    std::lock_guard<std::mutex> guard(state_->mutex);
    if (state_->connection) return;
    LF_APPLOG(10, kComponent, "Not connected with tool, establishing connection");
    std::string error;
    int fd = platform::helpertool::connectToDaemon(platform::PlatformSettings::get().helperSocket(), error);
    if (fd < 0) {
        LF_APPLOG(40, kComponent, "No connection to %s: %s", helperToolName.c_str(), error.c_str());
        return;
    }
    state_->connection = std::make_shared<Connection>(fd);
}

int HelperToolCommunicator::sendMessageToHelperTool(const std::string& request, std::string& reply,
                                                     const std::string& helperToolName) {
    LF_APPLOG(30, kComponent, "Method Entry: sendMessageToHelperTool inactionXML = %s with helper %s",
              request.c_str(), helperToolName.c_str());
    AMBRELUtils::AutoAcquireCriticalSection guard(lock_);
    LF_APPLOG(10, kComponent, "Helper tool Lock acquired");
    state_->dropIfInvalidated();
    if (!state_->current()) connectToHelperTool(helperToolName);

    auto exchange = std::make_shared<Exchange>();
    std::shared_ptr<Connection> connection = state_->current();
    bool timedOut = false;
    if (!connection) {
        LF_APPLOG(50, kComponent, "sendMessageToHelperTool failed!");
        std::lock_guard<std::mutex> lock(exchange->mutex);
        exchange->result = 0;
    } else {
        if (platform::helpertool::writeFrame(connection->fd, request)) {
            std::thread(awaitAnswer, exchange, state_, connection).detach();
        } else {
            errorHandler(exchange, state_, connection, "Sending the request failed", 4099);
        }

        long long waitMs = platform::PlatformSettings::get().helperWaitMs();
        AMBRELUtils::XMLParser1 xml;
        std::string wait;
        if (xml.initWithXMLString(request) && xml.stringValueForXQuery("/action/actionArgs/waitForFinish", wait) &&
            StringUtils::ToLower(wait) == "true") {
            LF_APPLOG(10, kComponent, "sendMessageToHelperTool: waitforfinish is true");
            waitMs = -1;
        }
        timedOut = EventUtils::WaitforEvent(exchange->event, waitMs) == 1;
        if (timedOut) {
            LF_APPLOG(50, kComponent, "sendMessageToHelperTool: Wait Timed Out");
            // The late answer belongs to this request: the next one gets a connection of its own.
            state_->drop(connection);
        }
    }
    int result;
    {
        // Marked and read at once: an answer landing just after the time-out
        // must not turn this request's 3 into a success.
        std::lock_guard<std::mutex> lock(exchange->mutex);
        if (timedOut) exchange->result = 3;
        reply = exchange->answer;
        result = exchange->result;
    }
    LF_APPLOG(30, kComponent, "Method Exit: sendMessageToHelperTool retCode = %d", result);
    return result;
}

int HelperToolCommunicator::launchElevatedProcessViaHelperTool(const std::string& path,
                                                                const std::vector<std::string>& arguments,
                                                                bool waitForFinish, std::string& reply,
                                                                const std::vector<FileInfoStruct>& files,
                                                                const std::vector<FolderInfoStruct>& folders) {
    LF_APPLOG(30, kComponent, "Method Entry: launchProcessViaHelperTool path = %s", path.c_str());
    AMBRELUtils::XMLParser1 xml;
    void* root = nullptr;
    void* actionArgs = nullptr;
    void* cmdArgs = nullptr;
    std::string request;
    bool built = xml.initWithXMLString("<action></action>") && xml.getRootNode(root) &&
                 xml.addChildToNode("actionType", "createProcess", root) &&
                 xml.addChildToNode("actionArgs", "", root, actionArgs) &&
                 xml.addChildToNode("cmdArgs", "", actionArgs, cmdArgs);
    for (size_t i = 0; built && i < arguments.size(); ++i) built = xml.addChildToNode("cmdArg", arguments[i], cmdArgs);
    built = built && xml.addChildToNode("processPath", path, actionArgs) &&
            xml.addChildToNode("waitForFinish", waitForFinish ? "true" : "false", actionArgs);
    if (built && (!files.empty() || !folders.empty())) {
        void* dependencies = nullptr;
        built = xml.addChildToNode("dependencies", "", actionArgs, dependencies);
        auto add = [&](const char* kind, const std::string& source, const std::string& destination) {
            void* node = nullptr;
            return xml.addChildToNode(kind, "", dependencies, node) && xml.addChildToNode("source", source, node) &&
                   xml.addChildToNode("destination", destination, node);
        };
        for (const auto& f : files) built = built && add("file", f.source, f.destination);
        for (const auto& f : folders) built = built && add("folder", f.source, f.destination);
    }
    built = built && xml.getXMLString(request);
    if (!built) request.clear();
    LF_APPLOG(30, kComponent, "Inside launchProcessViaHelperTool | Action request passed to ZQHelperTool: %s%s",
              kZeroWidthSpace, request.c_str());
    int status = sendMessageToHelperTool(request, reply, DeploymentSettings::helperToolLabel());
    LF_APPLOG(30, kComponent,
              "Inside launchProcessViaHelperTool | Status:%d & Response XML recevied from ZQHelperTool: %s%s", status,
              kZeroWidthSpace, reply.c_str());
    return status;
}

FileInfoStruct createFileInfoStructForResourceCopy(const std::string& folder) {
    FileInfoStruct info;
    info.source = folder;
    // The library lies in the bundle's platform folder, where getDAXLibraryPath
    // finds it; the copy goes to the resources folder beside the installer.
    std::string platform;
    getPlatformString(platform);
    AMBRELUtils::FileUtils::AppendPath(info.source, "resources");
    AMBRELUtils::FileUtils::AppendPath(info.source, platform);
    AMBRELUtils::FileUtils::AppendPath(info.source, "TarvoDAX.dylib");
    info.destination = "resources";
    LF_APPLOG(30, "MessageGatewayMac", "%s", info.source.c_str());
    return info;
}
