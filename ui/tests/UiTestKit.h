#pragma once

// Shared pieces of the HTML view tests: a scratch bundle with a dictionary,
// the run's objects, a recording analytics double and a driver that plays
// the workflow and the page while the test's main thread runs the loop.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/ApplicationContext.h"
#include "core/ConfigXml.h"
#include "core/ESDMetaData.h"
#include "core/ViewAnalytics.h"
#include "core/ViewMediatorBase.h"
#include "testing/support/RecordingGateway.h"
#include "testing/support/ScratchDir.h"
#include "ui/MainThread.h"
#include "ui/ViewMediatorUI.h"
#include "ui/host/HeadlessHtmlView.h"
#include "ui/shell/HeadlessShell.h"
#include "utils/FileUtils.h"

namespace uitest {

using AMBRELUtils::UIUtils::HeadlessHtmlView;

struct Event {
    int32_t code;
    std::string value;
    std::string eventType;
    std::string errorCode;
    bool isResumable;
    bool isError;
};

class RecordingAnalytics : public ViewAnalytics {
public:
    bool createAndSendErrorEvent(int32_t code, const std::string& value, const std::string& eventType,
                                 const std::string& errorCode, const std::string&, bool isResumable) override {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(Event{code, value, eventType, errorCode, isResumable, true});
        return true;
    }
    bool createAndSendEvent(int32_t code, const std::string& value) override {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(Event{code, value, "", "", true, false});
        return true;
    }
    void setAnalyticsStatus(bool) override {}
    void shutdown() override {
        std::lock_guard<std::mutex> lock(mutex_);
        ++shutdowns_;
    }
    std::vector<Event> events() {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    int shutdowns() {
        std::lock_guard<std::mutex> lock(mutex_);
        return shutdowns_;
    }

private:
    std::mutex mutex_;
    std::vector<Event> events_;
    int shutdowns_ = 0;
};

// UTF-16 with a mark (or none) of UTF-8 text (ASCII and Latin-1 only).
inline std::string Utf16(const std::string& text, const char* order) {
    std::string out;
    const bool little = std::string(order) == "le";
    if (std::string(order) == "le") out += "\xFF\xFE";
    if (std::string(order) == "be") out += "\xFE\xFF";
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned cp = static_cast<unsigned char>(text[i]);
        if (cp >= 0xC0 && i + 1 < text.size()) cp = ((cp & 0x1F) << 6) | (static_cast<unsigned char>(text[++i]) & 0x3F);
        const char hi = static_cast<char>(cp >> 8), lo = static_cast<char>(cp & 0xFF);
        out += little ? std::string{lo, hi} : std::string{hi, lo};
    }
    return out;
}

inline const char* kDictionary =
    "// test texts\n{\"WindowTitle\": {\"message\": \"{0} Setup for {0}\"}, \"Select\": {\"message\": \"Pick\"},"
    " \"MenuQuit\": {\"message\": \"Beenden\"}}";

inline std::string& bundlePath() {
    static std::string path;
    return path;
}
inline bool testBundle(std::string& path) {
    path = bundlePath();
    return !path.empty();
}
inline bool noPermissions() { return true; }

class UiTest : public ::testing::Test {
protected:
    UiTest() : homeEnv_("TRV_CONSOLE_HOME", home_.path()) {
        mkdir((home_ / "Library").c_str(), 0700);
        mkdir((home_ / "Library/Logs").c_str(), 0700);
        lftest::WriteFile(home_ / "Library/Logs/qup.trace", "");
        ApplicationContext::getInstance();
        AMBRELUtils::FileUtils::CreateDirectoryAtPathEx(bundle_ / "Install.app/Contents/Resources/Dictionary");
        writeDictionary("en_US", Utf16(kDictionary, "le"));
        AMBRELUtils::FileUtils::CreateDirectoryAtPathEx(bundle_ / "Install.app/resources/carousel");
        lftest::WriteFile(bundle_ / "Install.app/resources/carousel/index.html", "<html></html>");
        bundlePath() = bundle_ / "Install.app";
        uiResourceSteps().bundleFolder = &testBundle;
        uiResourceSteps().installerFolder = &testBundle;
        uiResourceSteps().setPermissionsOnXRF = &noPermissions;
        config_.setAppLocale("en_US");
        product_ = metadata_.getNewSingleProductObject();
        product_->productName = product_->displayName = "Lumen Pro";
        product_->korrCode = "LFPRO";
        metadata_.name = metadata_.displayName = "Lumen Pro 2";
        metadata_.version = "2.0.1";
    }
    ~UiTest() override {
        resetUiResourceSteps();
        bundlePath().clear();
        if (ApplicationContext::hasInstance()) ApplicationContext::deleteInstance();
    }
    void writeDictionary(const std::string& locale, const std::string& bytes) {
        lftest::WriteFile(bundle_ / ("Install.app/Contents/Resources/Dictionary/" + locale + ".json"), bytes);
    }
    std::string Log() {
        if (ApplicationContext::hasInstance()) ApplicationContext::deleteInstance();
        return lftest::ReadFile(home_ / "Library/Logs/Lumenfield/Orvel/TarvoDownload/QVInstaller.log");
    }
    static bool has(const std::string& log, const std::string& text) { return log.find(text) != std::string::npos; }

    lftest::ScratchDir home_;
    lftest::ScopedEnv homeEnv_;
    lftest::ScratchDir bundle_;
    lftest::RecordingGateway recorder_;
    RecordingAnalytics analytics_;
    ConfigXml config_;
    ESDMetaData metadata_{&config_};
    SingleProductData* product_ = nullptr;
};

// The page's side of a run, used from the driver thread.
class Page {
public:
    explicit Page(HeadlessHtmlView* view) : view_(view) {}
    // A page call, made on the main thread as a real page's is.
    void send(const std::string& name, const std::string& data = "") {
        MainThread::runSync([&] { view_->messageFromHtml(name, data); });
        flush();
    }
    void onMain(const std::function<void()>& fn) {
        MainThread::runSync(fn);
        flush();
    }
    // Everything handed to the main loop so far has run.
    static void flush() { MainThread::runSync([] {}); }
    std::vector<std::pair<std::string, std::string>> messages() {
        flush();
        return view_->messages();
    }
    // Data of the last message of that name; "<none>" without one.
    std::string last(const std::string& name) {
        std::string data = "<none>";
        for (const auto& m : messages())
            if (m.first == name) data = m.second;
        return data;
    }
    HeadlessHtmlView* view() { return view_; }

private:
    HeadlessHtmlView* view_;
};

// Runs view's loop on this thread while script plays on a driver thread;
// with ready, the page reports "documentReady" first. The run ends with
// "quit" unless the script quit.
inline void Play(ViewMediatorUI& view, const std::function<void(Page&)>& script, bool ready = true) {
    std::thread driver([&] {
        HeadlessHtmlView* main = nullptr;
        for (int i = 0; i < 1000 && !(main = HeadlessHtmlView::find("/main.html")); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!main) {
            ADD_FAILURE() << "the main page was not created";
            if (HeadlessShell* shell = HeadlessShell::current()) shell->end();
            return;
        }
        Page page(main);
        if (ready) page.send("documentReady");
        script(page);
        if (!view.isViewInQuittingState()) {
            if (view.isUILoaded()) {
                view.handleMessage("quit", "");
            } else {
                if (HeadlessShell* shell = HeadlessShell::current()) shell->end();
            }
        }
    });
    view.loadUI();
    driver.join();
}

}  // namespace uitest
