#include "identity/frame/WorkflowEntity.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace tarvo::ryx::internal;
using N = WorkflowJsonNames;

std::unique_ptr<WorkflowDimensions> Size(int width, int height) {
    return std::make_unique<WorkflowDimensions>(width, height);
}

std::unique_ptr<WorkflowEntity> Full() {
    auto nested = std::make_shared<WorkflowEntity>("t2", "d", "i2", "id2", "https://e2.example", "",
                                                   "https://x.example", false, WorkflowAbortActionError,
                                                   nullptr, "", nullptr, nullptr, nullptr, nullptr);
    auto entity = std::make_unique<WorkflowEntity>(
        "signin", "d", "inst", "id1", "https://e.example/?a=1", "https://u.example", "https://x.example",
        true, WorkflowAbortActionShutdown, std::make_unique<WorkflowInitialAuthEntity>("client", "openid"),
        "p=1", Size(1, 2), Size(3, 4), Size(5, 6), nested);
    entity->SetExternalBrowserAuthUrl("https://b.example");
    entity->SetOriginalEntryUrl("https://e.example/");
    return entity;
}

Json::Value Parse(const std::string& text) {
    Json::Value value;
    std::string errors;
    const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors)) << errors;
    return value;
}

Json::Value Written(const WorkflowEntity& entity) {
    Json::Value value;
    EXPECT_TRUE(entity.Serialize(value));
    return value;
}

TEST(RyxWorkflowDescriptor, TextHasTheMembersInWritingOrder) {
    std::string text;
    ASSERT_TRUE(Full()->Serialize(text));
    const std::vector<const char*> order = {N::kType,
                                            N::kId,
                                            N::kInstanceId,
                                            N::kDescriptor,
                                            N::kEntryUrl,
                                            N::kInterceptUrl,
                                            N::kFlag,
                                            N::kOnAbort,
                                            N::kExternalBrowserAuthUrl,
                                            N::kOriginalEntryUrl,
                                            N::kInitAuth,
                                            N::kMinDimensions,
                                            N::kMaxDimensions,
                                            N::kInitialDimensions,
                                            N::kParameters,
                                            N::kNestedWorkflow};
    size_t last = 0;
    for (const char* name : order) {
        // Top-level members sit one tab in.
        const size_t at = text.find(std::string("\n\t\"") + name + "\" : ");
        ASSERT_NE(at, std::string::npos) << name << "\n" << text;
        EXPECT_GT(at, last) << name;
        last = at;
    }
    EXPECT_EQ(text.find("\n\t\"width\" : 1,\n\t\t\"height\""), std::string::npos);
    EXPECT_NE(text.find("\t\"minSize\" : \n\t{\n\t\t\"width\" : 1,\n\t\t\"height\" : 2\n\t}"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.front(), '{');
    EXPECT_EQ(text.back(), '}');

    const Json::Value value = Parse(text);
    for (const char* name : {"type", "id", "instanceId", "entryUrl", "interceptUrl"}) {
        EXPECT_TRUE(value[name].isString()) << name;
    }
    EXPECT_EQ(value["type"], "signin");
    EXPECT_EQ(value["entryUrl"], "https://e.example/?a=1");
    EXPECT_FALSE(value.isMember("version"));
    EXPECT_FALSE(value.isMember(N::kUnauthenticatedEntryUrl));
    EXPECT_EQ(value[N::kOnAbort], N::kAbortShutdown);
    // The init auth travels as text holding its own object.
    ASSERT_TRUE(value[N::kInitAuth].isString());
    const Json::Value initAuth = Parse(value[N::kInitAuth].asString());
    EXPECT_EQ(initAuth[N::kClientId], "client");
    EXPECT_EQ(initAuth[N::kScope], "openid");
    EXPECT_EQ(initAuth[N::kVariant], N::kDefaultVariant);
    EXPECT_LT(value[N::kInitAuth].asString().find(N::kClientId),
              value[N::kInitAuth].asString().find(N::kScope));
    EXPECT_EQ(value[N::kNestedWorkflow][N::kType], "t2");

    // Absent initial size and empty parameters are written as null; absent min and max not at all.
    WorkflowEntity bare("t", "", "", "", "", "", "", false, WorkflowAbortActionClose, nullptr, "", nullptr,
                        nullptr, nullptr, nullptr);
    ASSERT_TRUE(bare.Serialize(text));
    const Json::Value bareValue = Parse(text);
    EXPECT_TRUE(bareValue.isMember(N::kInitialDimensions) && bareValue[N::kInitialDimensions].isNull());
    EXPECT_TRUE(bareValue.isMember(N::kParameters) && bareValue[N::kParameters].isNull());
    for (const char* absent : {N::kMinDimensions, N::kMaxDimensions, N::kInitAuth, N::kNestedWorkflow}) {
        EXPECT_FALSE(bareValue.isMember(absent)) << absent;
    }
    EXPECT_EQ(bareValue[N::kOnAbort], N::kAbortClose);
}

TEST(RyxWorkflowDescriptor, RoundTripLosesOnlyInitAuthAndUnauthenticatedEntry) {
    auto original = Full();
    std::string text;
    ASSERT_TRUE(original->Serialize(text));
    bool ok = false;
    auto back = WorkflowEntity::Deserialize(text, ok);
    ASSERT_TRUE(ok);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetInitAuth(), nullptr);
    EXPECT_EQ(back->GetUnauthenticatedEntryUrl(), "");
    EXPECT_EQ(back->GetEntryUrl(), "https://e.example/?a=1");
    ASSERT_TRUE(back->GetInitialDimensions());
    EXPECT_EQ(back->GetInitialDimensions()->GetHeight(), 6);

    original->SetInitAuth(nullptr);
    std::string again;
    ASSERT_TRUE(back->Serialize(again));
    std::string expected;
    ASSERT_TRUE(original->Serialize(expected));
    // The nested descriptor came back completed from the outer one: its sizes are the outer's.
    Json::Value want = Parse(expected);
    for (const char* size : {N::kMinDimensions, N::kMaxDimensions, N::kInitialDimensions}) {
        want[N::kNestedWorkflow][size] = want[size];
    }
    EXPECT_EQ(Parse(again), want);
}

TEST(RyxWorkflowDescriptor, EmptyObjectGivesDefaults) {
    bool ok = false;
    auto entity = WorkflowEntity::Deserialize(std::string("{}"), ok);
    ASSERT_TRUE(ok);
    ASSERT_TRUE(entity);
    for (const std::string* text :
         {&entity->GetType(), &entity->GetId(), &entity->GetInstanceId(), &entity->GetEntryUrl(),
          &entity->GetUnauthenticatedEntryUrl(), &entity->GetInterceptUrl()}) {
        EXPECT_EQ(*text, "");
    }
    EXPECT_EQ(entity->GetInitAuth(), nullptr);
    EXPECT_EQ(entity->GetMinDimensions(), nullptr);
    EXPECT_EQ(entity->GetMaxDimensions(), nullptr);
    EXPECT_EQ(entity->GetInitialDimensions(), nullptr);
    const Json::Value value = Written(*entity);
    EXPECT_EQ(value[N::kFlag], false);
    EXPECT_EQ(value[N::kOnAbort], N::kAbortClose);
    EXPECT_FALSE(value.isMember(N::kNestedWorkflow));
    EXPECT_TRUE(value[N::kParameters].isNull());
}

TEST(RyxWorkflowDescriptor, BadInputFailsWithoutThrowing) {
    const struct {
        std::string text;
        bool ok;
    } cases[] = {
        {R"({"type": 5})", false},
        {R"({"id": {"a": 1}})", false},
        {R"({"flag": "true"})", false},
        {R"({"onAbort": 1})", false},
        {R"({"parameters": []})", false},
        {R"({"minSize": {"width": "10"}})", false},
        {R"({"initialSize": {"width": 1e12}})", false},
        {"", false},
        {"not json", false},
        {R"({"type": "a",)", false},
        {"[]", false},
        {"\"text\"", false},
        {"null", false},
        // Members that are passed over rather than failing the descriptor.
        {R"({"type": null, "flag": null, "initialSize": null, "parameters": null})", true},
        {R"({"initAuth": "{\"clientId\": \"c\"}", "minSize": 3, "next": "x"})", true},
        {R"({"initAuth": {"clientId": 7}})", true},
        {R"({"next": {"type": 1}})", true},
        {R"({"minSize": {"width": 2.0, "height": -3}})", true},
        {R"({"unknown": [1, {"a": null}], "type": "t"})", true},
    };
    for (const auto& c : cases) {
        bool ok = !c.ok;
        auto entity = WorkflowEntity::Deserialize(c.text, ok);
        EXPECT_EQ(ok, c.ok) << c.text;
        EXPECT_EQ(entity != nullptr, c.ok) << c.text;
    }

    bool ok = true;
    auto inner =
        WorkflowEntity::Deserialize(std::string(R"({"initAuth": {"clientId": 7}, "next": {"type": 1}})"), ok);
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->GetInitAuth(), nullptr);
    EXPECT_FALSE(Written(*inner).isMember(N::kNestedWorkflow));

    // Nesting deeper than the reader allows fails; within it, it is read.
    std::string deep;
    for (int i = 0; i < 5000; ++i) deep += "{\"next\":";
    deep += "{}" + std::string(5000, '}');
    EXPECT_EQ(WorkflowEntity::Deserialize(deep, ok), nullptr);
    EXPECT_FALSE(ok);
    std::string nested;
    for (int i = 0; i < 200; ++i) nested += "{\"next\":";
    nested += "{\"interceptUrl\":\"https://x.example\"}" + std::string(200, '}');
    auto chain = WorkflowEntity::Deserialize(nested, ok);
    EXPECT_TRUE(ok);
    ASSERT_TRUE(chain);
    std::string text;
    EXPECT_TRUE(chain->Serialize(text));
}

TEST(RyxWorkflowDescriptor, NestedDescriptorTakesWhatItLacksFromTheOuter) {
    const std::string text = R"({
        "type": "outer", "id": "o", "instanceId": "oi", "descriptor": "od", "interceptUrl": "https://end.example",
        "onAbort": "SHUTDOWN", "minSize": {"width": 10, "height": 20}, "initialSize": {"width": 30, "height": 40},
        "next": {"id": "own", "entryUrl": "https://n.example", "minSize": {"width": 1, "height": 2},
                 "maxSize": {"width": 7, "height": 8},
                 "next": {"type": "third", "onAbort": "error"}}
    })";
    bool ok = false;
    auto entity = WorkflowEntity::Deserialize(text, ok);
    ASSERT_TRUE(ok && entity);
    const Json::Value nested = Written(*entity)[N::kNestedWorkflow];
    EXPECT_EQ(nested[N::kInterceptUrl], "https://end.example");
    EXPECT_EQ(nested[N::kType], "outer");
    EXPECT_EQ(nested[N::kId], "own");
    EXPECT_EQ(nested[N::kInstanceId], "oi");
    EXPECT_EQ(nested[N::kDescriptor], "od");
    EXPECT_EQ(nested[N::kEntryUrl], "https://n.example");
    EXPECT_EQ(nested[N::kOnAbort], N::kAbortShutdown);
    // The outer sizes replace the nested one's; one the outer lacks stays the nested one's.
    EXPECT_EQ(nested[N::kMinDimensions][N::kWidth], 10);
    EXPECT_EQ(nested[N::kInitialDimensions][N::kHeight], 40);
    EXPECT_EQ(nested[N::kMaxDimensions][N::kWidth], 7);
    // The third level is completed from the second as read, and keeps its own abort action.
    const Json::Value third = nested[N::kNestedWorkflow];
    EXPECT_EQ(third[N::kType], "third");
    EXPECT_EQ(third[N::kId], "own");
    EXPECT_EQ(third[N::kOnAbort], N::kAbortError);
    EXPECT_EQ(third[N::kMinDimensions][N::kWidth], 1);
}

TEST(RyxWorkflowDescriptor, JumpUrlNeedsEntryClientIdAndScope) {
    const struct {
        const char* entry;
        const char* clientId;  // null: no init auth
        const char* scope;
        bool required;
    } cases[] = {
        {"https://e.example", "c", "openid", true},     {"https://e.example", "c", "", false},
        {"https://e.example", "", "openid", false},     {"", "c", "openid", false},
        {"https://e.example", nullptr, nullptr, false},
    };
    for (const auto& c : cases) {
        WorkflowEntity entity(
            "t", "", "", "", c.entry, "", "", false, WorkflowAbortActionClose,
            c.clientId ? std::make_unique<WorkflowInitialAuthEntity>(c.clientId, c.scope) : nullptr, "",
            nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(entity.IsJumpUrlRequired(), c.required)
            << c.entry << " " << (c.clientId ? c.clientId : "-");
    }
    WorkflowEntity entity("t", "", "", "", "https://e.example", "", "", false, WorkflowAbortActionClose,
                          nullptr, "", nullptr, nullptr, nullptr, nullptr);
    entity.SetInitAuth(std::make_unique<WorkflowInitialAuthEntity>("c", "s"));
    EXPECT_TRUE(entity.IsJumpUrlRequired());
    entity.SetInitAuth(nullptr);
    EXPECT_FALSE(entity.IsJumpUrlRequired());
}

TEST(RyxWorkflowDescriptor, AbortActionWords) {
    const std::pair<const char*, WorkflowAbortAction> read[] = {
        {"SHUTDOWN", WorkflowAbortActionShutdown}, {"shutdown", WorkflowAbortActionShutdown},
        {"Error", WorkflowAbortActionError},       {"close", WorkflowAbortActionClose},
        {"bogus", WorkflowAbortActionClose},       {"", WorkflowAbortActionClose},
        {"shutdown ", WorkflowAbortActionClose},
    };
    for (const auto& [text, action] : read)
        EXPECT_EQ(WorkflowEntity::DeserializeOnAbort(text), action) << text;
    EXPECT_EQ(WorkflowEntity::SerializeOnAbort(WorkflowAbortActionShutdown), N::kAbortShutdown);
    EXPECT_EQ(WorkflowEntity::SerializeOnAbort(WorkflowAbortActionError), N::kAbortError);
    EXPECT_EQ(WorkflowEntity::SerializeOnAbort(WorkflowAbortAction(7)), N::kAbortClose);
    EXPECT_EQ(std::string(N::kAbortShutdown).size(), 8u);
    EXPECT_EQ(std::string(N::kAbortError).size(), 5u);
    EXPECT_EQ(std::string(N::kAbortClose).size(), 5u);
}

}  // namespace
