#include "utils/logging/LoggingCore.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "utils/LibraryLog.h"
#include "utils/logging/Logger.h"

namespace {

struct Line {
    int level;
    std::string component, extra1, extra2, text;
};

// Which target saw each line, over all targets: shows the order of delivery.
std::vector<const void*> delivery;

// Records every line it is given; the format is expanded like a file target does.
class RecordingTarget : public ambrel::LogTargetBase {
public:
    explicit RecordingTarget(const std::string& id, bool accept = true) : accept_(accept) {
        setIdentifier(id.c_str());
    }
    bool SetStreamHandle(int&) override { return true; }
    void logHeader(int, const char*, const char*, const char*, const char*, const ambrel::stLogHeader*,
                   bool) override {}
    bool onRegisterTarget() override { return accept_; }
    bool onUnregisterTarget() override {
        ++unregistered;
        return true;
    }
    bool writeLog(int level, const char*, const char*, const char*, const char* component, const char* extra1,
                  const char* extra2, const char* format, va_list* arguments, int64_t, bool) override {
        char buf[1024];
        if (arguments) {
            vsnprintf(buf, sizeof buf, format, *arguments);
        } else {
            snprintf(buf, sizeof buf, "%s", format);
        }
        lines.push_back({level, component ? component : "", extra1 ? extra1 : "", extra2 ? extra2 : "", buf});
        delivery.push_back(this);
        return true;
    }
    std::vector<Line> lines;
    int unregistered = 0;

private:
    bool accept_;
};

std::vector<std::string> seen;
void recordFn(int, const char* module, const char* component, const char*, const char*, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    char buf[256];
    vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    seen.push_back(std::string(module) + "/" + component + "/" + buf);
}

ambrel::LoggingCore& core() { return ambrel::LoggingCore::getInstance(); }

TEST(LoggingCore, SameTargetTwiceCountsOnce) {
    RecordingTarget t("core-twice");
    EXPECT_TRUE(core().registerTarget(&t));
    EXPECT_TRUE(core().registerTarget(&t));
    EXPECT_EQ(t.getRefCount(), 1);
    EXPECT_TRUE(core().unregisterTarget(&t));
    EXPECT_EQ(t.getRefCount(), 0);
    EXPECT_EQ(t.unregistered, 1);
}

TEST(LoggingCore, TargetsUnderOneIdReceiveLinesInOrder) {
    RecordingTarget a("core-shared"), b("core-shared");
    ASSERT_TRUE(core().registerTarget(&a));
    ASSERT_TRUE(core().registerTarget(&b));
    delivery.clear();
    ambrel::Logger logger("core-shared", "4711", "D", "S", "C");
    logger.info("n=%d", 5);
    logger.warn(nullptr, "w");
    logger.info(nullptr);
    logger.logWarn("X", nullptr, "dropped");
    logger.logInfo("Other", "comp");
    ASSERT_EQ(a.lines.size(), 3u);
    ASSERT_EQ(b.lines.size(), 3u);
    EXPECT_EQ(a.lines[0].text, "n=5");
    EXPECT_EQ(b.lines[0].text, "n=5");
    EXPECT_EQ(a.lines[1].level, 40);
    EXPECT_EQ(a.lines[1].extra1, "");
    EXPECT_EQ(a.lines[2].component, "Other");
    // Each line reaches the first registered target, then the second.
    EXPECT_EQ(delivery, (std::vector<const void*>{&a, &b, &a, &b, &a, &b}));
    EXPECT_EQ(logger.component(), "C");
    EXPECT_TRUE(core().unregisterTarget(&a));
    EXPECT_TRUE(core().unregisterTarget(&b));
}

TEST(LoggingCore, UnknownIdsAndRefusals) {
    RecordingTarget stranger("core-none");
    EXPECT_TRUE(core().unregisterTarget(&stranger));  // no entry at all
    RecordingTarget member("core-list"), other("core-list");
    ASSERT_TRUE(core().registerTarget(&member));
    EXPECT_FALSE(core().unregisterTarget(&other));  // entry exists, target not in it
    RecordingTarget refusing("core-refuse", false);
    EXPECT_FALSE(core().registerTarget(&refusing));
    EXPECT_EQ(refusing.getRefCount(), 0);
    EXPECT_FALSE(core().registerTarget(nullptr));
    ambrel::Logger nobody("core-unregistered");
    nobody.info("dropped");
    EXPECT_TRUE(member.lines.empty());
    EXPECT_TRUE(core().unregisterTarget(&member));
}

TEST(LoggingCore, SessionIdIsProcessId) {
    EXPECT_EQ(ambrel::LoggingCore::generateSessionId(), std::to_string(getpid()));
}

TEST(LoggingCore, LibraryRouteOrder) {
    RecordingTarget t("core-lib");
    ASSERT_TRUE(core().registerTarget(&t));
    ambrel::Logger logger("core-lib");
    AMBRELUtils::SetLogger(nullptr, nullptr);
    LF_LIBLOG(30, "CommBridge", "dropped");
    EXPECT_TRUE(t.lines.empty());
    AMBRELUtils::SetLogger(nullptr, &logger);
    LF_LIBLOG(30, "CommBridge", "via logger %d", 1);
    ASSERT_EQ(t.lines.size(), 1u);
    EXPECT_EQ(t.lines[0].extra2, "CommBridge");
    EXPECT_EQ(t.lines[0].text, "via logger 1");
    seen.clear();
    AMBRELUtils::SetLogger(&recordFn, &logger);
    LF_LIBLOG(30, "HTTPConnector", "via fn %s", "x");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], "AMBRELUtils/HTTPConnector/via fn x");
    EXPECT_EQ(t.lines.size(), 1u);
    AMBRELUtils::SetLogger(nullptr, nullptr);
    EXPECT_TRUE(core().unregisterTarget(&t));
}

}  // namespace
