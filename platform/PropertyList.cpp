#include "platform/PropertyList.h"

#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/FdIO.h"

namespace platform {

namespace {

bool isElement(xmlNode* n, const char* name) {
    return n && n->type == XML_ELEMENT_NODE && strcmp(reinterpret_cast<const char*>(n->name), name) == 0;
}

std::string textOf(xmlNode* n) {
    xmlChar* c = xmlNodeGetContent(n);
    std::string s = c ? reinterpret_cast<const char*>(c) : "";
    xmlFree(c);
    return s;
}

xmlNode* firstElement(xmlNode* n) {
    for (; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE) return n;
    return nullptr;
}

bool convert(xmlNode* n, PlistValue& out, int depth) {
    if (depth > 256) return false;
    using T = PlistValue::Type;
    const std::string name = reinterpret_cast<const char*>(n->name);
    if (name == "string") {
        out.type = T::String;
        out.text = textOf(n);
    } else if (name == "integer") {
        out.type = T::Integer;
        out.text = textOf(n);
    } else if (name == "real") {
        out.type = T::Real;
        out.text = textOf(n);
    } else if (name == "true" || name == "false") {
        out.type = T::Boolean;
        out.text = name;
    } else if (name == "date") {
        out.type = T::Date;
        out.text = textOf(n);
    } else if (name == "data") {
        out.type = T::Data;
        out.text = textOf(n);
    } else if (name == "array") {
        out.type = T::Array;
        for (xmlNode* c = firstElement(n->children); c; c = firstElement(c->next)) {
            PlistValue item;
            if (!convert(c, item, depth + 1)) return false;
            out.items.push_back(std::move(item));
        }
    } else if (name == "dict") {
        out.type = T::Dictionary;
        for (xmlNode* c = firstElement(n->children); c; c = firstElement(c->next)) {
            if (!isElement(c, "key")) return false;
            xmlNode* v = firstElement(c->next);
            if (!v) return false;
            PlistValue value;
            if (!convert(v, value, depth + 1)) return false;
            out.members.emplace_back(textOf(c), std::move(value));
            c = v;
        }
    } else {
        return false;
    }
    return true;
}

}  // namespace

const PlistValue* PlistValue::get(const std::string& key) const {
    if (type != Type::Dictionary) return nullptr;
    for (const auto& m : members)
        if (m.first == key) return &m.second;
    return nullptr;
}

bool PropertyList::parse(const std::string& bytes, PlistValue& out) {
    if (bytes.empty() || bytes.size() > INT_MAX) return false;
    xmlDoc* doc =
        xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                      XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) return false;
    bool ok = false;
    xmlNode* root = xmlDocGetRootElement(doc);
    if (isElement(root, "plist")) {
        xmlNode* top = firstElement(root->children);
        PlistValue value;
        if (top && convert(top, value, 0)) {
            out = std::move(value);
            ok = true;
        }
    }
    xmlFreeDoc(doc);
    return ok;
}

bool PropertyList::readFile(const std::string& path, PlistValue& out) {
    // Only a regular file: a FIFO or device put where a property list is
    // expected must not block or feed the reader endlessly.
    OwnedFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (fd.get() < 0 || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    std::string bytes;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    return parse(bytes, out);
}

}  // namespace platform
