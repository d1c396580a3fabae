#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "identity/frame/RyxSDKInterfaceBase.h"
#include "identity/frame/tests/SdkScratchEnv.h"
#include "identity/platform/CryptoUtility.h"
#include "signin/tests/ControllerTestEnv.h"

namespace {

using namespace controllertest;
using namespace tarvo::ryxcontroller;
namespace ri = tarvo::ryx::internal;
using tarvo::ryx::GetOzmAccessTokenApiResult;
using tarvo::ryx::GetRyxProfileResult;
using ProfileResult = RyxController::ProfileResult;

using InMemoryProfile = ControllerTest;
using ResultNotification = ControllerTest;

ProfileResult Profile(const std::string& userProfile, const std::string& workflow = "", int status = 0,
                      int fetchStatus = 0) {
    ProfileResult result;
    result.status = tarvo::ryx::make_error_code(tarvo::ryx::RyxStatusCode(status));
    tarvo::ryx::RyxProfile profile(userProfile, "profile-1", 0, 60000, ri::OperatingMode(1), "", 0);
    result.value = std::make_shared<GetRyxProfileResult>(
        workflow, profile, tarvo::ryx::make_error_code(tarvo::ryx::RyxStatusCode(fetchStatus)));
    return result;
}

std::vector<std::string> Fields(const RyxUserRecord& user) {
    return {user.userGuid, user.authId,      user.firstName,   user.lastName,
            user.email,    user.displayName, user.countryCode, user.accountType};
}

const std::vector<std::string> kNoFields(8);

TEST(UserRecord, FieldsComeFromTheUserProfileText) {
    const struct {
        const char* text;
        std::vector<std::string> fields;
    } cases[] = {
        {R"({"userId":"u-1","authId":"a-1","first_name":"Ann","last_name":"Lee","email":"ann@example.test",
             "display_name":"Ann Lee","countryCode":"DE","account_type":"type1","other":[1]})",
         {"u-1", "a-1", "Ann", "Lee", "ann@example.test", "Ann Lee", "DE", "type1"}},
        {R"({"userId":"u-2"})", {"u-2", "", "", "", "", "", "", ""}},
        {R"({"userId":"u-3","email":["not","text"]})", kNoFields},
        {"", kNoFields},
        {"{not json", kNoFields},
        {R"(["userId"])", kNoFields},
    };
    for (const auto& c : cases) EXPECT_EQ(Fields(RyxUserRecord::FromUserProfile(c.text)), c.fields) << c.text;
}

TEST_F(InMemoryProfile, WhoIsSignedInIsLoggedOnlyAsADigest) {
    RyxController& controller = make();
    controller.LogCurrentUser("Start");
    EXPECT_NE(sdkLog().find("Description=\"LogCurrentUser: Start\""), std::string::npos);

    const std::string userId = "9f3c1d2e-7a4b-4c8e-b1d6-0e5f2a3b4c5d-long-user-id-0042";
    const std::string email = "someone.private@example.test";
    controller.UpdateInMemoryProfile(
        Profile(R"({"userId":")" + userId + R"(","email":")" + email + R"(","first_name":"Zelda"})"));
    controller.LogCurrentUser("SignedIn");

    std::string digest;
    ASSERT_TRUE(ri::CryptoUtility().ComputeDataHash(ri::CryptHashSHA1, userId, digest));
    ASSERT_EQ(digest.size(), 40u);
    const std::string log = sdkLog();
    EXPECT_NE(log.find("Description=\"LogCurrentUser: SignedIn user " + digest + "\""), std::string::npos);
    for (const std::string& secret : {userId, email, std::string("Zelda")})
        EXPECT_EQ(sdktest::countOf(log, secret), 0u) << secret;
}

TEST_F(InMemoryProfile, UserPartOperationsKeepStatusAndWorkflow) {
    // Workflow-handling mode 1 starts no cached-profile task, so the in-memory
    // profile keeps its start value until the test changes it.
    tarvo::ryx::RyxAppLibConfig config = Config();
    config.workflowHandlingMode = 1;
    RyxController& controller = make(config);
    const ProfileResult initial = controller.GetInMemoryProfileResult();
    EXPECT_EQ(initial.status.value(), 1);
    ASSERT_TRUE(initial.value);
    EXPECT_EQ(initial.value->GetProfileFetchStatusCode().value(), 1);
    EXPECT_EQ(controller.GetCurrentUser(), nullptr);

    controller.UpdateInMemoryProfile(Profile(R"({"userId":"u-1","email":"a@example.test"})", R"({"id":"wf"})", 0, 0));
    const auto oldUser = controller.GetCurrentUser();
    ASSERT_TRUE(oldUser);

    // A newer answer's user data; the status and workflow stay, the fetch status follows.
    controller.UpdateInMemoryUserProfile(Profile(R"({"userId":"u-2","countryCode":"FR"})", "other", 405, 406));
    ProfileResult now = controller.GetInMemoryProfileResult();
    EXPECT_EQ(now.status.value(), 0);
    EXPECT_EQ(now.value->GetWorkflow(), R"({"id":"wf"})");
    EXPECT_EQ(now.value->GetProfileFetchStatusCode().value(), 406);
    EXPECT_EQ(now.value->GetRyxProfile().GetRyxProfileId(), "profile-1");
    EXPECT_EQ(Fields(*controller.GetCurrentUser()),
              (std::vector<std::string>{"u-2", "", "", "", "", "", "FR", ""}));

    controller.UpdateInMemoryUserProfile(Profile("", "other", 405, 0));
    EXPECT_EQ(Fields(*controller.GetCurrentUser()), kNoFields);
    EXPECT_EQ(controller.GetInMemoryProfileResult().status.value(), 0);
    EXPECT_EQ(controller.GetInMemoryProfileResult().value->GetWorkflow(), R"({"id":"wf"})");

    controller.UpdateInMemoryProfile(Profile(R"({"userId":"u-3"})", "", 0, 0));
    controller.ClearInMemoryUserProfile();
    now = controller.GetInMemoryProfileResult();
    EXPECT_EQ(now.value->GetRyxProfile().GetUserProfile(), "{}");
    EXPECT_EQ(now.status.value(), 0);
    EXPECT_EQ(Fields(*controller.GetCurrentUser()), kNoFields);

    // The record a reader copied is never changed in place.
    EXPECT_EQ(oldUser->userGuid, "u-1");
    EXPECT_EQ(oldUser->email, "a@example.test");
}

TEST_F(InMemoryProfile, ClearingWithoutAUserKeepsTheRecordAbsent) {
    // Workflow-handling mode 1 starts no cached-profile task, so the in-memory
    // profile keeps its start value until the test changes it.
    tarvo::ryx::RyxAppLibConfig config = Config();
    config.workflowHandlingMode = 1;
    RyxController& controller = make(config);
    controller.ClearInMemoryUserProfile();
    EXPECT_EQ(controller.GetCurrentUser(), nullptr);
    EXPECT_EQ(controller.GetInMemoryProfileResult().status.value(), 1);
    EXPECT_EQ(controller.GetInMemoryProfileResult().value->GetRyxProfile().GetUserProfile(), "{}");
}

// A request of the controller's map and a count of the calls it gets.
class Notified {
public:
    RequestCallback callback() {
        return [this](unsigned long id) {
            std::lock_guard<std::mutex> lock(mutex_);
            ids_.push_back(id);
        };
    }
    std::vector<unsigned long> ids() {
        std::lock_guard<std::mutex> lock(mutex_);
        return ids_;
    }

private:
    std::mutex mutex_;
    std::vector<unsigned long> ids_;
};

std::shared_ptr<Request> MakeRequest(RyxController& controller, const RequestCallback& dataReady, bool sdk,
                                     std::weak_ptr<ri::RyxSDKInterface> client = {}) {
    RyxControllerMapHandler& map = controller.GetRequestMap();
    return map.AddRequest<GetRyxProfileResult>(map.NextRequestId(), dataReady, nullptr, GetProfile, nullptr, sdk,
                                               std::move(client));
}

TEST_F(ResultNotification, NotifyDataCallsOnlyForALiveUnmutedRequest) {
    RyxController& controller = make();
    Notified notified;
    auto client = std::make_shared<ri::RyxSDKInterface>();
    auto gone = std::make_shared<ri::RyxSDKInterface>();
    const auto installer = MakeRequest(controller, nullptr, false);
    const auto forClient = MakeRequest(controller, nullptr, true, client);
    const auto forGoneClient = MakeRequest(controller, nullptr, true, gone);
    gone.reset();
    const auto muted = MakeRequest(controller, nullptr, false);
    muted->SetDataNotificationFlag(false);

    const struct {
        const char* what;
        std::shared_ptr<Request> request;
        bool withCallback;
        bool called;
    } cases[] = {{"installer request", installer, true, true},
                 {"live client", forClient, true, true},
                 {"client gone", forGoneClient, true, false},
                 {"muted", muted, true, false},
                 {"no request", nullptr, true, false},
                 {"no callback", installer, false, false}};
    for (const auto& c : cases) {
        Notified one;
        controller.NotifyData(c.request, c.withCallback ? one.callback() : RequestCallback());
        EXPECT_EQ(one.ids().size(), c.called ? 1u : 0u) << c.what;
        if (c.called) {
            EXPECT_EQ(one.ids()[0], c.request->GetRequestId()) << c.what;
        }
    }

    SetAppState(3);
    controller.NotifyData(installer, notified.callback());
    SetAppState(1);
    EXPECT_TRUE(notified.ids().empty());
}

TEST_F(ResultNotification, MutedProfileDataStillReachesTheSdkClients) {
    RyxController& controller = make();
    Notified dataReady;
    Notified profile;
    controller.SetProfileCallback(profile.callback());

    auto ready = std::make_shared<std::promise<unsigned long>>();
    auto live = std::make_shared<ri::RyxSDKInterface>([ready](unsigned long id) { ready->set_value(id); });
    // A client that goes right after the notification still gets its call.
    auto leaving = std::make_shared<std::promise<unsigned long>>();
    auto shortLived = std::make_shared<ri::RyxSDKInterface>([leaving](unsigned long id) { leaving->set_value(id); });
    auto gone = std::make_shared<ri::RyxSDKInterface>([](unsigned long) { ADD_FAILURE() << "client gone"; });
    controller.AddSDKInterfaceClient(live);
    controller.AddSDKInterfaceClient(shortLived);
    controller.AddSDKInterfaceClient(gone);
    gone.reset();

    const auto request = MakeRequest(controller, dataReady.callback(), false);
    request->SetDataNotificationFlag(false);
    controller.NotifyProfileData(request);
    shortLived.reset();

    EXPECT_TRUE(dataReady.ids().empty());
    EXPECT_TRUE(profile.ids().empty());
    EXPECT_EQ(ri::RyxSDKInterfaceBase::GetLatestProfileDataId(), request->GetRequestId());
    for (auto* promise : {ready.get(), leaving.get()}) {
        auto future = promise->get_future();
        ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        EXPECT_EQ(future.get(), request->GetRequestId());
    }

    // Unmuted, both installer callbacks follow.
    live.reset();
    request->SetDataNotificationFlag(true);
    controller.NotifyProfileData(request);
    EXPECT_EQ(dataReady.ids(), std::vector<unsigned long>{request->GetRequestId()});
    EXPECT_EQ(profile.ids(), std::vector<unsigned long>{request->GetRequestId()});
}

}  // namespace
