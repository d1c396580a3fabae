#include "identity/frame/RyxErrorContext.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace tarvo::ryx::internal;
using tarvo::ryx::RyxStatusCode;

// Every test starts and ends with an empty context on its thread.
class RyxErrorContext : public ::testing::Test {
protected:
    void SetUp() override { RyxContext(RyxContext::CurrentThread()).GetLastErrorByPriorty(false); }
    void TearDown() override { SetUp(); }
};

TEST_F(RyxErrorContext, PushFiltersSuppressedCodesAndMapsUnknownOnes) {
    RyxErrorInfo info;
    info.push(RyxModuleStorage, -25300);
    info.push(RyxModuleStorage, -25299, "duplicate");
    info.push(RyxModuleHttp, 7000, 0, "no OS error");
    EXPECT_FALSE(info.IsSysErrorOccured());
    const RyxSysError none = info.getFirstSysError();
    EXPECT_EQ(none.module, RyxModuleNone);
    EXPECT_EQ(none.systemCode, -1);
    EXPECT_EQ(none.osCode, 4294967295LL);
    EXPECT_EQ(none.text, "");

    struct Case {
        RyxSystemModules module;
        long long os;
        RyxSystemErrorCode expected;
    } cases[] = {{RyxModuleStorage, 123456, 1}, {RyxModuleHttp, 123456, 0},     {RyxModuleCore, 123456, 2},
                 {RyxModuleThird, 123456, -1},  {RyxModuleStorage, -128, 7003}, {RyxModuleHttp, -1005, 5002}};
    for (const Case& c : cases) {
        RyxErrorInfo one;
        one.push(c.module, c.os, "t");
        ASSERT_TRUE(one.IsSysErrorOccured());
        const RyxSysError e = one.getFirstSysError();
        EXPECT_EQ(e.module, c.module);
        EXPECT_EQ(e.systemCode, c.expected) << c.os;
        EXPECT_EQ(e.osCode, c.os);
        EXPECT_EQ(e.text, "t");
    }

    RyxErrorInfo direct(RyxModuleCore, 1000);  // no filter on this road
    EXPECT_EQ(direct.getFirstSysError().osCode, 4294967295LL);
    direct.push(RyxModuleHttp, 8000, 200, "second");
    EXPECT_EQ(direct.getFirstSysError().systemCode, 1000);  // the oldest entry
    EXPECT_EQ(direct.errors().size(), 2u);
}

TEST_F(RyxErrorContext, PriorityKeepAndClearing) {
    const RyxContext context(RyxContext::CurrentThread());
    context.ReportStorageLastError(RyxErrorInfo(RyxModuleStorage, 7003));
    context.ReportRyxLastError(RyxErrorInfo(RyxModuleCore, 2));

    RyxErrorInfo first = context.GetLastErrorByPriorty(true);
    EXPECT_EQ(first.getFirstSysError().module, RyxModuleStorage);
    EXPECT_EQ(context.GetLastErrorByPriorty(true).getFirstSysError().module, RyxModuleStorage);

    first = context.GetLastErrorByPriorty(false);
    EXPECT_EQ(first.getFirstSysError().systemCode, 7003);
    EXPECT_FALSE(context.GetLastErrorByPriorty(false).IsSysErrorOccured());  // module 4 went too

    // HTTP outranks storage; an empty report keeps what is stored.
    context.ReportStorageLastError(RyxErrorInfo(RyxModuleStorage, 7003));
    context.ReportHttpLastError(RyxErrorInfo(RyxModuleHttp, 10404));
    context.ReportHttpLastError(RyxErrorInfo());
    EXPECT_EQ(context.GetHttpLastError(true).getFirstSysError().systemCode, 10404);
    EXPECT_EQ(context.GetLastErrorByPriorty(true).getFirstSysError().module, RyxModuleHttp);

    // A later report replaces the record; clearing one module leaves the others.
    context.ReportHttpLastError(RyxErrorInfo(RyxModuleHttp, 10500));
    EXPECT_EQ(context.GetHttpLastError(true).getFirstSysError().systemCode, 10500);
    context.ClearLastError(RyxModuleHttp);
    EXPECT_FALSE(context.GetHttpLastError(true).IsSysErrorOccured());
    EXPECT_EQ(context.GetLastErrorByPriorty(true).getFirstSysError().module, RyxModuleStorage);
}

TEST_F(RyxErrorContext, RecordsBelongToTheirThread) {
    RyxContext(RyxContext::CurrentThread()).ReportHttpLastError(RyxErrorInfo(RyxModuleHttp, 10500));
    bool seenElsewhere = true;
    std::thread other([&] {
        const RyxContext mine(RyxContext::CurrentThread());
        seenElsewhere = mine.GetLastErrorByPriorty(false).IsSysErrorOccured();
        mine.ReportRyxLastError(RyxErrorInfo(RyxModuleCore, 2));
    });
    other.join();
    EXPECT_FALSE(seenElsewhere);
    const RyxErrorInfo mine = RyxContext(RyxContext::CurrentThread()).GetLastErrorByPriorty(false);
    EXPECT_EQ(mine.getFirstSysError().module, RyxModuleHttp);
    EXPECT_NE(RyxContextManager::GetHashKey(std::this_thread::get_id(), RyxModuleHttp),
              RyxContextManager::GetHashKey(std::this_thread::get_id(), RyxModuleStorage));
}

TEST_F(RyxErrorContext, StatusCodeConversion) {
    struct Case {
        RyxSystemModules module;
        RyxSystemErrorCode code;
        uint32_t expected;
    } cases[] = {
        {RyxModuleStorage, 7003, 13008},
        {RyxModuleStorage, 1, 13000},
        {RyxModuleThird, -1, 14000},
        {RyxModuleNone, 10419, 10000},
        {RyxModuleHttp, 8003, 12061},
        {RyxModuleHttp, 8022, 12061},
        {RyxModuleHttp, 4000, 109},
        {RyxModuleHttp, 4003, 106},
        {RyxModuleHttp, 4007, 12053},
        {RyxModuleHttp, 8019, 12053},
        {RyxModuleHttp, 9011, 12053},
        {RyxModuleHttp, 2000, 12010},
        {RyxModuleHttp, 8028, 12010},
        {RyxModuleHttp, 2006, 12039},
        {RyxModuleHttp, 8063, 12039},
        {RyxModuleHttp, 9002, 14001},
        {RyxModuleHttp, 8069, 14001},
        {RyxModuleHttp, 8083, 14015},
        {RyxModuleHttp, 2017, 12043},
        {RyxModuleHttp, 5016, 12044},
        {RyxModuleHttp, 9019, 12128},
        {RyxModuleHttp, 7017, 13022},
        {RyxModuleHttp, 8062, 12118},
        {RyxModuleHttp, 8000, 12127},
        {RyxModuleHttp, 10000, 20000},
        {RyxModuleHttp, 10204, 20204},
        {RyxModuleHttp, 10431, 20431},
        {RyxModuleHttp, 10509, 12000},
        {RyxModuleCore, 6002, 15000},
        {RyxModuleCore, 2, 15000},
        {RyxModuleHttp, 3004, 12000},
        {RyxModuleCore, 0, 15000},
        {static_cast<RyxSystemModules>(9), 0, 10000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(static_cast<uint32_t>(RyxContext::ConvertToRyxStatusCode(c.module, c.code)), c.expected)
            << c.module << " " << c.code;
    }
    EXPECT_EQ(RyxContext::ConvertToRyxStatusCode(RyxSystemErrorCode{10419}), tarvo::ryx::RyxNoStatusEntry);
    EXPECT_EQ(RyxContext::ConvertToRyxStatusCode(RyxSystemErrorCode{7003}),
              static_cast<RyxStatusCode>(13008));
}

TEST_F(RyxErrorContext, HttpAndOSCodeTables) {
    const std::pair<long long, RyxSystemErrorCode> http[] = {
        {200, 8000}, {204, 10204}, {400, 10400}, {418, 10418}, {419, 8000}, {420, 8000},
        {427, 8000}, {429, 10429}, {430, 8000},  {431, 10431}, {432, 8000}, {500, 10500},
        {509, 8000}, {511, 10511}, {302, 8000},  {-1, 8000},
    };
    for (const auto& [status, code] : http)
        EXPECT_EQ(RyxContext::ConvertHttpResponeToSystemCode(status), code) << status;

    const std::pair<long long, RyxSystemErrorCode> os[] = {
        {302, 5002}, {-1005, 5002}, {0, -1},      {-25300, 7013}, {-25320, 7011}, {311, 2017},
        {-34, 7001}, {-1010, -1},   {-25303, -1}, {303, -1},      {-2000, 5012},  {4294967295LL, -1},
    };
    for (const auto& [code, sdk] : os) EXPECT_EQ(RyxContext::ConvertOSCodeToRYXCode(code), sdk) << code;
}

}  // namespace
