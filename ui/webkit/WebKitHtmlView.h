#pragma once

#include <memory>
#include <string>

#include "ui/host/HtmlView.h"

namespace AMBRELUtils {
namespace UIUtils {

// The display backend of HtmlView: one WebKitGTK web view in the GTK
// container the creation record names (HtmlViewInitData::parentView is a
// GtkContainer*). Install it with setHtmlViewBackendFactory(&makeWebKitHtmlView)
// once GTK is initialised; every call comes on the main thread.
std::unique_ptr<HtmlViewBackend> makeWebKitHtmlView();

// The folder of the web-process extension that views with an Origin value
// load: the bundle's "Contents/PlugIns/WebExtensions" unless a test names
// another (empty: the bundle's again).
void setWebExtensionsFolder(const std::string& folder);

}  // namespace UIUtils
}  // namespace AMBRELUtils
