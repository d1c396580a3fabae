#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <thread>

#include "platform/Subprocess.h"
#include "testing/support/ScratchDir.h"
#include "utils/ErrorUtils.h"
#include "utils/FileUtils.h"
#include "utils/HardwareUtils.h"
#include "utils/NativeLibrary.h"
#include "utils/OSUtils.h"
#include "utils/ProcessUtils.h"
#include "utils/tests/LogCapture.h"

using AMBRELUtils::OSUtils;
using AMBRELUtils::ProcessUtils;

namespace {

bool alive(pid_t pid) { return kill(pid, 0) == 0; }

TEST(ProcessLaunch, WaitGivesExitStatus) {
    lftest::LogCapture log;
    // The error output is written only on failure.
    unsigned long error = 77, result = 99;
    int unused = 0;
    EXPECT_TRUE(ProcessUtils::LaunchProcess("/bin/sh", {"-c", "exit 3"}, error, true, result, false, unused));
    EXPECT_EQ(result, 3u);
    EXPECT_EQ(error, 77u);
    EXPECT_GT(log.count("Launch Process With Arg 1 : exit 3"), 0u);
    // A proxy credential passed on to a child is logged masked.
    EXPECT_TRUE(ProcessUtils::LaunchProcess("/bin/true", {"--proxyPassword=s3cret"}, error, true, result, false,
                                            unused));
    EXPECT_GT(log.count("Launch Process With Arg 0 : --proxyPassword=****"), 0u);
    EXPECT_EQ(log.count("s3cret"), 0u);
}

TEST(ProcessLaunch, AProgramEndedByASignalIsAFailedLaunch) {
    lftest::LogCapture log;
    unsigned long error = 0, result = 0;
    int unused = 0;
    EXPECT_FALSE(ProcessUtils::LaunchProcess("/bin/sh", {"-c", "kill -INT $$"}, error, true, result, false, unused));
    EXPECT_EQ(error, 6u);
    EXPECT_EQ(result, 128u + SIGINT);
    EXPECT_GT(log.count("Inside LaunchProcess. /bin/sh was ended by signal 2"), 0u);
    // The same number as an exit code is an exit.
    error = 0;
    EXPECT_TRUE(ProcessUtils::LaunchProcess("/bin/sh", {"-c", "exit 130"}, error, true, result, false, unused));
    EXPECT_EQ(result, 130u);
    EXPECT_EQ(error, 0u);
}

TEST(ProcessLaunch, ArgumentsReachTheChildUnsplit) {
    lftest::ScratchDir dir;
    unsigned long error = 0, result = 0;
    int unused = 0;
    std::string out = dir / "out";
    ASSERT_TRUE(ProcessUtils::LaunchProcess("/bin/sh", {"-c", "printf '%s|' \"$@\" > \"$0\"", out, "a b", "$HOME;x"},
                                            error, true, result, false, unused));
    EXPECT_EQ(lftest::ReadFile(out), "a b|$HOME;x|");
}

TEST(ProcessLaunch, Failures) {
    lftest::LogCapture log;
    unsigned long error = 0, result = 7;
    int unused = 0;
    EXPECT_FALSE(ProcessUtils::LaunchProcess("/no/such/program", {}, error, true, result, false, unused));
    EXPECT_EQ(error, 2u);
    EXPECT_EQ(log.count("20|AMBRELUtils|"), 0u);
    EXPECT_GT(log.count("Process does not exists at: /no/such/program"), 0u);

    error = 0;
    EXPECT_FALSE(ProcessUtils::LaunchProcess("", {}, error, true, result, false, unused));
    EXPECT_EQ(error, 1u);

    lftest::ScratchDir dir;
    lftest::WriteFile(dir / "plain", "not a program");
    error = 0;
    EXPECT_FALSE(ProcessUtils::LaunchProcess(dir / "plain", {}, error, true, result, false, unused));
    EXPECT_EQ(error, 3u);
    EXPECT_EQ(result, 0u);
}

TEST(ProcessLaunch, BringToFrontStillLaunches) {
    lftest::LogCapture log;
    unsigned long error = 0, result = 1;
    int unused = 0;
    EXPECT_TRUE(ProcessUtils::LaunchProcess("/bin/true", {}, error, true, result, true, unused));
    EXPECT_EQ(result, 0u);
    EXPECT_GT(log.count("Bring to front failed"), 0u);
}

TEST(ProcessLaunch, DeElevatedRunsAsConsoleUser) {
    lftest::ScratchDir dir;
    std::string out = dir / "ids";
    unsigned long error = 0, result = 0;
    {
        lftest::ScopedEnv env("TRV_CONSOLE_USER", "");
        lftest::ScopedEnv sudo("SUDO_USER", "");
        // Console user = the real user: the launch works and keeps our ids.
        ASSERT_TRUE(ProcessUtils::LaunchProcessDeElevated("/bin/sh", {"-c", "echo $(id -u) $(id -ru) > \"$0\"", out},
                                                          error, true, result, false));
        std::string ids = std::to_string(getuid()) + " " + std::to_string(getuid()) + "\n";
        EXPECT_EQ(lftest::ReadFile(out), ids);
    }
    if (geteuid() != 0) return;
    // As root the child drops both real and effective ids to the console user.
    if (!getpwnam("nobody")) GTEST_SKIP();
    chmod(dir.path().c_str(), 0777);
    lftest::ScopedEnv env("TRV_CONSOLE_USER", "nobody");
    out = dir / "ids-nobody";
    ASSERT_TRUE(ProcessUtils::LaunchProcessDeElevated("/bin/sh", {"-c", "echo $(id -u) $(id -ru) > \"$0\"", out},
                                                      error, true, result, false));
    std::string uid = std::to_string(getpwnam("nobody")->pw_uid);
    EXPECT_EQ(lftest::ReadFile(out), uid + " " + uid + "\n");
    EXPECT_EQ(geteuid(), 0u);
}

TEST(ProcessLaunch, DeElevatedRefusesWhenIdentityCannotDrop) {
    if (geteuid() == 0) GTEST_SKIP() << "root can always switch";
    if (!getpwnam("root")) GTEST_SKIP();
    lftest::LogCapture log;
    lftest::ScratchDir dir;
    lftest::ScopedEnv env("TRV_CONSOLE_USER", "root");
    unsigned long error = 0, result = 0;
    EXPECT_FALSE(ProcessUtils::LaunchProcessDeElevated("/bin/sh", {"-c", "touch \"$0\"", dir / "ran"}, error, true,
                                                       result, false));
    EXPECT_NE(access((dir / "ran").c_str(), F_OK), 0);
    EXPECT_GT(log.count("Can not change the effective user ID of process."), 0u);
    EXPECT_GT(log.count("Launching the Process failed."), 0u);
}

TEST(ProcessLaunch, DeElevatedWithoutConsoleUser) {
    lftest::ScopedEnv env("TRV_CONSOLE_USER", "loginwindow");
    unsigned long error = 0, result = 0;
    EXPECT_FALSE(ProcessUtils::LaunchProcessDeElevated("/bin/true", {}, error, true, result, false));
    EXPECT_EQ(error, 0u);
}

TEST(ProcessKill, ByPathPrefix) {
    lftest::ScratchDir dir;
    mkdir((dir / "bin").c_str(), 0755);
    int status = 0;
    ASSERT_TRUE(platform::Subprocess::run({"/bin/cp", "/bin/sleep", dir / "bin/sleep"}, status));
    ASSERT_EQ(status, 0);
    std::vector<pid_t> pids;
    for (int i = 0; i < 3; ++i) pids.push_back(platform::Subprocess::spawn({dir / "bin/sleep", "30"}));
    for (pid_t p : pids) ASSERT_GT(p, 0);
    // Wait until each child has exec'd the copy.
    for (int tries = 0; tries < 200; ++tries) {
        int ready = 0;
        for (pid_t p : pids) {
            char buf[4096];
            ssize_t n = readlink(("/proc/" + std::to_string(p) + "/exe").c_str(), buf, sizeof buf - 1);
            ready += n > 0 && std::string(buf, n) == dir / "bin/sleep";
        }
        if (ready == 3) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    unsigned int* noFilter = nullptr;
    EXPECT_EQ(ProcessUtils::KillAllProcessInstances("", "", true, noFilter), 0);
    EXPECT_EQ(ProcessUtils::KillAllProcessInstances("", dir / "bin", true, noFilter), 3);
    for (pid_t p : pids) {
        int st = 0;
        EXPECT_TRUE(platform::Subprocess::wait(p, st));
        EXPECT_EQ(st, 128 + SIGKILL);
        EXPECT_FALSE(alive(p));
    }
}

TEST(ProcessKill, ByNameWithUserFilterIgnoresPrefix) {
    lftest::ScratchDir dir;
    int status = 0;
    std::string name = "lfkill" + std::to_string(getpid());
    ASSERT_TRUE(platform::Subprocess::run({"/bin/cp", "/bin/sleep", dir / name}, status));
    pid_t p = platform::Subprocess::spawn({dir / name, "30"});
    ASSERT_GT(p, 0);
    for (int tries = 0; tries < 200; ++tries) {
        char buf[4096];
        ssize_t n = readlink(("/proc/" + std::to_string(p) + "/exe").c_str(), buf, sizeof buf - 1);
        if (n > 0 && std::string(buf, n) == dir / name) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    unsigned int other = geteuid() + 1;
    unsigned int* filter = &other;
    EXPECT_EQ(ProcessUtils::KillAllProcessInstances(name, "/nowhere", false, filter), 0);
    unsigned int me = geteuid();
    filter = &me;
    EXPECT_EQ(ProcessUtils::KillAllProcessInstances(name, "/nowhere", false, filter), 1);
    int st = 0;
    EXPECT_TRUE(platform::Subprocess::wait(p, st));
}

// A stand-in opener that records its arguments, one a line.
std::string writeRecorder(const lftest::ScratchDir& dir) {
    std::string tool = dir / "open";
    lftest::WriteFile(tool, "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done >> \"$(dirname \"$0\")/argv\"\n");
    chmod(tool.c_str(), 0755);
    return tool;
}

TEST(ProcessOpen, OpenURLAddsTrackingBeforeFragment) {
    lftest::ScratchDir dir;
    lftest::ScopedEnv env("TRV_TOOL_OPEN", writeRecorder(dir));
    EXPECT_TRUE(ProcessUtils::OpenURL("http://h/p?a=1", true));
    EXPECT_TRUE(ProcessUtils::OpenURL("http://h/p#top", true));
    EXPECT_TRUE(ProcessUtils::OpenURL("https://h/q", false));
    EXPECT_FALSE(ProcessUtils::OpenURL("", true));
    EXPECT_FALSE(ProcessUtils::OpenURL("-not an address", false));
    EXPECT_EQ(lftest::ReadFile(dir / "argv"),
              "http://h/p?a=1&mv=product&mv2=orvc\nhttp://h/p?mv=product&mv2=orvc#top\nhttps://h/q\n");
}

TEST(ProcessOpen, LaunchAppViaOpen) {
    lftest::ScratchDir dir;
    lftest::ScopedEnv env("TRV_TOOL_OPEN", writeRecorder(dir));
    EXPECT_TRUE(ProcessUtils::LaunchAppViaOpen(dir / "doc.txt", {"x"}));
    // A bundle runs its own executable with the arguments.
    ASSERT_TRUE(AMBRELUtils::FileUtils::CreateDirectoryAtPathEx(dir / "My.app/Contents/MacOS"));
    lftest::WriteFile(dir / "My.app/Contents/Info.plist",
                      "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleExecutable</key>"
                      "<string>Runner</string></dict></plist>");
    lftest::WriteFile(dir / "My.app/Contents/MacOS/Runner", "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/ran\"\n");
    chmod((dir / "My.app/Contents/MacOS/Runner").c_str(), 0755);
    EXPECT_TRUE(ProcessUtils::LaunchAppViaOpen(dir / "My.app", {"--a", "b"}));
    for (int i = 0; i < 300 && (access((dir / "argv").c_str(), F_OK) != 0 ||
                                access((dir / "My.app/Contents/MacOS/ran").c_str(), F_OK) != 0);
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(lftest::ReadFile(dir / "argv"), dir / "doc.txt\nx\n");
    EXPECT_EQ(lftest::ReadFile(dir / "My.app/Contents/MacOS/ran"), "--a b\n");
}

TEST(OSFacts, VersionsAndNames) {
    lftest::ScopedEnv env("TRV_OS_VERSION", "13.4.1");
    OSUtils::OSVersion v;
    ASSERT_TRUE(OSUtils::GetCurrentOSVersion(v));
    std::string name;
    OSUtils::GetCurrentOSName(v, name);
    EXPECT_EQ(name, "Mac OS 13.4.1");

    struct Case {
        std::string text;
        int64_t major, minor, patch;
    } cases[] = {{"13.4", 13, 4, 0}, {"", 0, 0, 0}, {"10..5", 10, 5, 0}, {"11.2b.x.9", 11, 2, 0}, {"1.2.3.4", 1, 2, 3}};
    for (const auto& c : cases) {
        OSUtils::OSVersion p{7, 7, 7};
        EXPECT_TRUE(OSUtils::GetOSVersionFromOSVersionString(c.text, p));
        EXPECT_EQ(p.major, c.major) << c.text;
        EXPECT_EQ(p.minor, c.minor) << c.text;
        EXPECT_EQ(p.patch, c.patch) << c.text;
    }
    OSUtils::OSVersion a{10, 15, 7}, b{11, 0, 0};
    EXPECT_EQ(OSUtils::CompareOSVersion(a, b), -1);
    EXPECT_EQ(OSUtils::CompareOSVersion(b, a), 1);
    EXPECT_EQ(OSUtils::CompareOSVersion(a, a), 0);
    std::string text;
    OSUtils::GetOSVersionStringFromOSVersion(a, text);
    EXPECT_EQ(text, "10.15.7");
}

TEST(OSFacts, ArchitectureAndBitness) {
    {
        lftest::ScopedEnv env("TRV_OS_ARCH", "2");
        OSUtils::OSArchitecture arch = OSUtils::kIntel;
        EXPECT_TRUE(OSUtils::GetCurrentOSArchitecture(arch));
        EXPECT_EQ(arch, 2);
    }
    lftest::ScopedEnv env("TRV_OS_ARCH", "1");
    OSUtils::OSArchitecture arch = OSUtils::kAppleSilicon;
    OSUtils::GetCurrentOSArchitecture(arch);
    EXPECT_EQ(arch, 1);
    OSUtils::OSBitness bits = OSUtils::kBitness32;
    EXPECT_TRUE(OSUtils::GetCurrentOSBitness(bits));
    EXPECT_EQ(bits, 64);
}

// The first processor's fields of /proc/cpuinfo, "key: value" up to the
// first blank line.
std::map<std::string, std::string> firstProcessorFields() {
    std::map<std::string, std::string> fields;
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    auto trim = [](const std::string& t) {
        size_t b = t.find_first_not_of(" \t"), e = t.find_last_not_of(" \t");
        return b == std::string::npos ? std::string() : t.substr(b, e - b + 1);
    };
    while (std::getline(in, line)) {
        if (trim(line).empty()) {
            if (!fields.empty()) break;
            continue;
        }
        size_t colon = line.find(':');
        if (colon != std::string::npos) fields.emplace(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    }
    return fields;
}

// Every detail the machine gives is there, replaces what the caller held
// and has its form: the processor's name, a core count the machine can run,
// the frequency in GHz with two decimals.
TEST(OSFacts, CpuDetailsAreWellFormed) {
    std::map<std::string, std::string> cpu = firstProcessorFields();
    if (!cpu.count("model name") && !cpu.count("cpu cores") && !cpu.count("cpu MHz"))
        GTEST_SKIP() << "/proc/cpuinfo names no processor, cores or frequency here";
    std::map<std::string, std::string> details{{"name", "old"}, {"numberOfCores", "old"}, {"frequencyInGHz", "old"}};
    EXPECT_TRUE(AMBRELUtils::HardwareUtils::CPUUtils::GetCPUDetails(details));
    if (cpu.count("model name")) {
        EXPECT_EQ(details["name"], cpu["model name"]);
    }
    if (cpu.count("cpu cores")) {
        ASSERT_TRUE(std::regex_match(details["numberOfCores"], std::regex("[1-9][0-9]*"))) << details["numberOfCores"];
        const unsigned cores = std::stoul(details["numberOfCores"]);
        EXPECT_EQ(cores, std::stoul(cpu["cpu cores"]));
        EXPECT_LE(cores, std::thread::hardware_concurrency());
    }
    if (cpu.count("cpu MHz")) {
        ASSERT_TRUE(std::regex_match(details["frequencyInGHz"], std::regex("[0-9]+\\.[0-9]{2}")))
            << details["frequencyInGHz"];
        EXPECT_NEAR(std::stod(details["frequencyInGHz"]), std::stod(cpu["cpu MHz"]) / 1000.0, 0.006);
        EXPECT_GT(std::stod(details["frequencyInGHz"]), 0.0);
    }
}

TEST(NativeLibraryLoad, LoadsOnceAndFindsSymbols) {
    AMBRELUtils::NativeLibrary lib;
    EXPECT_FALSE(lib.isLoaded());
    EXPECT_EQ(lib.getMethodHandle("x"), nullptr);
    EXPECT_FALSE(lib.unloadLibrary());
    ASSERT_TRUE(lib.loadLibraryWithPath(LF_TEST_NATIVELIB));
    EXPECT_TRUE(lib.loadLibraryWithPath("/does/not/matter.so"));
    auto fn = reinterpret_cast<int (*)()>(lib.getMethodHandle("x"));
    ASSERT_NE(fn, nullptr);
    EXPECT_EQ(fn(), 42);
    EXPECT_EQ(lib.getMethodHandle("no_such_symbol"), nullptr);
    EXPECT_TRUE(lib.unloadLibrary());
    EXPECT_FALSE(lib.isLoaded());
}

// The loader matches an object by its name first: a library loaded through a
// descriptor number that was closed and reused would come back in place of
// the file now open under that number.
TEST(NativeLibraryLoad, FromADescriptorOnlyThatFileIsLoaded) {
    lftest::ScratchDir dir;
    for (const char* name : {"stale.so", "checked.so"})
        lftest::WriteFile(dir / name, lftest::ReadFile(LF_TEST_NATIVELIB));
    const int staleFd = open((dir / "stale.so").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(staleFd, 0);
    void* stale = dlopen(("/proc/self/fd/" + std::to_string(staleFd)).c_str(), RTLD_NOW);
    ASSERT_NE(stale, nullptr);
    close(staleFd);
    const int checked = open((dir / "checked.so").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(checked, staleFd);  // the number is reused
    AMBRELUtils::NativeLibrary lib;
    EXPECT_EQ(lib.loadLibraryFromDescriptor(checked), AMBRELUtils::NativeLibrary::DescriptorLoad::kNotThatFile);
    EXPECT_FALSE(lib.isLoaded());
    dlclose(stale);

    // The descriptor's own file loads, and the descriptor is closed once the
    // library is unloaded.
    const int fd = open((dir / "checked.so").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(lib.loadLibraryFromDescriptor(fd), AMBRELUtils::NativeLibrary::DescriptorLoad::kLoaded);
    auto fn = reinterpret_cast<int (*)()>(lib.getMethodHandle("x"));
    ASSERT_NE(fn, nullptr);
    EXPECT_EQ(fn(), 42);
    EXPECT_NE(fcntl(fd, F_GETFD), -1);
    EXPECT_TRUE(lib.unloadLibrary());
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);
}

TEST(NativeLibraryLoad, MissingLibraryLogsWarning) {
    lftest::LogCapture log;
    AMBRELUtils::NativeLibrary lib;
    EXPECT_FALSE(lib.loadLibraryWithPath("/no/such/lib.so"));
    ASSERT_EQ(log.count("40|AMBRELUtils|"), 1u);
    EXPECT_EQ(log.count("40|AMBRELUtils|NativeLibrary|Unable to load library at path: /no/such/lib.so. Error: "), 1u);
}

TEST(ComponentErrors, NewestFirst) {
    std::string list;
    AMBRELUtils::ErrorUtils::AddComponentError("engine", 5, list);
    EXPECT_EQ(list, "engine:5");
    AMBRELUtils::ErrorUtils::AddComponentError("download", 12, list);
    EXPECT_EQ(list, "download:12,engine:5");
}

}  // namespace
