#pragma once

#include <string>

#include "utils/NativeLibrary.h"

class ConfigXml;

namespace AMBRELUtils {
namespace UIUtils {
class HtmlView;
}
}  // namespace AMBRELUtils

// The optional view-automation library of test builds: loaded at the
// mediator's construction from the maker's folder, told the program's
// arguments, and handed each HTML view by name. Builds without the hook
// compile a version that does nothing and names no library.
class ViewTesterHook {
public:
    using InitializeTesterFn = void (*)(int argc, char** argv);
    using RegisterHtmlViewFn = void (*)(const char* name, AMBRELUtils::UIUtils::HtmlView* view);

    // Loads the library when it is present and safe to load.
    void load(const ConfigXml* config);
    // Hands the view to the library when it exports "registerHTMLView".
    void registerView(const char* name, AMBRELUtils::UIUtils::HtmlView* view);
    bool isLoaded() const { return viewTesterLibrary.isLoaded(); }
    // Loads from this folder instead of the maker's (tests).
    void loadFrom(const std::string& folder, const ConfigXml* config);

private:
    AMBRELUtils::NativeLibrary viewTesterLibrary;
    RegisterHtmlViewFn registerHtmlViewFn = nullptr;
};
