#include "download/engine/DLEErrorHandler.h"

#include <gtest/gtest.h>

#include <vector>

#include "download/tests/EngineLogScope.h"

namespace {

InternalErrorPacket Packet(InternalErrorTypes type, int64_t code = 0, uint64_t retryAfter = 0,
                           uint64_t segment = 0) {
    InternalErrorPacket p;
    p.type = type;
    p.code = code;
    p.retryAfterSeconds = retryAfter;
    p.message = "m";
    p.segmentIndex = segment;
    return p;
}

// The actions of a run of the same packet.
std::vector<uint32_t> Actions(DLEErrorHandler& handler, const InternalErrorPacket& packet, int times) {
    std::vector<uint32_t> out;
    for (int i = 0; i < times; ++i) out.push_back(handler.processErrorPacket(packet));
    return out;
}

std::vector<uint32_t> Repeat(uint32_t action, int times) { return std::vector<uint32_t>(times, action); }

std::vector<uint32_t> Join(std::vector<uint32_t> a, const std::vector<uint32_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(DleErrorHandler, RetryBudgets) {
    dletest::EngineLogScope log;
    struct Case {
        InternalErrorTypes type;
        bool progressAfter12;  // resetIntermitentErrors after the twelfth
        std::vector<uint32_t> actions;
    } cases[] = {
        // Twelve retries, the thirteenth pauses and gives the budget back.
        {ERROR_HTTP_CONNECTION_ERR, false, Join(Join(Repeat(1, 12), {0}), {1})},
        {ERROR_HTTP_TIMEOUT, false, Join(Join(Repeat(1, 12), {0}), {1})},
        {ERROR_HTTP_SERVICE_UNAVAILABLE, false, Join(Join(Repeat(1, 12), {0}), {1})},
        {ERROR_HTTP_INTERMITTENT, false, Join(Join(Repeat(1, 12), {0}), {1})},
        // Progress refills the intermittent budget.
        {ERROR_HTTP_CONNECTION_ERR, true, Repeat(1, 24)},
        // One budget for the whole download, even after progress.
        {ERROR_HTTP_SERVER_UNREACHABLE, false, Join(Repeat(1, 12), Repeat(0, 4))},
        {ERROR_HTTP_SERVER_UNREACHABLE, true, Join(Repeat(1, 12), Repeat(0, 4))},
    };
    for (const Case& c : cases) {
        DLEErrorHandler handler;
        std::vector<uint32_t> got;
        for (size_t i = 0; i < c.actions.size(); ++i) {
            if (c.progressAfter12 && i == 12) handler.resetIntermitentErrors();
            got.push_back(handler.processErrorPacket(Packet(c.type)));
        }
        EXPECT_EQ(got, c.actions) << c.type << " progress " << c.progressAfter12;
        ErrorStruct e;
        handler.getLastErrorPacket(e);
        EXPECT_EQ(e.errorType, c.type == ERROR_HTTP_SERVER_UNREACHABLE                                ? -50
                               : c.type == ERROR_HTTP_CONNECTION_ERR || c.type == ERROR_HTTP_TIMEOUT ? -45
                                                                                                      : -40);
        EXPECT_TRUE(e.isResumable);
    }
    EXPECT_TRUE(log.has("Retry count overshoot for ERROR_HTTP_CONNECTION_ERR - 13"));
    EXPECT_TRUE(log.has("Retry count overshoot for ERROR_HTTP_SERVER_UNREACHABLE - 16"));

    // Segments keep budgets of their own: ten retries, the eleventh is fatal.
    DLEErrorHandler handler;
    EXPECT_EQ(Actions(handler, Packet(ERROR_SEGMENT_VALIDATION_FAILURE, 417, 0, 3), 10), Repeat(1, 10));
    EXPECT_EQ(handler.processErrorPacket(Packet(ERROR_SEGMENT_VALIDATION_FAILURE, 417, 0, 4)), 1u);
    EXPECT_EQ(handler.processErrorPacket(Packet(ERROR_SEGMENT_VALIDATION_FAILURE, 417, 0, 3)), 2u);
    EXPECT_EQ(handler.processErrorPacket(Packet(ERROR_SEGMENT_VALIDATION_FAILURE, 417, 0, 3)), 1u);
    handler.resetErrorStates();
    EXPECT_EQ(Actions(handler, Packet(ERROR_SEGMENT_VALIDATION_FAILURE, 417, 0, 4), 10), Join(Repeat(1, 9), {2}));
}

TEST(DleErrorHandler, BackoffWaits) {
    dletest::EngineLogScope log;
    struct Case {
        uint64_t retryAfter;
        uint32_t random;
        uint64_t first, second;
    } cases[] = {{5, 0, 10, 30}, {5, 4, 14, 34}, {5, 9, 14, 39}, {5, 1234567, 12, 37}, {50, 3, 50, 50}};
    for (const Case& c : cases) {
        DLEErrorHandler handler;
        handler.setRandomSource([&] { return c.random; });
        const InternalErrorPacket p = Packet(ERROR_HTTP_BACKOFF, 503, c.retryAfter);
        ErrorStruct e;
        EXPECT_EQ(handler.processErrorPacket(p), 5u);
        handler.getLastErrorPacket(e);
        EXPECT_EQ(e.waitSeconds, c.first);
        EXPECT_EQ(handler.processErrorPacket(p), 5u);
        handler.getLastErrorPacket(e);
        EXPECT_EQ(e.waitSeconds, c.second);
        EXPECT_EQ(handler.processErrorPacket(p), 0u);
        handler.getLastErrorPacket(e);
        EXPECT_EQ(e.waitSeconds, 0u);
        EXPECT_EQ(e.errorType, -40);
        EXPECT_EQ(handler.processErrorPacket(p), 5u);  // the count started again
    }
    // The clock-seeded source stays in the ranges.
    DLEErrorHandler handler;
    ErrorStruct e;
    handler.processErrorPacket(Packet(ERROR_HTTP_BACKOFF, 503, 5));
    handler.getLastErrorPacket(e);
    EXPECT_GE(e.waitSeconds, 10u);
    EXPECT_LE(e.waitSeconds, 14u);
    handler.processErrorPacket(Packet(ERROR_HTTP_BACKOFF, 503, 5));
    handler.getLastErrorPacket(e);
    EXPECT_GE(e.waitSeconds, 30u);
    EXPECT_LE(e.waitSeconds, 39u);
    EXPECT_TRUE(log.has("Retrying in http_backoff_error. Retry Count- 1"));
}

TEST(DleErrorHandler, PublicCodesAndActions) {
    dletest::EngineLogScope log;
    struct Case {
        int type;
        int64_t code;
        int32_t errorType;
        uint32_t action;
        bool resumable;
    } cases[] = {
        {ERROR_NONE, 0, 0, 7, true},
        {ERROR_ACCESS_DENIED, 13, -20, 0, true},
        {ERROR_DISK_FULL, 0, -30, 0, true},
        {ERROR_FATAL, 0, -40, 2, false},
        {ERROR_HTTP_FATAL, 500, -40, 2, false},
        {ERROR_HTTP_NOT_FOUND, 404, -4, 2, false},
        {ERROR_HTTP_AUTHENTICATION, 401, -7, 2, false},
        {ERROR_HTTP_PROXY_AUTHENTICATION, 407, -8, 0, true},
        {ERROR_HTTP_REDIRECT_LOOP, 0, -40, 2, false},
        {ERROR_DEAD_CONNECTIONS, 503, -45, 0, true},
        {ERROR_HTTP_UNKNOWN, 0, -40, 2, false},
        {ERROR_NOT_INITIALIZED, 0, -40, 2, false},
        {25, 0, -40, 2, false},
        {ERROR_PLATFORM, 10020, -30, 0, true},
        {ERROR_PLATFORM, 13, -20, 0, true},
        {ERROR_PLATFORM, 513, -20, 0, true},
        {ERROR_PLATFORM, 514, -80, 0, true},
        {ERROR_PLATFORM, 10030, -70, 0, false},
    };
    for (const Case& c : cases) {
        DLEErrorHandler handler;
        InternalErrorPacket p = Packet(static_cast<InternalErrorTypes>(c.type), c.code);
        EXPECT_EQ(handler.processErrorPacket(p), c.action) << c.type << "/" << c.code;
        ErrorStruct e;
        handler.getLastErrorPacket(e);
        EXPECT_EQ(e.errorType, c.errorType) << c.type << "/" << c.code;
        EXPECT_EQ(e.extendedErrorCode, c.code);
        EXPECT_EQ(e.isResumable, c.resumable) << c.type << "/" << c.code;
        EXPECT_EQ(e.errorAction, c.action);
    }
    EXPECT_TRUE(log.has("Setting Fatal error for status code 401"));

    ErrorStruct e;
    DLEErrorHandler handler;
    handler.processErrorPacket(Packet(ERROR_PLATFORM, 10020));
    handler.getLastErrorPacket(e);
    EXPECT_EQ(e.errorMessage, "The disk is full to create file at:");
    DLEErrorHandler::getErrorPktFromPlatformErrorCodes(13, e, "/x");
    EXPECT_EQ(e.errorMessage, "Access is denied to read or write the file (or directory) at the given location: /x");
    DLEErrorHandler::getErrorPktFromPlatformErrorCodes(5, e, "/x");
    EXPECT_EQ(e.errorMessage, "There is some error in handling the file system.");

    for (int type = 0; type < 20; ++type) {
        const bool fatal = type == 4 || type == 5 || type == 6 || type == 10;
        EXPECT_EQ(DLEErrorHandler::IsErrorCategoryFatal(static_cast<InternalErrorTypes>(type)), fatal) << type;
    }
}

}  // namespace
