#include "identity/net/HttpResponseHeaderReader.h"

#include <string>

namespace tarvo::ryx::internal {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Trimmed(const std::string& text) {
    size_t start = 0;
    size_t end = text.size();
    while (start < end && IsBlank(text[start])) ++start;
    while (end > start && IsBlank(text[end - 1])) --end;
    return text.substr(start, end - start);
}

// "HTTP/1.1 200 OK": the three digits after the first space, 0 otherwise.
unsigned ReadStatusCode(const std::string& line) {
    size_t pos = line.find(' ');
    if (pos == std::string::npos) return 0;
    while (pos < line.size() && line[pos] == ' ') ++pos;
    unsigned code = 0;
    size_t digits = 0;
    while (pos < line.size() && digits < 3 && line[pos] >= '0' && line[pos] <= '9') {
        code = code * 10 + static_cast<unsigned>(line[pos] - '0');
        ++pos;
        ++digits;
    }
    return digits == 3 ? code : 0;
}

}  // namespace

void HttpResponseHeaderReader::AddLine(const char* data, size_t size) {
    std::string line(data, size);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();

    if (line.compare(0, 5, "HTTP/") == 0) {
        mHeaders.clear();
        mStatusCode = ReadStatusCode(line);
        mComplete = false;
        mInBlock = true;
        return;
    }
    if (!mInBlock || mComplete) return;
    if (line.empty()) {
        mComplete = true;
        return;
    }
    if (IsBlank(line[0])) {
        // An obsolete folded line continues the previous field.
        if (!mHeaders.empty()) {
            std::string more = Trimmed(line);
            std::string& value = mHeaders.back().second;
            if (!more.empty()) value += value.empty() ? more : " " + more;
        }
        return;
    }
    const size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0) return;
    mHeaders.emplace_back(line.substr(0, colon), Trimmed(line.substr(colon + 1)));
}

}  // namespace tarvo::ryx::internal
