// The event record, its handles in the ingest client and the refusals of
// the plain functions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "workflow/analytics/AnalyticsEvent.h"
#include "workflow/analytics/AnalyticsUtils.h"
#include "workflow/analytics/IngestClient.h"
#include "workflow/tests/AnalyticsTestKit.h"

using AnalyticsFramework::AnalyticsEvent;
using AnalyticsFramework::IngestManager;

TEST(AnalyticsEvent, AttributesKeepInsertionOrderAndOneEntryPerKey) {
    AnalyticsEvent event;
    EXPECT_TRUE(event.setEventAttribute("a", "1"));
    EXPECT_TRUE(event.setEventAttribute("b", "2"));
    EXPECT_TRUE(event.setEventAttribute("a", "3"));
    const AnalyticsEvent::Attributes expected{{"b", "2"}, {"a", "3"}};
    EXPECT_EQ(event.attributes(), expected);

    EXPECT_FALSE(event.setEventAttribute(nullptr, "x"));
    EXPECT_FALSE(event.setEventAttribute("x", nullptr));
    EXPECT_TRUE(event.setEventAttribute("empty", ""));
    EXPECT_TRUE(event.setEventAttribute("A", "upper"));
    EXPECT_EQ(event.attributes().size(), 4u) << "keys compare case-sensitively";

    EXPECT_TRUE(event.IsEventParamPresent("a"));
    EXPECT_FALSE(event.IsEventParamPresent("empty"));
    EXPECT_FALSE(event.IsEventParamPresent("absent"));
    EXPECT_FALSE(event.IsEventParamPresent(nullptr));

    std::string text = "untouched";
    EXPECT_FALSE(event.toJSONString(text));
    EXPECT_FALSE(event.toXMLString(text));
    EXPECT_EQ(text, "untouched");
}

TEST(AnalyticsEvent, CopyStrBoundsAndResult) {
    char buffer[4];
    EXPECT_FALSE(AnalyticsFramework::copyStr(nullptr, 4, "abc"));
    EXPECT_FALSE(AnalyticsFramework::copyStr(buffer, 4, nullptr));
    EXPECT_TRUE(AnalyticsFramework::copyStr(buffer, 4, "abcdef"));
    EXPECT_STREQ(buffer, "abc");
    EXPECT_FALSE(AnalyticsFramework::copyStr(buffer, 4, ""));
    EXPECT_STREQ(buffer, "");
}

TEST(AnalyticsEvent, EventsAreFoundOnlyByTheirOwnHandle) {
    antest::CapturingLogger logger;
    ingestInit(&logger, kIngestEnvironmentProduction, nullptr, nullptr);
    const char* guid = nullptr;
    ASSERT_EQ(ingestCreateEvent(&guid, "irk-htr-ucocuow", "ferrow"), 0);
    ASSERT_NE(guid, nullptr);
    EXPECT_EQ(std::strlen(guid), 36u);
    for (const char* c = guid; *c; ++c) EXPECT_FALSE(*c >= 'A' && *c <= 'Z') << "GUIDs are lower case";

    EXPECT_EQ(ingestSetEventProperty(guid, "k", "v"), 0);
    const std::string copy = guid;
    EXPECT_EQ(ingestSetEventProperty(copy.c_str(), "k", "w"), -7);
    EXPECT_TRUE(logger.has("There is no event with eventguid '" + copy + "'"));
    EXPECT_EQ(ingestSendEvent("irk-htr-ucocuow", copy.c_str(), 0), -7);
    EXPECT_TRUE(logger.has("Invalid Event to be send. There is no event with GUID: '" + copy + "'"));
    EXPECT_EQ(IngestManager::getInstance()->findEvent(guid)->event->getEventAttribute("k"), "v");

    // Missing arguments, before anything is looked up.
    EXPECT_EQ(ingestSendEvent("irk-htr-ucocuow", nullptr, 2), -3);
    EXPECT_EQ(IngestManager::getInstance()->sendEvent("irk-htr-ucocuow", nullptr, 2), -3);
    EXPECT_EQ(ingestSendEvent(nullptr, guid, 2), -3);
    EXPECT_EQ(ingestSetEventProperty(nullptr, "k", "v"), -3);
    EXPECT_EQ(ingestSetEventProperty(guid, nullptr, "v"), -3);
    EXPECT_EQ(ingestSetEventProperty(guid, "k", nullptr), -3);
    const char* other = nullptr;
    EXPECT_EQ(ingestCreateEvent(nullptr, "p", "t"), -3);
    EXPECT_EQ(ingestCreateEvent(&other, nullptr, "t"), -3);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(ingestSetAccessToken(nullptr), -3);
    EXPECT_EQ(ingestSetProxyAuthentication(nullptr, "p"), -3);
    EXPECT_EQ(ingestSetProxyAuthentication("u", nullptr), -3);
    // Events never sent go with the client.
    EXPECT_EQ(ingestShutDown(), 0);
}

TEST(AnalyticsEvent, AsynchronousSendWithoutARunningClientFreesTheEvent) {
    auto& sources = AnalyticsFramework::analyticsSources();
    sources.guid = [](std::string& out) {
        out = "ABC";
        return true;
    };
    struct Case {
        const char* name;
        bool initThenShutDown;
    } cases[] = {{"before ingestInit", false}, {"after ingestShutDown", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.initThenShutDown) {
            ingestInit(nullptr, kIngestEnvironmentProduction, nullptr, nullptr);
            ingestShutDown();
        }
        const char* guid = nullptr;
        ASSERT_EQ(ingestCreateEvent(&guid, "p", "t"), 0);
        EXPECT_EQ(ingestSendEvent("p", guid, 2), -1);
        // Freed: the map no longer holds that handle (compared by value only).
        EXPECT_EQ(IngestManager::getInstance()->findEvent(guid), nullptr);
        ingestShutDown();
    }
    // A GUID that cannot be made refuses the event.
    sources.guid = [](std::string&) { return false; };
    const char* guid = nullptr;
    EXPECT_EQ(ingestCreateEvent(&guid, "p", "t"), -2);
    EXPECT_EQ(guid, nullptr);
    ingestShutDown();
    sources = AnalyticsFramework::defaultAnalyticsSources();
}
