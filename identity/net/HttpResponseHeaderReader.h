#pragma once

#include <cstddef>
#include <cstdint>

#include "identity/frame/HttpUtils.h"

namespace tarvo::ryx::internal {

// Reads the header lines of one transfer as the transport hands them over,
// one line at a time with its line ending, and keeps the block of the last
// response only: every status line starts a new block, so interim answers,
// followed redirects, proxy challenges and a proxy's answer to CONNECT are
// dropped. Pairs keep the order and the name case the server sent.
class HttpResponseHeaderReader {
public:
    void AddLine(const char* data, size_t size);

    // The status code of the last status line; 0 before one arrived or when
    // it carried no readable code.
    unsigned StatusCode() const { return mStatusCode; }
    // True once the last block has ended with its empty line.
    bool Complete() const { return mComplete; }
    const HttpKeyValuePairs& Headers() const { return mHeaders; }

private:
    unsigned mStatusCode = 0;
    bool mComplete = false;
    bool mInBlock = false;
    HttpKeyValuePairs mHeaders;
};

}  // namespace tarvo::ryx::internal
