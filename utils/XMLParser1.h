#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ambrel {
class Logger;
}

namespace AMBRELUtils {

// One in-memory XML document with XPath queries, node building and UTF-8
// output. Node and node-list handles are opaque and borrowed: they stay valid
// while the holder that produced them lives. Failures are logged and answered
// with false, null or an unchanged output; nothing throws. One thread at a
// time per holder.
class XMLParser1 {
public:
    XMLParser1();
    ~XMLParser1();
    XMLParser1(const XMLParser1&) = delete;
    XMLParser1& operator=(const XMLParser1&) = delete;

    // Loading: once per holder; a failed attempt may be retried.
    bool initWithXMLPath(const std::string& path);
    bool initWithXMLString(const std::string& xml);
    bool isInvalidAccess();

    // Queries (need a loaded document).
    bool stringValueForXQuery(const std::string& query, std::string& value);
    // Appends to values (not cleared); count (may be null) gets the number appended.
    bool stringValueListForXQuery(const std::string& query, std::vector<std::string>& values, int* count);
    bool stringValueListForXQuery(const std::string& query, std::vector<std::string>& values, int& count);
    void* getNodeForXQuery(const std::string& query);
    void* getNodeListForXQuery(const std::string& query, int* count);
    void* getNodeListForXQuery(const std::string& query, int& count);
    void* getNodeAtIndexFromNodeList(void* list, int index);
    bool getNodeValueAtIndexFromNodeList(void* list, int index, std::string& value);

    // Reading nodes.
    // Markup of the node's first child that is not a comment.
    bool getNodeXMLString(void* node, std::string& text);
    // The node's own compact markup.
    bool getXMLStringOfNode(void* node, std::string& text);
    std::map<std::string, std::string> getMapFromNode(void* node);
    std::map<std::string, std::string> getAttrsMapOfNode(void* node);
    bool getRootNode(void*& node);
    bool getNodeTag(void* node, std::string& text);

    // Building (works without a loaded document).
    bool createNodeWithNameAndValue(const std::string& name, const std::string& value, void*& node);
    bool addChildToNode(const std::string& name, const std::string& value, void* parent);
    bool addChildToNode(const std::string& name, const std::string& value, void* parent, void*& newNode);
    bool addChildToNode(void* child, void* parent);
    bool deleteNode(void* node);
    bool addAttributeToNode(void* node, const std::string& name, const std::string& value);
    bool setValueForXQuery(const std::string& query, const std::string& value);
    // Children except comments; null when count is null.
    void* getChildrenNodeList(void* node, int* count);

    // Output.
    bool getXMLString(std::string& text);
    bool writeXMLToFilePathInUTF8(const std::string& path, bool allowLinks);

    // Encoding named by the loaded document's declaration ("" when none).
    std::string declaredEncoding() const;

private:
    struct Impl;
    bool canRead(void* node, const char* notLoaded, const char* nullNode);
    void log(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));

    ambrel::Logger* logger_ = nullptr;
    std::unique_ptr<Impl> impl_;
};

}  // namespace AMBRELUtils
