#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace AMBRELUtils {
namespace UIUtils {

// 1: the server could not be reached; 2: any other failure.
enum HtmlLoadErrorType : int { kHtmlLoadCannotConnect = 1, kHtmlLoadOther = 2 };

using HtmlMessageCallback = bool (*)(const std::string& name, const std::string& data, void* context);
using HtmlLoadCompleteCallback = bool (*)(const std::string& url, void* context);
using HtmlLoadErrorCallback = bool (*)(HtmlLoadErrorType type, const std::string& url, int code, void* context);
using HtmlLoadWarningCallback = bool (*)(HtmlLoadErrorType type, const std::string& pageUrl,
                                         const std::string& resourceUrl, int code, void* context);
// The view's web process ended (the page it showed is gone); the host does
// not load it again.
using HtmlWebProcessEndedCallback = bool (*)(const std::string& url, void* context);

// Creation record of one view.
struct HtmlViewInitData {
    void* parentView = nullptr;
    std::string url;  // a plain file path designates a local file; empty loads nothing
    bool isVisible = true;
    bool usePrivateBrowsing = true;
    bool restrictPageUi = true;
    void* callbackContext = nullptr;
    HtmlMessageCallback messageCallback = nullptr;
    HtmlLoadCompleteCallback loadCompleteCallback = nullptr;
    HtmlLoadErrorCallback loadErrorCallback = nullptr;
    HtmlLoadWarningCallback loadWarningCallback = nullptr;
    HtmlWebProcessEndedCallback webProcessEndedCallback = nullptr;
    std::string scriptObjectName = "JSObject";
    std::string pageToNativeName = "messageFromHtml";
    std::string nativeToPageName = "messageFromNative";
    std::string proxyUserName;
    std::string proxyPassword;
    std::string originValue;
    std::string loadingText = "Connecting to {0}";
    std::string windowTitle = "Tarvo Installer";
    std::string reservedText;
};

// One argument of a page's call on the script object.
struct PageArgument {
    bool isText = true;
    std::string text;
};

class HtmlViewController;

// What a backend reports, always on the main thread.
class HtmlViewEvents {
public:
    virtual ~HtmlViewEvents() = default;
    // The page called method on the script object.
    virtual void pageCall(const std::string& method, const std::vector<PageArgument>& args) = 0;
    virtual void frameLoaded(const std::string& url) = 0;
    // A load failed: the data source's request address (may be empty), the
    // failing address (may be empty), the platform's error code.
    virtual void resourceFailed(const std::string& pageUrl, const std::string& failingUrl, int code) = 0;
    virtual void httpResponse(const std::string& pageUrl, const std::string& responseUrl, int status) = 0;
    // The process that showed the page ended; url is the page it showed.
    virtual void webProcessEnded(const std::string& url) = 0;
};

// The web view under the facade. Every call comes on the main thread.
class HtmlViewBackend {
public:
    virtual ~HtmlViewBackend() = default;
    // events outlives the backend.
    virtual bool create(const HtmlViewInitData& data, HtmlViewEvents* events) = 0;
    virtual bool load(const std::string& url) = 0;
    // Calls the page function with the two texts; lost when the page has no window yet.
    virtual void postMessage(const std::string& function, const std::string& name, const std::string& data) = 0;
    virtual void setVisible(bool visible) = 0;
    virtual void setProxyCredentials(const std::string& user, const std::string& password) = 0;
    virtual void destroy() = 0;
    // index 0: the main frame's text value; any other: the first child frame's value.
    virtual bool runScript(const std::string& script, int index, std::string& result) = 0;
    // An image of the page (PNG bytes).
    virtual bool snapshot(std::string& image) = 0;
    // Places the web view at a rectangle whose origin is the parent's top left.
    virtual void resize(int x, int y, int width, int height) = 0;
};

// Makes the backend of each new view; the headless one until a display
// backend is installed.
using HtmlViewBackendFactory = std::unique_ptr<HtmlViewBackend> (*)();
void setHtmlViewBackendFactory(HtmlViewBackendFactory factory);

// One HTML view with its script bridge. Every operation but creation may be
// called from any thread; on an empty facade they do nothing and report
// false (deleteHtmlView reports true).
class HtmlView {
public:
    HtmlView();
    ~HtmlView();
    HtmlView(const HtmlView&) = delete;
    HtmlView& operator=(const HtmlView&) = delete;

    bool createHtmlView(const HtmlViewInitData& data);
    // Waits until the load is issued on the main thread.
    bool setUrl(const std::string& url);
    // Queued to the main thread, in order; the caller does not wait.
    bool sendMessageToView(const std::string& name, const std::string& data);
    bool showView();
    bool hideView();
    bool setAuthProxy(const std::string& user, const std::string& password);
    bool deleteHtmlView();
    // For an automation client: index 0 the main frame, any other the first child frame.
    bool executeScript(const std::string& script, int index, std::string& result);
    // The automation client's form: "script" and "index" (a number, 0 when
    // absent or not one) in, the result under "retVal".
    bool executeScript(std::map<std::string, std::string>& dictionary);
    bool takeSnapshot(std::string& image);
    // takeSnapshot written to a PNG file.
    bool snapshot(const std::string& pngPath);
    // The rectangle's origin is the parent view's top left.
    bool ResizeView(int x, int y, int width, int height);

    bool exists() const { return controller_ != nullptr; }

private:
    std::shared_ptr<HtmlViewController> controller_;
};

}  // namespace UIUtils
}  // namespace AMBRELUtils
