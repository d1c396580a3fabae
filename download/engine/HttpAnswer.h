#pragma once

#include <cstdint>
#include <map>
#include <string>

// The head of one HTTP answer, collected from the header lines the transport
// hands over one at a time. A new status line starts a new answer (redirects,
// interim 1xx and proxy challenges come before the final one). Everything
// here comes from the network: nothing is trusted.
class HttpAnswer {
public:
    // Names compare without regard to case; the first value of a name is kept
    // for lookups, and repeated "Set-Cookie" lines are kept apart.
    struct NoCase {
        bool operator()(const std::string& a, const std::string& b) const;
    };
    using Headers = std::map<std::string, std::string, NoCase>;

    // One raw line, with or without its CR LF.
    void addLine(const std::string& line);
    void reset();

    // 0 until a status line was read.
    uint32_t status() const { return status_; }
    // The empty line after the headers was seen.
    bool complete() const { return complete_; }
    const Headers& headers() const { return headers_; }
    bool has(const std::string& name) const { return headers_.count(name) != 0; }
    std::string header(const std::string& name) const;

    // A whole decimal number of at most 19 digits after optional blanks,
    // nothing after it but blanks; false otherwise.
    static bool parseDecimal(const std::string& text, uint64_t& value);
    // "bytes first-last/total" ("*" total allowed): true with both ends.
    static bool parseContentRange(const std::string& text, uint64_t& first, uint64_t& last);

private:
    uint32_t status_ = 0;
    bool complete_ = false;
    Headers headers_;
};

// Inflates a gzip file into a new file beside nothing: out must not exist.
// False when the input is not one complete gzip stream, the output would
// pass maxBytes or a write fails; a partly written output is removed.
// inflated, when given, receives the bytes written.
bool dleInflateGzipFile(const std::string& in, const std::string& out, uint64_t maxBytes = UINT64_MAX,
                        uint64_t* inflated = nullptr);
// The same for bytes in memory (the fuzz seam of the inflation).
bool dleInflateGzipBytes(const uint8_t* data, size_t size, std::string& out);
