/*
 * Keeps one private folder per process and gives the fuzz targets file, listing and logging
 * helpers around it. The first ScratchFolder call makes the folder and registers its removal;
 * later calls return the same stored path, which the scratch writes, the leftover check and the
 * SDK setup all build on. Both public write helpers end in writeFile, which aborts on failure, so
 * a target never runs on a half-written input. std::abort runs no exit handlers, so after a failed
 * expectation the folder stays on disk.
 */
#include "fuzz/support/FuzzSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "utils/LibraryLog.h"

namespace lffuzz {

namespace {

// Built before removeScratch is registered, so at exit the string is destroyed after that handler
// has used it.
std::string& scratchPath() {
    static std::string path;
    return path;
}

void writeFile(const std::string& path, const uint8_t* data, size_t size, unsigned mode);

void removeScratch() {
    if (scratchPath().empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(scratchPath(), ec);
}

// Text past 8191 characters is cut, but vsnprintf still has to work out the full length, so the
// later arguments are read too.
void dropLine(int, const char*, const char*, const char*, const char*, const char* format, ...) {
    if (!format) return;
    char text[8192];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
}

}  // namespace

const std::string& ScratchFolder() {
    std::string& path = scratchPath();
    if (path.empty()) {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/lf-fuzz-XXXXXX";
        // mkdtemp replaces the XXXXXX in place, so pattern holds the real folder name afterwards.
        if (!mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        path = pattern;
        std::atexit(removeScratch);
    }
    return path;
}

std::string WriteScratchFile(const std::string& name, const uint8_t* data, size_t size, unsigned mode) {
    const std::string path = ScratchFolder() + "/" + name;
    writeFile(path, data, size, mode);
    return path;
}

void WriteFileAt(const std::string& path, const std::string& text) {
    writeFile(path, reinterpret_cast<const uint8_t*>(text.data()), text.size(), 0600);
}

namespace {

void writeFile(const std::string& path, const uint8_t* data, size_t size, unsigned mode) {
    // Unlinking first lets O_EXCL succeed on a rewrite. It removes a link itself, not its target,
    // and the new file takes the mode given here, less the umask.
    unlink(path.c_str());
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        std::perror(path.c_str());
        std::abort();
    }
    size_t done = 0;
    // write may take fewer bytes than asked, so the loop goes on from done. With size 0 it is
    // skipped and an empty file remains.
    while (done < size) {
        ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) {
            std::perror(path.c_str());
            std::abort();
        }
        done += static_cast<size_t>(n);
    }
    close(fd);
}

}  // namespace

std::string ReadFileAt(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::set<std::string> Listing(const std::string& folder) {
    std::set<std::string> paths;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // Lexically: a link is listed by its own name, never by where it leads.
        std::string rel = it->path().lexically_relative(folder).string();
        if (it->is_directory(ec) && !it->is_symlink(ec)) rel += "/";
        paths.insert(rel);
    }
    return paths;
}

// Folders match as plain prefixes, so they need their trailing slash: "home" would also let
// "homework" pass.
void CheckScratchHoldsOnly(const std::set<std::string>& names, const std::vector<std::string>& folders) {
    for (const std::string& path : Listing(ScratchFolder())) {
        if (names.count(path)) continue;
        bool inFolder = false;
        for (const std::string& folder : folders) inFolder = inFolder || path.rfind(folder, 0) == 0;
        if (!inFolder) {
            std::fprintf(stderr, "unexpected in the scratch folder: %s\n", path.c_str());
            Fail(__FILE__, __LINE__, "only the target's own files in the scratch folder");
        }
    }
}

// With count 2, the bytes a NUL b NUL c give "a" and "b NUL c". When no NUL is left, at becomes
// size + 1 and ends the loop, leaving the remaining fields empty.
std::vector<std::string> SplitFields(const uint8_t* data, size_t size, size_t count) {
    std::vector<std::string> fields(count);
    const char* p = reinterpret_cast<const char*>(data);
    size_t at = 0;
    for (size_t i = 0; i < count && at <= size; ++i) {
        if (i + 1 == count) {
            fields[i].assign(p + at, size - at);
            break;
        }
        size_t end = at;
        while (end < size && p[end] != '\0') ++end;
        fields[i].assign(p + at, end - at);
        at = end + 1;
    }
    return fields;
}

void QuietLog() { AMBRELUtils::SetLogger(&dropLine, nullptr); }

void QuietSdkInScratch() {
    QuietLog();
    const std::string home = ScratchFolder() + "/home";
    std::filesystem::create_directories(home);
    setenv("TRV_CONSOLE_HOME", home.c_str(), 1);
    setenv("TRV_ROOT", (ScratchFolder() + "/root").c_str(), 1);
}

void Fail(const char* file, int line, const char* what) {
    std::fprintf(stderr, "%s:%d: fuzz expectation failed: %s\n", file, line, what);
    std::fflush(stderr);
    std::abort();
}

}  // namespace lffuzz
