#pragma once

#include <cstdarg>
#include <cstdint>
#include <mutex>
#include <string>

namespace ambrel {

// Abstract log target the core registers and writes to. `arguments` is a
// pointer to a started va_list, or null when the format has no arguments.
class LogTargetBase {
public:
    virtual ~LogTargetBase() = default;

    virtual bool onRegisterTarget() = 0;
    virtual bool onUnregisterTarget() = 0;
    virtual bool writeLog(int level, const char* sessionId, const char* domain, const char* subDomain,
                          const char* component, const char* extra1, const char* extra2, const char* format,
                          va_list* arguments, int64_t timeMs, bool lock) = 0;

    const std::string& getIdentifier() const { return identifier_; }
    void setIdentifier(const std::string& id) { identifier_ = id; }

    void incrementRefCount() {
        std::lock_guard<std::mutex> g(refMutex_);
        ++refCount_;
    }
    void decrementRefCount() {
        std::lock_guard<std::mutex> g(refMutex_);
        if (refCount_ > 0) --refCount_;
    }
    int getRefCount() const {
        std::lock_guard<std::mutex> g(refMutex_);
        return refCount_;
    }

protected:
    std::string identifier_;

private:
    int refCount_ = 0;
    mutable std::mutex refMutex_;
};

}  // namespace ambrel
