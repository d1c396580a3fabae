#pragma once

#include <memory>

#include "ui/host/HtmlView.h"

namespace AMBRELUtils {
namespace UIUtils {

// The display backend of HtmlView: one WebKitGTK web view in the GTK
// container the creation record names (HtmlViewInitData::parentView is a
// GtkContainer*). Install it with setHtmlViewBackendFactory(&makeWebKitHtmlView)
// once GTK is initialised; every call comes on the main thread.
std::unique_ptr<HtmlViewBackend> makeWebKitHtmlView();

}  // namespace UIUtils
}  // namespace AMBRELUtils
