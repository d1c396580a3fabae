#include "ui/host/HtmlView.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include "core/AppLog.h"
#include "ui/MainThread.h"
#include "ui/host/HeadlessHtmlView.h"

namespace AMBRELUtils {
namespace UIUtils {

namespace {

const int kCannotConnectToHost = -1004;
const int kCancelled = -999;

std::atomic<HtmlViewBackendFactory> backendFactory{nullptr};

HtmlLoadErrorType typeOf(int code) { return code == kCannotConnectToHost ? kHtmlLoadCannotConnect : kHtmlLoadOther; }

}  // namespace

void setHtmlViewBackendFactory(HtmlViewBackendFactory factory) { backendFactory = factory; }

// The controller of one view: owns the backend, keeps the creation record,
// turns the backend's reports into the record's callbacks.
class HtmlViewController : public HtmlViewEvents {
public:
    explicit HtmlViewController(const HtmlViewInitData& data) : initData(data) {
        HtmlViewBackendFactory factory = backendFactory.load();
        backend = factory ? factory() : makeHeadlessHtmlView();
    }

    void pageCall(const std::string& method, const std::vector<PageArgument>& args) override {
        if (method == initData.pageToNativeName) {
            if (args.size() < 2 || !args[0].isText || !args[1].isText) {
                LF_APPLOG(40, "HtmlView", "Ignoring a page message without a name and data text.");
                return;
            }
            if (initData.messageCallback)
                initData.messageCallback(args[0].text, args[1].text, initData.callbackContext);
            return;
        }
        static const struct {
            const char* method;
            int level;
        } logs[] = {{"logError", 50}, {"logWarn", 40}, {"logInfo", 30}, {"logDebug", 20}, {"logTrace", 10}};
        for (const auto& log : logs) {
            if (method != log.method) continue;
            const std::string text = args.empty() ? std::string() : args[0].text;
            LF_APPLOG(log.level, "JS", "%s", text.c_str());
            return;
        }
    }

    void frameLoaded(const std::string& url) override {
        if (initData.loadCompleteCallback) initData.loadCompleteCallback(url, initData.callbackContext);
    }

    void resourceFailed(const std::string& pageUrl, const std::string& failingUrl, int code) override {
        if (failingUrl.empty()) return;
        const HtmlLoadErrorType type = typeOf(code);
        if (pageUrl.empty() || (pageUrl == failingUrl && code != kCancelled)) {
            reportError(type, failingUrl, code);
        } else {
            reportWarning(type, pageUrl, failingUrl, code);
        }
    }

    void httpResponse(const std::string& pageUrl, const std::string& responseUrl, int status) override {
        if (status <= 400) return;
        if (pageUrl.empty() || pageUrl == responseUrl) {
            reportError(kHtmlLoadOther, responseUrl, status);
        } else {
            reportWarning(kHtmlLoadOther, pageUrl, responseUrl, status);
        }
    }

    void webProcessEnded(const std::string& url) override {
        if (initData.webProcessEndedCallback) initData.webProcessEndedCallback(url, initData.callbackContext);
    }

    void reportError(HtmlLoadErrorType type, const std::string& url, int code) {
        if (initData.loadErrorCallback) initData.loadErrorCallback(type, url, code, initData.callbackContext);
    }
    void reportWarning(HtmlLoadErrorType type, const std::string& page, const std::string& resource, int code) {
        if (initData.loadWarningCallback)
            initData.loadWarningCallback(type, page, resource, code, initData.callbackContext);
    }

    const HtmlViewInitData initData;
    std::unique_ptr<HtmlViewBackend> backend;
    // Set on the main thread when the view goes; queued calls then do nothing.
    bool deleted = false;
};

HtmlView::HtmlView() = default;

HtmlView::~HtmlView() { deleteHtmlView(); }

bool HtmlView::createHtmlView(const HtmlViewInitData& data) {
    deleteHtmlView();
    auto controller = std::make_shared<HtmlViewController>(data);
    bool made = false;
    MainThread::runSync([&] { made = controller->backend && controller->backend->create(data, controller.get()); });
    if (!made) return false;
    std::atomic_store(&controller_, controller);
    return data.url.empty() ? true : setUrl(data.url);
}

bool HtmlView::setUrl(const std::string& url) {
    auto controller = std::atomic_load(&controller_);
    if (!controller) return false;
    bool loaded = false;
    MainThread::runSync([&] { loaded = !controller->deleted && controller->backend->load(url); });
    return loaded;
}

bool HtmlView::sendMessageToView(const std::string& name, const std::string& data) {
    auto controller = std::atomic_load(&controller_);
    if (!controller) return false;
    MainThread::runAsync([controller, name, data] {
        if (!controller->deleted) controller->backend->postMessage(controller->initData.nativeToPageName, name, data);
    });
    return true;
}

bool HtmlView::showView() {
    auto controller = std::atomic_load(&controller_);
    if (!controller) return false;
    MainThread::runSync([&] {
        if (!controller->deleted) controller->backend->setVisible(true);
    });
    return true;
}

bool HtmlView::hideView() {
    auto controller = std::atomic_load(&controller_);
    if (!controller) return false;
    MainThread::runSync([&] {
        if (!controller->deleted) controller->backend->setVisible(false);
    });
    return true;
}

bool HtmlView::setAuthProxy(const std::string& user, const std::string& password) {
    auto controller = std::atomic_load(&controller_);
    if (!controller) return false;
    MainThread::runSync([&] {
        if (!controller->deleted) controller->backend->setProxyCredentials(user, password);
    });
    return true;
}

bool HtmlView::deleteHtmlView() {
    auto controller = std::atomic_exchange(&controller_, std::shared_ptr<HtmlViewController>());
    if (!controller) return true;
    MainThread::runSync([&] {
        controller->deleted = true;
        controller->backend->destroy();
    });
    return true;
}

bool HtmlView::executeScript(const std::string& script, int index, std::string& result) {
    auto controller = std::atomic_load(&controller_);
    if (!controller) return false;
    bool ran = false;
    MainThread::runSync([&] { ran = !controller->deleted && controller->backend->runScript(script, index, result); });
    return ran;
}

bool HtmlView::executeScript(std::map<std::string, std::string>& dictionary) {
    const std::string& index = dictionary["index"];
    char* end = nullptr;
    const long number = strtol(index.c_str(), &end, 10);
    const bool isNumber = !index.empty() && *end == '\0';
    std::string result;
    if (!executeScript(dictionary["script"], isNumber && number != 0 ? 1 : 0, result)) return false;
    dictionary["retVal"] = result;
    return true;
}

bool HtmlView::takeSnapshot(std::string& image) {
    auto controller = std::atomic_load(&controller_);
    if (!controller) return false;
    bool taken = false;
    MainThread::runSync([&] { taken = !controller->deleted && controller->backend->snapshot(image); });
    return taken;
}

bool HtmlView::snapshot(const std::string& pngPath) {
    std::string image;
    if (!takeSnapshot(image)) return false;
    std::ofstream out(pngPath, std::ios::binary | std::ios::trunc);
    out.write(image.data(), static_cast<std::streamsize>(image.size()));
    return static_cast<bool>(out.flush());
}

bool HtmlView::ResizeView(int x, int y, int width, int height) {
    auto controller = std::atomic_load(&controller_);
    if (!controller) return false;
    MainThread::runSync([&] {
        if (!controller->deleted) controller->backend->resize(x, y, width, height);
    });
    return true;
}

}  // namespace UIUtils
}  // namespace AMBRELUtils
