#include "ui/ViewTesterHook.h"

// Builds without the automation hook load nothing.
void ViewTesterHook::load(const ConfigXml*) {}
void ViewTesterHook::loadFrom(const std::string&, const ConfigXml*) {}
void ViewTesterHook::registerView(const char*, AMBRELUtils::UIUtils::HtmlView*) {}
