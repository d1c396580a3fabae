#pragma once

#include <string>

// One request header: a name and its value, both empty when made.
class HTTPHeader {
public:
    HTTPHeader() = default;
    HTTPHeader(std::string name, std::string value) : headerName_(std::move(name)), headerValue_(std::move(value)) {}

    const std::string& headerName() const { return headerName_; }
    const std::string& headerValue() const { return headerValue_; }
    void setHeaderName(const std::string& name) { headerName_ = name; }
    void setHeaderValue(const std::string& value) { headerValue_ = value; }

private:
    std::string headerName_;
    std::string headerValue_;
};
