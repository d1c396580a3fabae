#include <gtest/gtest.h>

#include <string>

#include "utils/QVDAXHelperUtils.h"
#include "utils/tests/LogCapture.h"

namespace {

using tarvo::PackageDownloadManager::PDMErrorStruct;
using tarvo::PackageDownloadManager::PDMErrorTypes;

std::string Escape(const std::string& xml) {
    std::string out;
    for (char c : xml) {
        if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '&') out += "&amp;";
        else out += c;
    }
    return out;
}

// An answer with one entry whose data document lists the codes for "mac".
std::string Answer(const std::string& state, const std::string& data) {
    return "<feature-response><feature-entry id='other' state='true'><data>x</data></feature-entry>"
           "<feature-entry id='F1' state='" + state + "'><data>" + Escape(data) + "</data></feature-entry>"
           "</feature-response>";
}

std::string Platforms(const std::string& mac) {
    return "<feature><platforms><win>ALL</win><mac>" + mac + "</mac></platforms></feature>";
}

TEST(FeatureFlags, StateIsComparedExactly) {
    struct Case {
        const char* state;
        bool enabled;
    };
    for (const Case& c : {Case{"ENABLED", true}, Case{"true", true}, Case{"enabled", false}, Case{"TRUE", false},
                          Case{"", false}}) {
        SCOPED_TRACE(c.state);
        std::string data = "kept";
        EXPECT_EQ(QV::QVUtilGetFeatureDataIfEnabled(Answer(c.state, "<d/>"), "F1", data), c.enabled);
        EXPECT_EQ(data, c.enabled ? "<d/>" : "kept");
    }
}

TEST(FeatureFlags, MissingEntryOrBadAnswerLeavesDataUntouched) {
    std::string data = "kept";
    EXPECT_FALSE(QV::QVUtilGetFeatureDataIfEnabled(Answer("true", "<d/>"), "F2", data));
    EXPECT_FALSE(QV::QVUtilGetFeatureDataIfEnabled("not xml at all", "F1", data));
    EXPECT_FALSE(QV::QVUtilGetFeatureDataIfEnabled("", "F1", data));
    EXPECT_EQ(data, "kept");
}

TEST(FeatureFlags, ProductCodeListIsComparedPieceByPiece) {
    struct Case {
        const char* list;
        const char* code;
        bool enabled;
    };
    const Case cases[] = {
        {"CODA,CODB", "CODB", true},  {"CODA,CODB", "codb", false}, {"CODA,CODB", " CODB", false},
        {"CODA, CODB", "CODB", false}, {"CODA,CODB", "CODA", true}, {"ALL", "ANY", true},
        {"all", "all", true},          {"CODA,CODB", "COD", false},  {"", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.list) + " / " + c.code);
        EXPECT_EQ(QV::QVUtilGetIsFeatureFlagEnabledForKorrCode(Answer("true", Platforms(c.list)), c.code, "F1"),
                  c.enabled);
    }
}

TEST(FeatureFlags, NoMacListOrDisabledFeatureIsOff) {
    lftest::LogCapture log;
    const std::string noMac = "<feature><platforms><win>ALL</win></platforms><mac>ALL</mac></feature>";
    EXPECT_FALSE(QV::QVUtilGetIsFeatureFlagEnabledForKorrCode(Answer("true", noMac), "CODA", "F1"));
    EXPECT_FALSE(QV::QVUtilGetIsFeatureFlagEnabledForKorrCode(Answer("true", "not xml"), "CODA", "F1"));
    EXPECT_FALSE(QV::QVUtilGetIsFeatureFlagEnabledForKorrCode(Answer("false", Platforms("ALL")), "CODA", "F1"));
    EXPECT_EQ(log.count("20||QVDAXHelperUtils|Feature F1 is disabled"), 2u);
    EXPECT_EQ(log.count("20||QVDAXHelperUtils|State of feature flag F1 is false"), 1u);
    EXPECT_TRUE(QV::QVUtilGetIsFeatureFlagEnabledForKorrCode(Answer("ENABLED", Platforms("X,CODA")), "CODA", "F1"));
    EXPECT_EQ(log.count("Feature F1 is enabled for KORRCode: CODA"), 1u);
}

TEST(FeatureFlags, PackageDownloadErrorCodes) {
    struct Case {
        int32_t type;
        int code;
        bool resumableAfter;  // starting from resumable
    };
    const Case cases[] = {
        {0, 0, true},      {-3, 126, false},   {-4, 125, false},   {-8, 124, true},    {-10, 123, false},
        {-15, 122, false}, {-20, 121, false},  {-30, 120, false},  {-45, 119, true},   {-50, 118, true},
        {-60, 117, false}, {-190, 116, false}, {-220, 115, false}, {-230, 114, false}, {-210, 113, false},
        {-201, 113, false}, {7, 113, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        PDMErrorStruct error(static_cast<PDMErrorTypes>(c.type), true, "P:1");
        EXPECT_EQ(QV::getPDMErrorCode(error), c.code);
        EXPECT_EQ(error.isResumable, c.resumableAfter);
        EXPECT_EQ(error.errorMessage, "P:1");
    }
    PDMErrorStruct notResumable(static_cast<PDMErrorTypes>(-50), false);
    EXPECT_EQ(QV::getPDMErrorCode(notResumable), 118);
    EXPECT_FALSE(notResumable.isResumable);  // left as the manager set it
}

}  // namespace
