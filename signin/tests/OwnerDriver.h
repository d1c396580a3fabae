#pragma once

#include <string>
#include <vector>

#include "identity/frame/RyxHostRecords.h"
#include "signin/BaseUserProfile.h"
#include "signin/RYXWrapper.h"
#include "signin/RyxController.h"
#include "utils/CiJson.h"

namespace signintest {

// Plays the install workflow facade's blocking calls on the owner, with the
// facade's time limits, and notes what each call received.
class OwnerDriver {
public:
    struct Page {
        std::string id, instanceId, version, type, entryUrl, interceptUrl;
    };

    // The settings the facade hands the owner, for the stage environment.
    struct Settings : BaseUserProfile {
        Settings() { setEnvironment("STAGE"); }
        bool storeDeviceTokenOrCodeAndGetUserProfile(const std::string&, bool) override { return false; }
        std::string getLoginUrl(std::string) override { return ""; }
        bool checkIfUserLoggedIn() override { return false; }
        void getProxyDetails() override {}
    };

    static bool initialize(const Settings& settings) {
        return RYXWrapper::getInstance()->initializeRYXWrapper(tarvo::ryx::TarvoEnvironmentStage, settings.appId,
                                                               settings.appVersion, settings.clientId,
                                                               settings.clientSecret, settings.scope);
    }

    // The sign-in page, read from the workflow stored under key 0; false on time-out.
    bool loginPage(Page& page) {
        RYXWrapper* owner = RYXWrapper::getInstance();
        owner->beginWait(RYXWrapper::kAwaitLoginUrl);
        owner->getRYXController()->SignInWithoutSpinner();
        if (!note("page address", owner->waitForAnswer(60000))) return false;
        CiJson::Value root;
        if (!CiJson::Reader().parse(owner->getWorkflowresultFromMap(RYXWrapper::kWorkflowKey), root, false))
            return false;
        page = Page{root["id"].asString(),   root["instanceId"].asString(), root["version"].asString(),
                    root["type"].asString(), root["entryUrl"].asString(),   root["interceptUrl"].asString()};
        return !page.entryUrl.empty();
    }

    // The page's answer ("code=…" or "device_token=…"), then the continuation; false when either failed.
    bool answerPage(const Page& page, const std::string& answer) {
        RYXWrapper* owner = RYXWrapper::getInstance();
        tarvo::ryxcontroller::RyxController* controller = owner->getRYXController();
        const tarvo::ryx::WorkflowResult first(page.id, page.instanceId, page.version, page.type,
                                               page.interceptUrl + "?" + answer);
        const tarvo::ryx::WorkflowResult second(page.id, page.instanceId, page.version, page.type,
                                                page.interceptUrl + "?workflow_completed=true");
        const auto status = controller->ProcessAuthorizationResultSync(first).status;
        notes.push_back("exchange: " + std::to_string(status.value()));
        if (status) return false;
        owner->beginWait(RYXWrapper::kAwaitProfileAfterPage);
        controller->ContinueRequestAfterWorkflow(second);
        return note("profile after page", owner->waitForAnswer(30000));
    }

    // The access-token text under key 2, "" on time-out.
    std::string accessToken() {
        RYXWrapper* owner = RYXWrapper::getInstance();
        owner->beginWait(RYXWrapper::kAwaitAccessToken);
        owner->getRYXController()->GetOzmAccessToken(&RYXWrapper::_AccessTokenReadyCallback,
                                                     &RYXWrapper::_WorkflowReadyCallback, false, false, {});
        if (!note("access token", owner->waitForAnswer(20000))) return "";
        const std::string text = owner->getWorkflowresultFromMap(RYXWrapper::kAccessTokenKey);
        owner->removeWorkflowresultFromMap(RYXWrapper::kAccessTokenKey);
        return text;
    }

    // One line per call, for a failing test's output.
    std::string transcript() const {
        std::string out;
        for (const std::string& line : notes) out += line + "\n";
        return out;
    }
    std::vector<std::string> notes;

private:
    bool note(const std::string& what, int waitResult) {
        notes.push_back(what + ": " + (waitResult == 0 ? "answered" : "timed out"));
        return waitResult == 0;
    }
};

}  // namespace signintest
