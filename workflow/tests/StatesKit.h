#pragma once

// For tests of single states: a scratch system root and home (the installer's
// log at debug level), a product, and a workflow whose messages the recorder
// keeps and answers. A state runs on a thread of its own, as on the worker.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>
#include <memory>
#include <string>

#include "core/ApplicationContext.h"
#include "core/ConfigXml.h"
#include "core/ESDMetaData.h"
#include "installed/tests/DaxTestSupport.h"
#include "testing/support/ScratchDir.h"
#include "workflow/WorkflowManager.h"
#include "workflow/tests/WorkflowTestKit.h"

namespace wftest {

class StatesTest : public ::testing::Test {
protected:
    StatesTest() : homeEnv_("TRV_CONSOLE_HOME", home_.path()), openEnv_("TRV_TOOL_OPEN", "/bin/false") {
        daxtest::MakeDirs(home_ / "Library/Logs");
        lftest::WriteFile(home_ / "Library/Logs/qup.debug", "");
        ApplicationContext::getInstance();
    }
    ~StatesTest() override {
        recorder_.waitDelivered();
        recorder_.setWorkflow(nullptr);
        workflow_.reset();
        if (ApplicationContext::hasInstance()) ApplicationContext::deleteInstance();
    }

    // A product as the driver XML gives it, made current.
    SingleProductData* AddProduct(const std::string& code, const std::string& version = "1.0",
                                  const std::string& platform = "osx10") {
        SingleProductData* product = metadata_.getNewSingleProductObject();
        product->korrCode = code;
        product->verrinVersion = version;
        product->platform = platform;
        product->properties.setProperty("driverXMLData", "<DriverInfo><ProductInfo>" + code + "</ProductInfo></DriverInfo>");
        return product;
    }
    WorkflowManager& Make(ApplicationMode mode = kModeProductInstall) {
        workflow_.reset(new WorkflowManager(&config_, mode, recorder_.gateway(), nullptr, &metadata_));
        workflow_->setLaunchSettleMicroseconds(0);
        recorder_.setWorkflow(workflow_.get());
        return *workflow_;
    }
    std::future<int> Start(int (*state)(void*)) {
        WorkflowManager* manager = workflow_.get();
        return std::async(std::launch::async, [state, manager] { return state(manager); });
    }
    static bool Ends(std::future<int>& f, int ms = 5000) {
        return f.wait_for(std::chrono::milliseconds(ms)) == std::future_status::ready;
    }
    // Everything logged so far (closes the log).
    std::string Log() {
        if (ApplicationContext::hasInstance()) ApplicationContext::deleteInstance();
        return lftest::ReadFile(home_ / "Library/Logs/Lumenfield/Orvel/TarvoDownload/QVInstaller.log");
    }
    static size_t Count(const std::string& text, const std::string& needle) {
        size_t n = 0;
        for (size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1)) ++n;
        return n;
    }
    // The data of the last message of that name to that target.
    std::string DataOf(MessageTarget target, const std::string& name) {
        std::string data = "<none>";
        for (const Sent& s : recorder_.sent())
            if (s.target == target && s.name == name) data = s.data;
        return data;
    }
    static std::string Field(const std::string& data, const std::string& name) {
        std::string value = "<none>";
        getMessageFieldValue(data, "/messageData/" + name, value);
        return value;
    }
    std::string DesktopCommon() const { return root_ / "Library/Application Support/Tarvo/Tarvo Desktop Common"; }

    daxtest::ScratchRoot root_;
    lftest::ScratchDir home_;
    lftest::ScopedEnv homeEnv_;
    // Nothing of the test reaches the desktop's opener.
    lftest::ScopedEnv openEnv_;
    ConfigXml config_;
    ESDMetaData metadata_{&config_};
    RecordingGateway recorder_;
    std::unique_ptr<WorkflowManager> workflow_;
};

}  // namespace wftest
