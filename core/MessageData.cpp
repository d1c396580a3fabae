#include "core/MessageData.h"

#include "utils/CiJson.h"
#include "utils/JSONUtils.h"
#include "utils/StringUtils.h"
#include "utils/XMLParser1.h"

namespace {

const char* const kEncodingAttribute = "encoding";
const char* const kBase64 = "base64";

// Whether node is an element whose value is written Base64-encoded.
bool isEncodedValue(AMBRELUtils::XMLParser1& document, void* node) {
    const std::map<std::string, std::string> attributes = document.getAttrsMapOfNode(node);
    auto it = attributes.find(kEncodingAttribute);
    return it != attributes.end() && it->second == kBase64;
}

bool decodeValue(const std::string& text, std::string& out) {
    std::string bytes;
    if (!text.empty() && !StringUtils::DecodeBase64Data(text.c_str(), static_cast<int>(text.size()), bytes))
        return false;
    out.swap(bytes);
    return true;
}

// Text as the XML document writes it inside an element, so that a decoded
// value reaches the page in the same form as a plain one.
std::string escapeText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '\r':
                out += "&#13;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// A document from a fixed text, its node at query, and its serialisation once built.
class Builder {
public:
    Builder(const char* xml, const char* query) {
        document_.initWithXMLString(xml);
        node_ = document_.getNodeForXQuery(query);
    }
    void add(const std::string& name, const std::string& value) {
        addMessageValue(document_, node_, name, value);
    }
    void add(void* child) { document_.addChildToNode(child, node_); }
    void write(std::string& out) { document_.getXMLString(out); }

private:
    AMBRELUtils::XMLParser1 document_;
    void* node_ = nullptr;
};

}  // namespace

void getMessageXMLForData(std::string& out, const std::string& name, const std::string& value) {
    out.clear();
    Builder builder("<messageData></messageData>", "/messageData");
    builder.add(name, value);
    builder.write(out);
}

void getMessageXMLForData(std::string& out, const std::map<std::string, std::string>& fields) {
    out.clear();
    Builder builder("<messageData></messageData>", "/messageData");
    for (const auto& field : fields) builder.add(field.first, field.second);
    builder.write(out);
}

void getMessageXMLForError(std::string& out, int errorCode, bool resumable, const std::string& moreInfoLink,
                           const std::string& detail) {
    out.clear();
    Builder builder("<messageData><errorData></errorData></messageData>", "/messageData/errorData");
    builder.add("errorCode", std::to_string(errorCode));
    builder.add("isResumable", resumable ? "true" : "false");
    if (!moreInfoLink.empty()) builder.add("moreInfoLink", moreInfoLink);
    if (!detail.empty()) builder.add("errorDetail", detail);
    builder.write(out);
}

void getMessageXMLForProgress(std::string& out, float percentage, const std::string& fragment) {
    out.clear();
    Builder builder("<messageData></messageData>", "/messageData");
    std::string text;
    StringUtils::DoubleToNativeString(static_cast<double>(percentage), text);
    builder.add("progressPercentage", text);
    AMBRELUtils::XMLParser1 extra;
    void* root = nullptr;
    if (!fragment.empty() && extra.initWithXMLString(fragment) && extra.getRootNode(root) && root) builder.add(root);
    builder.write(out);
}

std::string getMessageXMLForData(const std::string& name, const std::string& value) {
    std::string out;
    getMessageXMLForData(out, name, value);
    return out;
}

std::string getMessageXMLForData(const std::map<std::string, std::string>& fields) {
    std::string out;
    getMessageXMLForData(out, fields);
    return out;
}

std::string getMessageXMLForError(int errorCode, bool resumable, const std::string& moreInfoLink,
                                  const std::string& detail) {
    std::string out;
    getMessageXMLForError(out, errorCode, resumable, moreInfoLink, detail);
    return out;
}

void getMessageXMLForJson(std::string& text) {
    CiJson::Value root;
    if (!CiJson::Reader().parse(text, root)) return;
    std::map<std::string, std::string> fields;
    JSONUtils::jsonGetMap(root, fields, "", 0);
    getMessageXMLForData(text, fields);
}

void getMessageJsonForXml(std::string& text) {
    AMBRELUtils::XMLParser1 document;
    if (!document.initWithXMLString(text)) return;
    void* root = nullptr;
    document.getRootNode(root);
    int count = 0;
    void* children = document.getChildrenNodeList(root, &count);
    CiJson::Value object;
    for (int i = 0; i < count; ++i) {
        void* child = document.getNodeAtIndexFromNodeList(children, i);
        std::string name, value;
        document.getNodeTag(child, name);
        if (isEncodedValue(document, child)) {
            // The JSON writer turns bytes that are not UTF-8 into U+FFFD.
            std::string encoded, decoded;
            document.getNodeValueAtIndexFromNodeList(children, i, encoded);
            if (decodeValue(encoded, decoded)) value = escapeText(decoded);
        } else {
            document.getNodeXMLString(child, value);
        }
        object[name] = value;  // a later name equal but for case replaces the value
    }
    text = CiJson::FastWriter().write(object);
}

bool getMessageFieldValue(AMBRELUtils::XMLParser1& document, const std::string& xpath, std::string& out) {
    int count = 0;
    void* list = document.getNodeListForXQuery(xpath, count);
    if (!list) {
        // Nothing selected, or a query whose result is a number, text or boolean.
        return document.stringValueForXQuery(xpath, out);
    }
    std::string text;
    if (!document.getNodeValueAtIndexFromNodeList(list, 0, text)) return false;
    if (!isEncodedValue(document, document.getNodeAtIndexFromNodeList(list, 0))) {
        out.swap(text);
        return true;
    }
    return decodeValue(text, out);
}

bool getMessageFieldValue(const std::string& data, const std::string& xpath, std::string& out) {
    AMBRELUtils::XMLParser1 document;
    if (!document.initWithXMLString(data)) return false;
    return getMessageFieldValue(document, xpath, out);
}

bool isPlainMessageValue(const std::string& value) {
    for (char c : value) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
    }
    // U+FFFE and U+FFFF are UTF-8 but no XML characters.
    if (value.find("\xEF\xBF\xBE") != std::string::npos || value.find("\xEF\xBF\xBF") != std::string::npos)
        return false;
    return StringUtils::IsValidUTF8(value);
}

bool addMessageValue(AMBRELUtils::XMLParser1& document, void* parent, const std::string& name,
                     const std::string& value) {
    if (isPlainMessageValue(value)) return document.addChildToNode(name, value, parent);
    std::string encoded;
    StringUtils::EncodeBase64Data(value, encoded);
    void* element = nullptr;
    return document.addChildToNode(name, encoded, parent, element) &&
           document.addAttributeToNode(element, kEncodingAttribute, kBase64);
}
