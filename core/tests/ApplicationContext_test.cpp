#include "core/ApplicationContext.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/AppLog.h"
#include "core/ConfigXml.h"
#include "core/InstallerMain.h"
#include "testing/support/FixtureBundle.h"
#include "core/tests/SpineDoubles.h"
#include "testing/support/ScratchDir.h"

namespace {

struct RunResult {
    int exitCode = -1;
    int signal = 0;  // the signal that ended the process, 0 when it exited
    std::string out, err, log;
};

std::string Drain(int fd) {
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    close(fd);
    return text;
}

class SpineTest : public ::testing::Test {
protected:
    SpineTest() : env_("TRV_CONSOLE_HOME", home_.path()) { lftest::scenario() = lftest::Scenario(); }

    // Runs the whole installer in a child process with the doubles in place.
    RunResult Run(std::vector<std::string> args) {
        args.insert(args.begin(), "/bundle/Install.app/Contents/MacOS/Install");
        int out[2], err[2];
        EXPECT_EQ(pipe(out), 0);
        EXPECT_EQ(pipe(err), 0);
        std::fflush(stdout);
        pid_t pid = fork();
        if (pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            dup2(err[1], STDERR_FILENO);
            close(out[0]);
            close(err[0]);
            close(out[1]);
            close(err[1]);
            lftest::installDoubles();
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            int code = InstallerMain(static_cast<int>(args.size()), argv.data());
            std::fflush(stdout);
            _exit(code);
        }
        close(out[1]);
        close(err[1]);
        RunResult r;
        r.out = Drain(out[0]);
        r.err = Drain(err[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        r.log = lftest::ReadFile(home_ / "Library/Logs/Lumenfield/Orvel/TarvoDownload/QVInstaller.log");
        return r;
    }

    static size_t Count(const std::string& text, const std::string& needle) {
        size_t n = 0;
        for (size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1)) ++n;
        return n;
    }

    lftest::ScratchDir home_;
    lftest::ScopedEnv env_;
};

TEST_F(SpineTest, ExceptionCodesBecomeExitCodes) {
    // The line keeps the code; the status is the code only where it fits,
    // so that no failed run ends with 0.
    struct Case {
        lftest::Scenario::Throw kind;
        int code;
        int printed;
        int exitCode;
    } cases[] = {
        {lftest::Scenario::kQVBS, 0, 1, 1},          {lftest::Scenario::kQVBS, 162, 162, 162},
        {lftest::Scenario::kQVBS, 255, 255, 255},    {lftest::Scenario::kQVBS, 256, 256, 1},
        {lftest::Scenario::kQVBS, 512, 512, 1},      {lftest::Scenario::kQVBS, 3007, 3007, 1},
        {lftest::Scenario::kQVBS, -2, -2, 1},        {lftest::Scenario::kRuntime, 0, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        lftest::scenario().workflowThrows = c.kind;
        lftest::scenario().throwCode = c.code;
        RunResult r = Run({});
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.out, "Exit Code: " + std::to_string(c.printed) + "          \n");
        EXPECT_EQ(Count(r.log, "Something bad occured."), c.kind == lftest::Scenario::kRuntime ? 1u : 0u);
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(SpineTest, RuntimeErrorLogLineNamesMain) {
    lftest::scenario().workflowThrows = lftest::Scenario::kRuntime;
    RunResult r = Run({});
    std::regex line(R"(\| \[ERROR\] \| \d+ \| Bootstrapper \|  \| main \|  \|  \| \d+ \| \d+ \| Something bad occured\.)");
    EXPECT_TRUE(std::regex_search(r.log, line)) << r.log;
}

TEST_F(SpineTest, ParentRunEndsWithTheViewsCode) {
    lftest::scenario().mode = kModeProductInstall;
    for (int code : {130, 0, 118}) {
        lftest::scenario().viewExitCode = code;
        RunResult r = Run({"--silent=1"});
        EXPECT_EQ(r.exitCode, code == 130 ? 0 : code);
        // A normal end writes no exit-code line; the parent tells the helper to quit.
        EXPECT_EQ(r.out, "sent:quit\n");
    }
}

TEST_F(SpineTest, StandardErrorIsDiscarded) {
    lftest::scenario().writeToStderr = true;
    lftest::scenario().mode = kModeProductInstall;
    RunResult r = Run({});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
}

TEST_F(SpineTest, HelperEndsWithZeroAndSendsNoQuit) {
    RunResult r = Run({"--pipename=p1"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Count(r.log, "Workflow start. Version: 6.2.0.554"), 1u);
    EXPECT_EQ(Count(r.log, "Workflow end. Version: 6.2.0.554"), 1u);
}

TEST_F(SpineTest, FailedSanityCheckEndsWithOne) {
    lftest::scenario().sanity = false;
    RunResult r = Run({});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "Exit Code: 1          \n");
    EXPECT_EQ(Count(r.log, "Basic sanity check failed."), 1u);
    EXPECT_EQ(Count(r.log, "Something bad occured."), 1u);
    // The fresh context made for the last steps writes a second start/end pair.
    EXPECT_EQ(Count(r.log, "Workflow start."), 2u);
    EXPECT_EQ(Count(r.log, "Workflow end."), 2u);
}

TEST_F(SpineTest, RelaunchEndsAtOnceWithoutQuit) {
    lftest::scenario().mode = kModeUninstall;
    lftest::scenario().relaunch = true;
    RunResult r = Run({});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "");
}

TEST_F(SpineTest, ASignalCancelsTheRunWhichEndsWithItsShellStatus) {
    const struct {
        int signal;
        int status;
    } cases[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signal);
        lftest::scenario().mode = kModeProductInstall;
        lftest::scenario().signals = {c.signal};
        RunResult r = Run({});
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.exitCode, c.status);
        // The workflow is cancelled as by the view, the helper told to quit.
        EXPECT_EQ(r.out, "sent:cancelClicked\nsent:quit\nInterrupted by signal " + std::to_string(c.signal) + ".\n");
        EXPECT_NE(r.log.find("Interrupted by signal " + std::to_string(c.signal) + "; the run is cancelled."),
                  std::string::npos);
    }
    // A second signal while the first one's cancel runs ends the process by
    // it (either may be taken first: any thread can receive them).
    lftest::scenario().signals = {SIGINT, SIGTERM};
    RunResult r = Run({});
    EXPECT_TRUE(r.signal == SIGINT || r.signal == SIGTERM) << r.signal;
    EXPECT_EQ(r.out.find("Interrupted by signal"), std::string::npos);
}

TEST_F(SpineTest, GatewayFailureEndsWithOne) {
    lftest::scenario().gateway = false;
    RunResult r = Run({});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(Count(r.log, "Failed to initialize message gateway."), 1u);
}

TEST_F(SpineTest, ShippedStepsCheckTheRunningProgram) {
    // The shipped table: the test program carries no code signature.
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        startupSteps() = defaultStartupSteps();
        char prog[] = "Install";
        char* argv[] = {prog, nullptr};
        _exit(InstallerMain(1, argv));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::string log = lftest::ReadFile(home_ / "Library/Logs/Lumenfield/Orvel/TarvoDownload/QVInstaller.log");
    EXPECT_NE(log.find("Binaries code signing failed."), std::string::npos) << log;
}

// In-process: the context itself, with the doubles' records.
class ContextTest : public SpineTest {
protected:
    ContextTest() {
        lftest::installDoubles();
        lftest::recorded() = lftest::Recorded();
    }
    ~ContextTest() override {
        ApplicationContext::deleteInstance();
        startupSteps() = defaultStartupSteps();
    }
    bool Init(std::vector<std::string> args) {
        args_ = {"Install"};
        args_.insert(args_.end(), args.begin(), args.end());
        argv_.clear();
        for (auto& a : args_) argv_.push_back(a.data());
        bool quit = false;
        return ApplicationContext::getInstance().initialize(static_cast<int>(argv_.size()), argv_.data(), quit);
    }
    std::vector<std::string> args_;
    std::vector<char*> argv_;
};

TEST_F(ContextTest, SilentOnlyForExactlyOne) {
    struct Case {
        std::string arg, stored;
    } cases[] = {{"--silent=1", "true"}, {"--silent=true", "false"}, {"--silent=", "false"}, {"--x=1", "false"}};
    for (const auto& c : cases) {
        ASSERT_TRUE(Init({c.arg}));
        EXPECT_EQ(lftest::recorded().isSilent, c.stored) << c.arg;
        EXPECT_EQ(ApplicationContext::getInstance().isSilent(), c.stored == "true");
        ApplicationContext::deleteInstance();
    }
}

TEST_F(ContextTest, OptionsReachTheStore) {
    ASSERT_TRUE(Init({"--installLanguage=fr_FR", "--installDir=/opt/x"}));
    ConfigXml* config = ApplicationContext::getInstance().config();
    EXPECT_EQ(config->getProductInstallLanguage(), "fr_FR");
    EXPECT_EQ(config->getProductInstallLocation(), "/opt/x");
    EXPECT_EQ(lftest::recorded().downloadLocation, home_ / "Downloads");
    EXPECT_EQ(config->getCmdLineArguments().count, 3);
    ApplicationContext::deleteInstance();
    ASSERT_TRUE(Init({"--downloadDir=/d"}));
    EXPECT_EQ(ApplicationContext::getInstance().config()->getPackageDownloadLocation(), "/d");
}

// What the context still holds when each owned object goes: v(iew),
// w(orkflow), m(etadata), c(onfiguration store).
std::vector<std::string>& teardown() {
    static std::vector<std::string> t;
    return t;
}
void noteTeardown(const char* what, const ApplicationContext& c) {
    std::string held = std::string(what) + " ";
    held += c.view() ? 'v' : '-';
    held += c.workflow() ? 'w' : '-';
    held += c.metadata() ? 'm' : '-';
    held += c.config() ? 'c' : '-';
    teardown().push_back(held);
}
struct NotedView : lftest::FakeView {
    ~NotedView() override { noteTeardown("view", ApplicationContext::getInstance()); }
};
struct NotedWorkflow : lftest::FakeWorkflow {
    ~NotedWorkflow() override { noteTeardown("workflow", ApplicationContext::getInstance()); }
};

TEST_F(ContextTest, ReceiversGoBeforeWhatTheyUse) {
    StartupSteps& s = startupSteps();
    s.makeWorkflowManager = [](ApplicationContext&) -> WorkFlowBase* { return new NotedWorkflow(); };
    s.makeViewMediator = [](ApplicationContext&, bool) -> ViewMediatorBase* { return new NotedView(); };
    s.destroyAnalytics = [](ApplicationContext& c) { noteTeardown("analytics", c); };
    s.destroyGateway = [](ApplicationContext& c) { noteTeardown("gateway", c); };
    teardown().clear();
    lftest::scenario().mode = kModeProductInstall;
    ASSERT_TRUE(Init({"--silent=1"}));
    ApplicationContext::getInstance().startWorkflow();
    ApplicationContext::deleteInstance();
    // The view, the analytics and the workflow while the metadata, the store
    // and the gateway still exist; the metadata before the store it points
    // to; the gateway last.
    EXPECT_EQ(teardown(), (std::vector<std::string>{"view vwmc", "analytics -wmc", "workflow -wmc", "gateway ----"}));
}

TEST_F(ContextTest, ConcurrentLinesKeepTheirOwnComponent) {
    ApplicationContext::getInstance();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t] {
            std::string component = "Comp" + std::to_string(t);
            for (int i = 0; i < 200; ++i) {
                kLogMessageFnPtr(30, "Mod", component.c_str(), "", "B", "from %d", t);
            }
        });
    }
    for (auto& th : threads) th.join();
    ApplicationContext::deleteInstance();
    std::istringstream in(lftest::ReadFile(home_ / "Library/Logs/Lumenfield/Orvel/TarvoDownload/QVInstaller.log"));
    std::string line;
    int seen = 0;
    std::regex shape(R"(\| Bootstrapper \| Mod \| Comp(\d) \| B \| Mod \| .* \| from (\d)$)");
    while (std::getline(in, line)) {
        std::smatch m;
        if (!std::regex_search(line, m, shape)) continue;
        EXPECT_EQ(m[1], m[2]) << line;
        ++seen;
    }
    EXPECT_EQ(seen, 1600);
}

}  // namespace

namespace {

TEST(InstallBinary, WritesNothingToStandardError) {
    lftest::ScratchDir home;
    std::string cmd = "TRV_CONSOLE_HOME='" + home.path() + "' '" LF_BINARY_DIR "/core/Install' --silent=1 2>&1 >/dev/null | wc -c";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[64] = {0};
    ASSERT_NE(fgets(buf, sizeof buf, p), nullptr);
    pclose(p);
    EXPECT_EQ(std::string(buf), "0\n");
}

}  // namespace

namespace {

// No file at a log path can hang a run: with a FIFO
// at the installer's log path, or one named qup.trace in its log folder (or
// in the marker folder), a whole start-up of a signed product bundle, with
// the workflow and view doubles after it, ends as usual within 5 s, and the
// FIFO at the log path is never written to.
TEST(LogFileRun, FifosAtTheLogPathsNeverHoldTheRun) {
    lftest::ScratchDir home, root, scratch;
    lftest::ScopedEnv homeEnv("TRV_CONSOLE_HOME", home.path()), rootEnv("TRV_ROOT", root.path()),
        intel("TRV_OS_ARCH", "1");
    lftest::FixtureBundle b(scratch.path());
    std::filesystem::copy_file(LF_INSTALL_WITH_WORKFLOW_DOUBLE, b.executable(),
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy(std::string(LF_SOURCE_DIR) + "/testing/bundles/product/products", b / "products",
                          std::filesystem::copy_options::recursive);
    b.Write("resources/Config.xml", "<Config><UIConfig/></Config>");
    b.Write("common/osx10/packages/ApplicationInfo.xml", "<ApplicationInfo/>");
    b.Write("resources/osx10/TarvoDAX.dylib", "installed-products helper");
    b.Sign();

    const std::string folder = home / "Library/Logs/Lumenfield/Orvel/TarvoDownload";
    const std::string log = folder + "/QVInstaller.log";
    struct Case {
        const char* name;
        std::vector<std::string> fifos;
        bool holdReader;
    } cases[] = {
        {"fifo at the log path", {log}, false},
        {"fifo at the log path with a reader", {log}, true},
        {"qup.trace fifos", {folder + "/qup.trace", home / "Library/Logs/qup.trace"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(home / "Library");
        std::filesystem::create_directories(folder);
        for (const std::string& fifo : c.fifos) ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0) << fifo;
        int reader = c.holdReader ? open(log.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
        ASSERT_EQ(reader >= 0, c.holdReader);
        const lftest::ProgramRun run = lftest::RunProgram(b.executable(), {"--silent=1"}, 5);
        EXPECT_EQ(run.exitCode, 0) << run.out;
        struct stat st;
        ASSERT_EQ(lstat(log.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        if (S_ISREG(st.st_mode)) {
            EXPECT_NE(lftest::ReadFile(log).find("Workflow end"), std::string::npos);
        }
        if (reader >= 0) {
            char byte;
            EXPECT_LE(read(reader, &byte, 1), 0);  // nothing reached the FIFO
            close(reader);
        }
    }
}

}  // namespace

namespace {

class RoutingTest : public ContextTest {};

TEST_F(RoutingTest, MessagesReachTheirReceivers) {
    const std::string envelope =
        "<BootStrapMsg><MsgName>progress</MsgName>"
        "<MsgData>&lt;messageData&gt;&lt;a&gt;1&lt;/a&gt;&lt;/messageData&gt;</MsgData></BootStrapMsg>";
    // No receivers yet: dropped, nothing thrown.
    ASSERT_TRUE(Init({}));
    ApplicationContext::handleMessage(kTargetWorkflow, envelope);
    ApplicationContext::handleMessage(kTargetView, envelope);
    EXPECT_TRUE(lftest::recorded().delivered.empty());
    ApplicationContext::deleteInstance();

    lftest::scenario().mode = kModeProductInstall;
    ASSERT_TRUE(Init({}));
    ApplicationContext::getInstance().startWorkflow();
    lftest::recorded().delivered.clear();
    ApplicationContext::handleMessage(kTargetWorkflow, envelope);
    ApplicationContext::handleMessage(kTargetView, envelope);
    ApplicationContext::handleMessage(static_cast<MessageTarget>(5), envelope);
    ApplicationContext::handleMessage(kTargetPeer, envelope);
    ApplicationContext::handleMessage(kTargetWorkflow, "<BootStrapMsg/>");
    EXPECT_EQ(lftest::recorded().delivered,
              (std::vector<std::string>{"workflow:progress:<messageData><a>1</a></messageData>",
                                        "view:progress:<messageData><a>1</a></messageData>", "workflow::"}));
    // The peer gets the envelope byte for byte.
    ASSERT_EQ(lftest::recorded().ipc.size(), 1u);
    EXPECT_EQ(lftest::recorded().ipc[0], envelope);
    try {
        ApplicationContext::handleMessage(kTargetWorkflow, "not xml");
        ADD_FAILURE() << "no exception";
    } catch (const QVBSException& e) {
        EXPECT_EQ(e.getCode(), 1);
    }
}

TEST_F(RoutingTest, ArgumentsAreLoggedAsMaskedXML) {
    ASSERT_TRUE(Init({"--proxyUserName=me", "--proxyPassword=secret"}));
    ApplicationContext::deleteInstance();
    std::string log = lftest::ReadFile(home_ / "Library/Logs/Lumenfield/Orvel/TarvoDownload/QVInstaller.log");
    EXPECT_NE(log.find("Command line arguments as XML: "), std::string::npos);
    EXPECT_EQ(log.find("secret"), std::string::npos) << log;
    EXPECT_NE(log.find("<proxyPassword>****</proxyPassword>"), std::string::npos) << log;
}

}  // namespace
