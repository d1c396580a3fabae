#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/Authorization.h"
#include "utils/NativeCriticalSection.h"

// A file or folder the helper tool copies before it starts a process.
struct FileInfoStruct {
    std::string source;
    std::string destination;
};
struct FolderInfoStruct {
    std::string source;
    std::string destination;
};

// The parent's client of the privileged helper tool (trv-helper-tool): the
// administrator right, the blessing, the connection and one request/reply
// exchange at a time. Results of the two request calls:
//   0 no usable connection, 1 the call failed, 2 no "Success" (or not XML),
//   3 no answer in time, 4 the reply's result is "Success".
class HelperToolCommunicator {
public:
    static HelperToolCommunicator& getInstance();

    int getAuthorizationRef(platform::AuthorizationRef& authorization);
    bool isXPCSupported();
    bool blessHelper(const platform::AuthorizationRef& authorization);
    void connectToHelperTool(const std::string& helperToolName);
    int sendMessageToHelperTool(const std::string& request, std::string& reply, const std::string& helperToolName);
    int launchElevatedProcessViaHelperTool(const std::string& path, const std::vector<std::string>& arguments,
                                           bool waitForFinish, std::string& reply,
                                           const std::vector<FileInfoStruct>& files,
                                           const std::vector<FolderInfoStruct>& folders);

    // Shared with the threads that wait for the helper tool's answers, which
    // may outlive a request that timed out.
    struct Connection;
    struct State;

    HelperToolCommunicator();
    ~HelperToolCommunicator();
    HelperToolCommunicator(const HelperToolCommunicator&) = delete;
    HelperToolCommunicator& operator=(const HelperToolCommunicator&) = delete;

private:
    std::shared_ptr<State> state_;
    AMBRELUtils::NativeCriticalSection lock_;
};

// folder + "resources" + "TarvoDAX.dylib" to "resources".
FileInfoStruct createFileInfoStructForResourceCopy(const std::string& folder);
