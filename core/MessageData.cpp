#include "core/MessageData.h"

#include "utils/CiJson.h"
#include "utils/JSONUtils.h"
#include "utils/StringUtils.h"
#include "utils/XMLParser1.h"

namespace {

// A document from a fixed text, its node at query, and its serialisation once built.
class Builder {
public:
    Builder(const char* xml, const char* query) {
        document_.initWithXMLString(xml);
        node_ = document_.getNodeForXQuery(query);
    }
    void add(const std::string& name, const std::string& value) { document_.addChildToNode(name, value, node_); }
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
        document.getNodeXMLString(child, value);
        object[name] = value;  // a later name equal but for case replaces the value
    }
    text = CiJson::FastWriter().write(object);
}
