// Sign-in controller: the shared sign-in files, which any program of the
// user may write, as the single-sign-on watcher reads them.
// Entry points: tarvo::ryx::internal RyxSSOHandler::OnFileChange,
// RyxSSOHandler::ProcessSSOFileData.
// Input: [status byte] then the file's content; the status (byte % 4) is the
// watcher's report for the change.
// Checks: exactly the four words count; the handler is never started, so no
// trigger is delivered and the content only reaches the log.

#include <cstdlib>
#include <filesystem>

#include "fuzz/support/FuzzSupport.h"
#include "identity/frame/RyxFileLocations.h"
#include "signin/RyxSSOHandler.h"

namespace {

namespace ri = tarvo::ryx::internal;
using tarvo::ryxcontroller::AuthCheckTrigger;

std::shared_ptr<ri::RyxSSOHandler>& Handler() {
    static std::shared_ptr<ri::RyxSSOHandler> handler;
    return handler;
}

bool IsWord(const std::string& text) {
    for (const char* word : {ri::RyxSharedFileNames::kSignedIn, ri::RyxSharedFileNames::kSignedOut,
                             ri::RyxSharedFileNames::kStatusChanged, ri::RyxSharedFileNames::kHookOnly})
        if (text == word) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    lffuzz::QuietLog();
    const std::string home = lffuzz::ScratchFolder() + "/home";
    std::filesystem::create_directories(home + "/Library/Logs/RYX");
    setenv("TRV_ROOT", (lffuzz::ScratchFolder() + "/root").c_str(), 1);
    setenv("TRV_CONSOLE_HOME", home.c_str(), 1);
    // A stopped handler's delivery runner ends without delivering.
    Handler() = ri::RyxSSOHandler::Create([](AuthCheckTrigger) { LF_FUZZ_CHECK(false); }, [] {});
    Handler()->SetTimeDivisor(100000);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    ri::RyxSSOHandler& handler = *Handler();
    const auto status = static_cast<ri::RyxFileWatcher::RyxFileWatcher_Status>(data[0] % 4);
    const std::string content(reinterpret_cast<const char*>(data) + 1, size - 1);
    lffuzz::WriteFileAt(handler.GetStateFilePath(), content);
    handler.OnFileChange(status, content);
    LF_FUZZ_CHECK(handler.ProcessSSOFileData(content) == IsWord(content));
    return 0;
}
