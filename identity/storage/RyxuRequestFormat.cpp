#include "identity/storage/RyxuRequestFormat.h"

#include <tinyxml2.h>

namespace tarvo::ryx::internal {

namespace {

std::string ChildText(const tinyxml2::XMLElement* parent, const char* name) {
    const tinyxml2::XMLElement* child = parent ? parent->FirstChildElement(name) : nullptr;
    const char* text = child ? child->GetText() : nullptr;
    return text ? text : "";
}

}  // namespace

bool ParseRyxuRequest(const std::string& text, RyxuRequest& request) {
    using F = RyxuRequestFormat;
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    if (document.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) return false;
    const tinyxml2::XMLElement* root = document.RootElement();
    if (!root || std::string(root->Name()) != F::kRoot) return false;
    request = RyxuRequest();
    request.mode = ChildText(root, F::kMode);
    if (request.mode.empty()) return false;
    request.caller = ChildText(root, F::kCaller);
    request.proxyUser = ChildText(root, F::kProxyUser);
    request.proxyPassword = ChildText(root, F::kProxyPassword);
    request.itemName = ChildText(root, F::kItemName);
    request.itemKey = ChildText(root, F::kItemKey);
    request.itemValue = ChildText(root, F::kItemValue);
    const tinyxml2::XMLElement* user = root->FirstChildElement(F::kUser);
    request.hasUser = user != nullptr;
    request.deviceToken = ChildText(user, F::kDeviceToken);
    request.identifier = ChildText(user, F::kIdentifier);
    request.tokenResponse = ChildText(user, F::kTokenResponse);
    request.userId = ChildText(user, F::kUserId);
    return true;
}

}  // namespace tarvo::ryx::internal
