#include "utils/QVProperty.h"

#include "utils/StringUtils.h"

const char* const QVProperty::kErrorValue = "<<ERROR>>";

QVProperty::PropertyMap::const_iterator QVProperty::find(const std::string& name) const {
    auto it = properties_.find(name);
    if (it == properties_.end() && ignoreCase_) it = properties_.find(StringUtils::ToLower(name));
    return it;
}

bool QVProperty::getProperty(const std::string& name, std::string& value) const {
    const auto it = find(name);
    if (it == properties_.end()) return false;
    value = it->second;
    return true;
}

const std::string& QVProperty::getProperty(const std::string& name) const {
    static const std::string kEmpty;
    const auto it = find(name);
    return it == properties_.end() ? kEmpty : it->second;
}

std::string QVProperty::getExpandedProperty(const std::string& name) const { return expand(getProperty(name)); }

void QVProperty::setProperty(const std::string& name, const std::string& value) {
    properties_[ignoreCase_ ? StringUtils::ToLower(name) : name] = value;
}

void QVProperty::mergeProperties(const QVProperty& other) { mergeProperties(other.properties_); }

void QVProperty::mergeProperties(const PropertyMap& map) {
    for (const auto& entry : map) setProperty(entry.first, entry.second);
}

QVProperty::PropertyMap QVProperty::getAllProperties() const { return properties_; }

QVProperty::PropertyMap& QVProperty::getPropertyMap() { return properties_; }

bool QVProperty::expand(std::string& text) const {
    bool result = true;
    size_t from = 0;
    for (int round = 0; round < 32; ++round) {
        const size_t open = text.find('[', from);
        if (open == std::string::npos) break;
        const size_t close = text.find(']', open + 1);
        if (close == std::string::npos) break;
        std::string value;
        if (!getProperty(text.substr(open + 1, close - open - 1), value)) {
            result = false;
            from = open + 1;
            continue;
        }
        if (value == kErrorValue) return false;
        text.replace(open, close - open + 1, value);
        // Start again from the beginning so tokens inside the value expand too.
        from = 0;
    }
    return result;
}

std::string QVProperty::expand(const std::string& text) const {
    std::string copy = text;
    expand(copy);
    return copy;
}

std::string QVProperty::getInstallLanguage() const {
    std::string value = "en_US";
    getProperty("InstallLang", value);
    const std::vector<std::string> pieces = StringUtils::SplitStrings(value, ",");
    return pieces.empty() ? value : pieces.front();
}

void QVProperty::setIgnoreCase(bool ignoreCase) {
    if (ignoreCase == ignoreCase_) return;
    ignoreCase_ = ignoreCase;
    if (!ignoreCase_ || properties_.empty()) return;
    const PropertyMap copy = properties_;
    properties_.clear();
    mergeProperties(copy);
}
