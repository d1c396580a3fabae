#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "download/engine/dleLogger.h"
#include "testing/support/ScratchDir.h"

namespace dletest {

// The engine log in a scratch console home for the scope of a test, opened
// afresh on its first line and closed at the end.
class EngineLogScope {
public:
    EngineLogScope() : env_("TRV_CONSOLE_HOME", home_.path()) { dleLogger::closeLogger(); }
    ~EngineLogScope() { dleLogger::closeLogger(); }

    const lftest::ScratchDir& home() const { return home_; }
    std::string folder() const { return home_ / "Library/Logs/Lumenfield/Orvel/TarvoDownload"; }
    std::string path() const { return folder() + "/DLM.log"; }
    std::string text() const {
        std::ifstream in(path());
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    bool has(const std::string& needle) const { return text().find(needle) != std::string::npos; }

private:
    lftest::ScratchDir home_;
    lftest::ScopedEnv env_;
};

}  // namespace dletest
