#include "ui/host/HeadlessHtmlView.h"

#include <algorithm>

namespace AMBRELUtils {
namespace UIUtils {

namespace {

std::mutex& registryMutex() {
    static std::mutex m;
    return m;
}
std::vector<HeadlessHtmlView*>& registry() {
    static std::vector<HeadlessHtmlView*> views;
    return views;
}

bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

std::unique_ptr<HtmlViewBackend> makeHeadlessHtmlView() { return std::make_unique<HeadlessHtmlView>(); }

HeadlessHtmlView::HeadlessHtmlView() {
    std::lock_guard<std::mutex> lock(registryMutex());
    registry().push_back(this);
}

HeadlessHtmlView::~HeadlessHtmlView() {
    std::lock_guard<std::mutex> lock(registryMutex());
    auto& views = registry();
    views.erase(std::remove(views.begin(), views.end(), this), views.end());
}

HeadlessHtmlView* HeadlessHtmlView::find(const std::string& suffix) {
    std::lock_guard<std::mutex> lock(registryMutex());
    // A deleted view may live on in work still queued for the main loop.
    for (HeadlessHtmlView* view : registry())
        if (!view->destroyed() && endsWith(view->createdUrl(), suffix)) return view;
    return nullptr;
}

void HeadlessHtmlView::record(Call call) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(std::move(call));
}

bool HeadlessHtmlView::create(const HtmlViewInitData& data, HtmlViewEvents* events) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        events_ = events;
        data_ = data;
        visible_ = data.isVisible;
    }
    record({"create", data.url, data.proxyUserName, data.originValue});
    return true;
}

bool HeadlessHtmlView::load(const std::string& url) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        url_ = url;
    }
    record({"load", url, "", ""});
    return true;
}

void HeadlessHtmlView::postMessage(const std::string& function, const std::string& name, const std::string& data) {
    record({"post", function, name, data});
}

void HeadlessHtmlView::setVisible(bool visible) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        visible_ = visible;
    }
    record({visible ? "show" : "hide", "", "", ""});
}

void HeadlessHtmlView::setProxyCredentials(const std::string& user, const std::string&) {
    // The password is not kept: a record of calls is no place for it.
    record({"proxy", "", user, ""});
}

void HeadlessHtmlView::destroy() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        events_ = nullptr;
        destroyed_ = true;
    }
    record({"destroy", "", "", ""});
}

bool HeadlessHtmlView::runScript(const std::string& script, int index, std::string& result) {
    record({"script", script, std::to_string(index), ""});
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = scripts_.find(script);
    if (it == scripts_.end()) return false;
    result = it->second;
    return true;
}

bool HeadlessHtmlView::snapshot(std::string&) {
    // Nothing is drawn without a display, so there is no picture to give.
    record({"snapshot", "", "", ""});
    return false;
}

void HeadlessHtmlView::resize(int x, int y, int width, int height) {
    record({"resize", std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(width) + "," +
                          std::to_string(height), "", ""});
}

void HeadlessHtmlView::callPage(const std::string& method, const std::vector<PageArgument>& args) {
    HtmlViewEvents* events;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        events = events_;
    }
    if (events) events->pageCall(method, args);
}

void HeadlessHtmlView::messageFromHtml(const std::string& name, const std::string& data) {
    callPage(data_.pageToNativeName, {PageArgument{true, name}, PageArgument{true, data}});
}

void HeadlessHtmlView::reportLoadComplete(const std::string& url) {
    HtmlViewEvents* events;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        events = events_;
    }
    if (events) events->frameLoaded(url);
}

void HeadlessHtmlView::reportResourceError(const std::string& pageUrl, const std::string& failingUrl, int code) {
    HtmlViewEvents* events;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        events = events_;
    }
    if (events) events->resourceFailed(pageUrl, failingUrl, code);
}

void HeadlessHtmlView::reportHttpStatus(const std::string& pageUrl, const std::string& responseUrl, int status) {
    HtmlViewEvents* events;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        events = events_;
    }
    if (events) events->httpResponse(pageUrl, responseUrl, status);
}

void HeadlessHtmlView::endWebProcess() {
    HtmlViewEvents* events;
    std::string url;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        events = events_;
        url = url_;
    }
    record(Call{"ended", url, "", ""});
    if (events) events->webProcessEnded(url);
}

void HeadlessHtmlView::answerScript(const std::string& script, const std::string& result) {
    std::lock_guard<std::mutex> lock(mutex_);
    scripts_[script] = result;
}

std::vector<HeadlessHtmlView::Call> HeadlessHtmlView::calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

std::vector<std::pair<std::string, std::string>> HeadlessHtmlView::messages() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const Call& call : calls())
        if (call.op == "post") out.emplace_back(call.b, call.c);
    return out;
}

bool HeadlessHtmlView::visible() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return visible_;
}

std::string HeadlessHtmlView::url() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return url_;
}

bool HeadlessHtmlView::destroyed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return destroyed_;
}

std::string HeadlessHtmlView::createdUrl() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return data_.url;
}

}  // namespace UIUtils
}  // namespace AMBRELUtils
