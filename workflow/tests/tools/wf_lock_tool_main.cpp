// Holds or tests one of the suite's installer locks from a process of its own.
//
//   wf-lock-tool hold mutex <id> <readyFile>
//   wf-lock-tool hold native <id> <initialValue> <readyFile>
//   wf-lock-tool test mutex <id>
//   wf-lock-tool test native <id> <initialValue>
//
// hold takes the lock without waiting, writes readyFile and keeps the lock
// until its standard input ends (exit 1 when the lock is taken already);
// test prints "locked" or "free". Ids are decimal or 0x hexadecimal.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "utils/NativeLock.h"
#include "utils/SystemLevelMutex.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: wf-lock-tool hold|test mutex <id> | native <id> <initialValue> [readyFile]\n");
    return 2;
}

bool number(const char* text, long& out) {
    char* end = nullptr;
    out = std::strtol(text, &end, 0);
    return end && *end == '\0' && end != text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return usage();
    const std::string action = argv[1];
    const std::string kind = argv[2];
    long id = 0;
    long initial = 1;
    if (!number(argv[3], id)) return usage();
    int next = 4;
    if (kind == "native") {
        if (argc <= next || !number(argv[next], initial)) return usage();
        ++next;
    } else if (kind != "mutex") {
        return usage();
    }

    if (action == "test") {
        const bool locked = kind == "mutex" ? AMBRELUtils::SystemLevelMutex::IsLocked(static_cast<int>(id))
                                            : AMBRELUtils::NativeLock::IsLocked(
                                                  static_cast<int>(id), static_cast<int>(initial),
                                                  AMBRELUtils::kLockTypeTmp, nullptr, false);
        std::printf("%s\n", locked ? "locked" : "free");
        return 0;
    }
    if (action != "hold" || argc <= next) return usage();
    const char* readyFile = argv[next];

    // Only the kind asked for is opened: the other would make a set under the same key.
    std::unique_ptr<AMBRELUtils::SystemLevelMutex> mutex;
    std::unique_ptr<AMBRELUtils::NativeLock> lock;
    bool held = false;
    if (kind == "mutex") {
        mutex.reset(new AMBRELUtils::SystemLevelMutex(static_cast<int>(id)));
        held = mutex->acquireLock();
    } else {
        lock.reset(new AMBRELUtils::NativeLock(static_cast<int>(id), static_cast<int>(initial),
                                               AMBRELUtils::kLockTypeTmp, nullptr, false));
        held = lock->acquireLock();
    }
    if (!held) {
        std::fprintf(stderr, "wf-lock-tool: the lock is taken\n");
        return 1;
    }
    if (FILE* ready = std::fopen(readyFile, "w")) std::fclose(ready);
    char buffer[256];
    while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {
    }
    return 0;
}
