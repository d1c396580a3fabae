#include "utils/XMLParser1.h"
#include "platform/FdIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <unordered_map>

#include "utils/FileUtils.h"
#include "utils/LibraryLog.h"

namespace AMBRELUtils {

namespace {

// Network access, DTD loading and entity substitution stay off for every
// document: the installer parses files and answers that come from outside.
// No dictionary, so nodes can move between documents.
const int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_NOERROR | XML_PARSE_NOWARNING |
                          XML_PARSE_NODICT | XML_PARSE_NOCDATA;

void initLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

std::string toString(const xmlChar* text) { return text ? reinterpret_cast<const char*>(text) : std::string(); }

const xmlChar* X(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }

// Nodes detached from every tree (created, deleted, replaced) belong to the
// holder that detached them, which frees them when it ends. A node leaves
// this registry when it is put into a tree again, whichever holder does it.
std::mutex gFloatingMutex;
std::unordered_map<xmlNodePtr, const void*> gFloating;

void registerFloating(xmlNodePtr node, const void* owner) {
    std::lock_guard<std::mutex> lock(gFloatingMutex);
    gFloating[node] = owner;
}

void unregisterFloating(xmlNodePtr node) {
    std::lock_guard<std::mutex> lock(gFloatingMutex);
    gFloating.erase(node);
}

std::vector<xmlNodePtr> takeFloating(const void* owner) {
    std::lock_guard<std::mutex> lock(gFloatingMutex);
    std::vector<xmlNodePtr> mine;
    for (auto it = gFloating.begin(); it != gFloating.end();) {
        if (it->second == owner) {
            mine.push_back(it->first);
            it = gFloating.erase(it);
        } else {
            ++it;
        }
    }
    return mine;
}

bool isAncestorOrSelf(xmlNodePtr candidate, xmlNodePtr node) {
    for (xmlNodePtr n = node; n; n = n->parent)
        if (n == candidate) return true;
    return false;
}

// Text value: an element's descendant text, an attribute's value.
bool textValue(xmlNodePtr node, std::string& out) {
    xmlChar* content = xmlNodeGetContent(node);
    if (!content) return false;
    out = reinterpret_cast<const char*>(content);
    xmlFree(content);
    return true;
}

void xpathErrorHandler(void* userData, xmlErrorPtr error) {
    auto* text = static_cast<std::string*>(userData);
    if (text && error && error->message && text->empty()) {
        *text = error->message;
        while (!text->empty() && (text->back() == '\n' || text->back() == ' ')) text->pop_back();
    }
}

// Appends without libxml2's merging of neighbouring text nodes, which would
// free a node a caller still holds.
void appendChild(xmlNodePtr parent, xmlNodePtr child) {
    xmlUnlinkNode(child);
    unregisterFloating(child);
    if (child->doc != parent->doc) xmlSetTreeDoc(child, parent->doc);
    child->parent = parent;
    child->next = nullptr;
    child->prev = parent->last;
    if (parent->last) {
        parent->last->next = child;
    } else {
        parent->children = child;
    }
    parent->last = child;
}

}  // namespace

struct XMLParser1::Impl {
    xmlDocPtr document = nullptr;
    // Owner document of the nodes this holder builds before they join a tree.
    xmlDocPtr scratch = nullptr;
    std::vector<std::unique_ptr<std::vector<xmlNodePtr>>> lists;

    struct Result {
        bool error = false;
        std::string errorText;
        std::vector<xmlNodePtr> nodes;
        bool scalar = false;  // the query gave a number, text or boolean
        std::string scalarText;
    };

    Result evaluate(const std::string& query) {
        Result r;
        xmlXPathContextPtr context = xmlXPathNewContext(document);
        if (!context) {
            r.error = true;
            r.errorText = "out of memory";
            return r;
        }
        // Relative queries are evaluated from the document node.
        context->node = reinterpret_cast<xmlNodePtr>(document);
        context->error = xpathErrorHandler;
        context->userData = &r.errorText;
        xmlXPathObjectPtr object = xmlXPathEval(X(query), context);
        if (!object) {
            r.error = true;
            if (r.errorText.empty()) r.errorText = "Invalid expression";
        } else if (object->type == XPATH_NODESET) {
            if (object->nodesetval) {
                for (int i = 0; i < object->nodesetval->nodeNr; ++i) {
                    xmlNodePtr n = object->nodesetval->nodeTab[i];
                    // Namespace nodes are copies owned by the result: not handed out.
                    if (n && n->type != XML_NAMESPACE_DECL) r.nodes.push_back(n);
                }
            }
        } else {
            xmlChar* text = xmlXPathCastToString(object);
            r.scalar = true;
            r.scalarText = toString(text);
            xmlFree(text);
        }
        if (object) xmlXPathFreeObject(object);
        xmlXPathFreeContext(context);
        return r;
    }

    std::vector<xmlNodePtr>* keepList(std::vector<xmlNodePtr> nodes) {
        lists.push_back(std::make_unique<std::vector<xmlNodePtr>>(std::move(nodes)));
        return lists.back().get();
    }

    bool ownsList(void* list) const {
        for (const auto& l : lists)
            if (l.get() == list) return true;
        return false;
    }

    xmlDocPtr scratchDocument() {
        if (!scratch) scratch = xmlNewDoc(BAD_CAST "1.0");
        return scratch;
    }

    // Detaches a node and keeps it alive until the holder ends.
    void detach(xmlNodePtr node, const void* owner) {
        xmlUnlinkNode(node);
        xmlDocPtr doc = scratchDocument();
        if (doc && node->doc != doc) xmlSetTreeDoc(node, doc);
        registerFloating(node, owner);
    }

    void replaceContent(xmlNodePtr node, const std::string& value, const void* owner) {
        if (node->type != XML_ELEMENT_NODE && node->type != XML_ATTRIBUTE_NODE) {
            xmlNodeSetContent(node, X(value));  // text, comment, processing instruction: literal
            return;
        }
        while (node->children) detach(node->children, owner);
        if (!value.empty()) {
            xmlNodePtr text = xmlNewDocText(node->doc, X(value));
            if (text) appendChild(node, text);
        }
    }
};

XMLParser1::XMLParser1() : impl_(std::make_unique<Impl>()) { initLibrary(); }

XMLParser1::~XMLParser1() {
    for (xmlNodePtr node : takeFloating(this)) xmlFreeNode(node);
    if (impl_->document) xmlFreeDoc(impl_->document);
    if (impl_->scratch) xmlFreeDoc(impl_->scratch);
}

void XMLParser1::log(int level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    LibLogV(logger_, level, "XMLParser", format, args);
    va_end(args);
}

bool XMLParser1::initWithXMLPath(const std::string& path) {
    if (impl_->document) {
        log(40, "Error Description : XML is already initialized, trying to initilize again.");
        return false;
    }
    std::ifstream file(path, std::ios::binary);
    std::ostringstream data;
    if (file) data << file.rdbuf();
    if (!file || file.bad()) {
        const int error = errno;
        log(40, "ERROR invalid xml file path. Could not read data from path %s", path.c_str());
        log(40, "Error Description %s", std::strerror(error ? error : ENOENT));
        return false;
    }
    const std::string text = data.str();
    xmlParserCtxtPtr context = xmlNewParserCtxt();
    if (!context) return false;
    xmlDocPtr doc = xmlCtxtReadMemory(context, text.data(), static_cast<int>(text.size()), path.c_str(), nullptr,
                                      kParseOptions);
    if (!doc || !context->wellFormed) {
        xmlErrorPtr error = xmlCtxtGetLastError(context);
        log(40, "Error in initWithXMLPath %s", path.c_str());
        log(40, "Error Description %s", error && error->message ? error->message : "unknown error");
        if (doc) xmlFreeDoc(doc);
        xmlFreeParserCtxt(context);
        return false;
    }
    xmlFreeParserCtxt(context);
    impl_->document = doc;
    return true;
}

bool XMLParser1::initWithXMLString(const std::string& xml) {
    if (impl_->document) {
        log(40, "Error Description : XML is already initialized, tring to initilize again.");
        return false;
    }
    xmlParserCtxtPtr context = xmlNewParserCtxt();
    if (!context) {
        log(20, "Exception in initWithXMLString, error description - %s", "out of memory");
        return false;
    }
    xmlDocPtr doc =
        xmlCtxtReadMemory(context, xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, kParseOptions);
    if (!doc || !context->wellFormed) {
        xmlErrorPtr error = xmlCtxtGetLastError(context);
        std::string description = error && error->message ? error->message : "unknown error";
        while (!description.empty() && description.back() == '\n') description.pop_back();
        log(20, "Error in initWithXMLString, error description - %s", description.c_str());
        if (doc) xmlFreeDoc(doc);
        xmlFreeParserCtxt(context);
        return false;
    }
    xmlFreeParserCtxt(context);
    impl_->document = doc;
    return true;
}

bool XMLParser1::isInvalidAccess() {
    if (impl_->document) return false;
    log(20, "XML Not initialized");
    return true;
}

bool XMLParser1::stringValueForXQuery(const std::string& query, std::string& value) {
    if (!impl_->document) {
        log(20, "Error in stringValueForXQuery for query - %s", query.c_str());
        return false;
    }
    Impl::Result r = impl_->evaluate(query);
    if (r.scalar) {
        value = r.scalarText;
        return true;
    }
    if (r.error || r.nodes.empty()) {
        log(20, "Node count < 0 in stringValueForXQuery for query - %s", query.c_str());
        return false;
    }
    std::string text;
    if (!textValue(r.nodes.front(), text)) {
        log(20, "Error is accessing property value in stringValueForXQuery for query - %s", query.c_str());
        return false;
    }
    value = text;
    return true;
}

bool XMLParser1::stringValueListForXQuery(const std::string& query, std::vector<std::string>& values, int* count) {
    if (!impl_->document) {
        log(20, "Error in stringValueListForXQuery - %s", query.c_str());
        return false;
    }
    Impl::Result r = impl_->evaluate(query);
    if (r.error) {
        log(40, "Node count < 0 in getNodeForXQuery for query - %s. or got error %s", query.c_str(),
            r.errorText.c_str());
        return false;
    }
    int appended = 0;
    if (r.scalar) {
        values.push_back(r.scalarText);
        appended = 1;
    }
    for (size_t i = 0; i < r.nodes.size(); ++i) {
        std::string text;
        if (!textValue(r.nodes[i], text)) {
            log(40, "stringValueListForXQuery - %s - NULL at %d", query.c_str(), static_cast<int>(i));
            continue;
        }
        values.push_back(text);
        ++appended;
    }
    if (count) *count = appended;
    return true;
}

bool XMLParser1::stringValueListForXQuery(const std::string& query, std::vector<std::string>& values, int& count) {
    return stringValueListForXQuery(query, values, &count);
}

void* XMLParser1::getNodeForXQuery(const std::string& query) {
    if (!impl_->document) {
        log(20, "Error in getNodeForXQuery for query - %s", query.c_str());
        return nullptr;
    }
    Impl::Result r = impl_->evaluate(query);
    if (r.error || r.nodes.empty()) {
        log(20, "Node count < 0 in getNodeForXQuery for query - %s", query.c_str());
        return nullptr;
    }
    return r.nodes.front();
}

void* XMLParser1::getNodeListForXQuery(const std::string& query, int* count) {
    if (count) *count = 0;
    if (!impl_->document) {
        log(20, "Error in getNodeListForXQuery for query - %s", query.c_str());
        return nullptr;
    }
    Impl::Result r = impl_->evaluate(query);
    if (r.error) {
        log(20, "Node Not found in getNodeListForXQuery for query - %s - err( %s )", query.c_str(),
            r.errorText.c_str());
        return nullptr;
    }
    if (r.nodes.empty()) return nullptr;
    if (count) *count = static_cast<int>(r.nodes.size());
    return impl_->keepList(std::move(r.nodes));
}

void* XMLParser1::getNodeListForXQuery(const std::string& query, int& count) {
    return getNodeListForXQuery(query, &count);
}

void* XMLParser1::getNodeAtIndexFromNodeList(void* list, int index) {
    if (!impl_->document) {
        log(20, "Error in getNodeAtIndexFromNodeList");
        return nullptr;
    }
    if (!list) {
        log(20, "Error in getNodeAtIndexFromNodeList, ADNodeList is NULL");
        return nullptr;
    }
    auto* nodes = static_cast<std::vector<xmlNodePtr>*>(list);
    if (index < 0 || static_cast<size_t>(index) >= nodes->size()) {
        log(20, "Error in getNodeAtIndexFromNodeList, invalid index - %d ", index);
        return nullptr;
    }
    return (*nodes)[static_cast<size_t>(index)];
}

bool XMLParser1::getNodeValueAtIndexFromNodeList(void* list, int index, std::string& value) {
    xmlNodePtr node = static_cast<xmlNodePtr>(getNodeAtIndexFromNodeList(list, index));
    if (!node) return false;
    // A node without text leaves the caller's value as it was.
    std::string text;
    if (textValue(node, text) && !text.empty()) value = text;
    return true;
}

bool XMLParser1::getNodeXMLString(void* node, std::string& text) {
    if (!canRead(node, "Error in getNodeXMLString", "Error in getNodeXMLString, node is null")) return false;
    xmlNodePtr n = static_cast<xmlNodePtr>(node);
    if (n->type == XML_ATTRIBUTE_NODE || !n->children) {
        log(20, "Error in getNodeXMLString, current node is null");
        return false;
    }
    for (xmlNodePtr child = n->children; child; child = child->next)
        if (child->type != XML_COMMENT_NODE) return getXMLStringOfNode(child, text);
    return false;
}

bool XMLParser1::getXMLStringOfNode(void* node, std::string& text) {
    if (!canRead(node, "Error invalid access in getNodeXMLStringOfNode", "Error in getNodeXMLString, node is null")) return false;
    xmlBufferPtr buffer = xmlBufferCreate();
    if (!buffer) return false;
    xmlSaveCtxtPtr save = xmlSaveToBuffer(buffer, "UTF-8", XML_SAVE_NO_DECL);
    bool ok = false;
    if (save) {
        ok = xmlSaveTree(save, static_cast<xmlNodePtr>(node)) >= 0;
        xmlSaveClose(save);
    }
    if (ok) text.assign(reinterpret_cast<const char*>(xmlBufferContent(buffer)), xmlBufferLength(buffer));
    xmlBufferFree(buffer);
    return ok;
}

bool XMLParser1::canRead(void* node, const char* notLoaded, const char* nullNode) {
    if (!impl_->document) {
        log(20, "%s", notLoaded);
        return false;
    }
    if (!node) {
        log(20, "%s", nullNode);
        return false;
    }
    return true;
}

std::map<std::string, std::string> XMLParser1::getMapFromNode(void* node) {
    std::map<std::string, std::string> map;
    if (!canRead(node, "Error in getMapFromNode", "getMapFromNode ... node is null")) return map;
    xmlNodePtr n = static_cast<xmlNodePtr>(node);
    if (n->type == XML_ATTRIBUTE_NODE) return map;
    for (xmlNodePtr child = n->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE) continue;
        std::string text;
        textValue(child, text);
        map.emplace(toString(child->name), text);  // the first of a repeated name stays
    }
    return map;
}

std::map<std::string, std::string> XMLParser1::getAttrsMapOfNode(void* node) {
    std::map<std::string, std::string> map;
    if (!canRead(node, "Error in getMapFromNode", "getMapFromNode ... node is null")) return map;
    xmlNodePtr n = static_cast<xmlNodePtr>(node);
    if (n->type != XML_ELEMENT_NODE) return map;
    for (xmlAttrPtr attr = n->properties; attr; attr = attr->next) {
        std::string text;
        textValue(reinterpret_cast<xmlNodePtr>(attr), text);
        map.emplace(toString(attr->name), text);
    }
    return map;
}

bool XMLParser1::getRootNode(void*& node) {
    if (!impl_->document) {
        log(20, "Error in getRootNode");
        return false;
    }
    node = xmlDocGetRootElement(impl_->document);
    return true;
}

bool XMLParser1::getNodeTag(void* node, std::string& text) {
    if (!canRead(node, "Error in getMapOfNode", "getMapFromNode ... node is null")) return false;
    text = toString(static_cast<xmlNodePtr>(node)->name);
    return true;
}

bool XMLParser1::createNodeWithNameAndValue(const std::string& name, const std::string& value, void*& node) {
    xmlDocPtr doc = impl_->scratchDocument();
    // A name that is not an XML name would make the output unreadable.
    if (!doc || name.empty() || xmlValidateName(X(name), 0) != 0) {
        log(20, "Error in createNodeWithNameAndValue, XML Not initialized.");
        return false;
    }
    xmlNodePtr element = xmlNewDocNode(doc, nullptr, X(name), nullptr);
    if (!element) {
        log(20, "Error in createNodeWithNameAndValue, XML Not initialized.");
        return false;
    }
    registerFloating(element, this);
    if (!value.empty()) {
        xmlNodePtr text = xmlNewDocText(doc, X(value));
        if (text) appendChild(element, text);
    }
    node = element;
    return true;
}

bool XMLParser1::addChildToNode(const std::string& name, const std::string& value, void* parent) {
    void* ignored = nullptr;
    return addChildToNode(name, value, parent, ignored);
}

bool XMLParser1::addChildToNode(const std::string& name, const std::string& value, void* parent, void*& newNode) {
    if (!parent) {
        log(20, "Error in createNodeWithNameAndValue, node is null!");
        return false;
    }
    void* element = nullptr;
    if (!createNodeWithNameAndValue(name, value, element)) {
        log(20, "createNodeWithNameAndValue fails inside addChildToNode!");
        return false;
    }
    if (!addChildToNode(element, parent)) return false;
    newNode = element;
    return true;
}

bool XMLParser1::addChildToNode(void* child, void* parent) {
    if (!child || !parent) {
        log(20, "Error in addChildToNode, newNode or node is null!");
        return false;
    }
    xmlNodePtr c = static_cast<xmlNodePtr>(child);
    xmlNodePtr p = static_cast<xmlNodePtr>(parent);
    // Attributes and documents are not children, and a node cannot go below itself.
    const bool parentOk = p->type == XML_ELEMENT_NODE || p->type == XML_DOCUMENT_NODE;
    const bool childOk = c->type != XML_ATTRIBUTE_NODE && c->type != XML_DOCUMENT_NODE &&
                         c->type != XML_NAMESPACE_DECL && c->type != XML_DTD_NODE;
    if (!parentOk || !childOk || isAncestorOrSelf(c, p) ||
        (p->type == XML_DOCUMENT_NODE && c->type == XML_ELEMENT_NODE && xmlDocGetRootElement(
                                                                             reinterpret_cast<xmlDocPtr>(p)))) {
        log(20, "Error in addChildToNode, newNode or node is null!");
        return false;
    }
    appendChild(p, c);
    return true;
}

bool XMLParser1::deleteNode(void* node) {
    if (!node) {
        log(20, "Error in deleteNode, node is null!");
        return true;
    }
    xmlNodePtr n = static_cast<xmlNodePtr>(node);
    if (n->parent && n->type != XML_DOCUMENT_NODE && n->type != XML_NAMESPACE_DECL) impl_->detach(n, this);
    return true;
}

bool XMLParser1::addAttributeToNode(void* node, const std::string& name, const std::string& value) {
    if (!node) {
        log(20, "Error in addAttributeToNode, node is null!");
        return false;
    }
    xmlNodePtr element = static_cast<xmlNodePtr>(node);
    if (element->type != XML_ELEMENT_NODE || name.empty() || xmlValidateName(X(name), 0) != 0) {
        log(20, "Error in addAttributeToNode, node is null!");
        return false;
    }
    // An existing attribute keeps its node (a caller may hold it) and takes the new value.
    xmlAttrPtr existing = xmlHasProp(element, X(name));
    if (existing) {
        impl_->replaceContent(reinterpret_cast<xmlNodePtr>(existing), value, this);
        return true;
    }
    return xmlNewProp(element, X(name), X(value)) != nullptr;
}

bool XMLParser1::setValueForXQuery(const std::string& query, const std::string& value) {
    if (!impl_->document) {
        log(40, "setValueForXQuery...XMLParser not initialized");
        return false;
    }
    if (query.empty()) {
        log(40, "setValueForXQuery...invalid arguments");
        return false;
    }
    Impl::Result r = impl_->evaluate(query);
    if (r.error || r.nodes.empty() || r.nodes.front()->type == XML_DOCUMENT_NODE) {
        log(40, "setValueForXQuery...no node for XQuery");
        return false;
    }
    impl_->replaceContent(r.nodes.front(), value, this);
    return true;
}

void* XMLParser1::getChildrenNodeList(void* node, int* count) {
    if (!count) return nullptr;
    *count = 0;
    if (!node) return nullptr;
    xmlNodePtr n = static_cast<xmlNodePtr>(node);
    std::vector<xmlNodePtr> children;
    for (xmlNodePtr child = n->children; child; child = child->next)
        if (child->type != XML_COMMENT_NODE) children.push_back(child);
    *count = static_cast<int>(children.size());
    return impl_->keepList(std::move(children));
}

bool XMLParser1::getXMLString(std::string& text) {
    if (!impl_->document) {
        log(20, "Error in getXMLString");
        return false;
    }
    xmlChar* bytes = nullptr;
    int size = 0;
    xmlDocDumpFormatMemoryEnc(impl_->document, &bytes, &size, "UTF-8", 1);
    if (!bytes) return false;
    text.assign(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size));
    xmlFree(bytes);
    return true;
}

bool XMLParser1::writeXMLToFilePathInUTF8(const std::string& path, bool allowLinks) {
    if (path.empty() || !impl_->document) return false;
    if (!allowLinks) {
        // Never write through a link: a linked folder above refuses, a link
        // at the path itself is removed first.
        const int type = FileUtils::CheckFileType(path, true, false);
        if (type == FileUtils::kLinkedParent) return false;
        if (type != FileUtils::kNoLink && !FileUtils::DeleteFileAtPath(path, false, logger_)) return false;
    }
    // Serialised as UTF-8; the document keeps its declared encoding.
    xmlChar* bytes = nullptr;
    int size = 0;
    xmlDocDumpFormatMemoryEnc(impl_->document, &bytes, &size, "UTF-8", 1);
    if (!bytes) return false;

    // Atomic replace: a temporary file beside the target, then rename.
    std::string temp = path + ".XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    bool ok = fd >= 0;
    if (ok) {
        ok = platform::WriteAll(fd, bytes, static_cast<size_t>(size));
        ok = fchmod(fd, 0644) == 0 && ok;
        ok = close(fd) == 0 && ok;
        if (ok) ok = rename(name.data(), path.c_str()) == 0;
        if (!ok) unlink(name.data());
    }
    xmlFree(bytes);
    return ok;
}

std::string XMLParser1::declaredEncoding() const {
    return impl_->document ? toString(impl_->document->encoding) : std::string();
}

}  // namespace AMBRELUtils
