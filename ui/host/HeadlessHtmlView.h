#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ui/host/HtmlView.h"

namespace AMBRELUtils {
namespace UIUtils {

// A view without a display: it records every call made on it in order and
// lets a test play the page. The play calls must come on the main thread,
// as a real page's do.
class HeadlessHtmlView : public HtmlViewBackend {
public:
    struct Call {
        std::string op;  // "create", "load", "post", "show", "hide", "proxy", "destroy", "script", "snapshot", "resize"
        std::string a;   // url, function name, script, "x,y,width,height"
        std::string b;   // message name, user
        std::string c;   // message data, the Origin value of "create"
    };

    HeadlessHtmlView();
    ~HeadlessHtmlView() override;

    bool create(const HtmlViewInitData& data, HtmlViewEvents* events) override;
    bool load(const std::string& url) override;
    void postMessage(const std::string& function, const std::string& name, const std::string& data) override;
    void setVisible(bool visible) override;
    void setProxyCredentials(const std::string& user, const std::string& password) override;
    void destroy() override;
    bool runScript(const std::string& script, int index, std::string& result) override;
    bool snapshot(std::string& image) override;
    void resize(int x, int y, int width, int height) override;

    // The page's side.
    void callPage(const std::string& method, const std::vector<PageArgument>& args);
    void messageFromHtml(const std::string& name, const std::string& data);
    void reportLoadComplete(const std::string& url);
    void reportResourceError(const std::string& pageUrl, const std::string& failingUrl, int code);
    void reportHttpStatus(const std::string& pageUrl, const std::string& responseUrl, int status);
    // The page's process ends: the page is gone until the next load.
    void endWebProcess();
    // What runScript answers for a script.
    void answerScript(const std::string& script, const std::string& result);

    std::vector<Call> calls() const;
    // Messages the page received (name, data), in order.
    std::vector<std::pair<std::string, std::string>> messages() const;
    bool visible() const;
    std::string url() const;
    std::string createdUrl() const;
    bool destroyed() const;

    // The oldest live, not destroyed headless view whose creation address
    // ends with suffix, or null.
    static HeadlessHtmlView* find(const std::string& suffix);

private:
    void record(Call call);

    mutable std::mutex mutex_;
    HtmlViewEvents* events_ = nullptr;
    HtmlViewInitData data_;
    std::vector<Call> calls_;
    std::map<std::string, std::string> scripts_;
    bool visible_ = false;
    bool destroyed_ = false;
    std::string url_;
};

std::unique_ptr<HtmlViewBackend> makeHeadlessHtmlView();

}  // namespace UIUtils
}  // namespace AMBRELUtils
