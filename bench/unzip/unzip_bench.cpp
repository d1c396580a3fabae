// Extracts one generated archive of mixed small and large files with
// UnzipHandler and with Debian's `unzip -q`, in the same run, and prints the
// speed of both in MiB/s (uncompressed bytes per second) and their ratio.
//
//   unzip_bench [--mib N] [--rounds R] [--dir FOLDER]
//
// The archive (N MiB of file data, 200 by default) and the extractions live
// in a scratch folder under FOLDER (/tmp by default), removed at the end.

#include <minizip/zip.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "utils/zip/UnzipHandler.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

// Text-like data (compresses about 3:1) with a share of random bytes.
void fillData(std::vector<unsigned char>& out, size_t size, std::mt19937_64& random) {
    static const char* words[] = {"installer ", "payload ", "segment ", "resource ", "bundle ", "\n", "0x7f3a ",
                                  "Contents/", "Frameworks/", "<key>", "</key>", "lumenfield "};
    out.clear();
    out.reserve(size);
    while (out.size() < size) {
        uint64_t r = random();
        if (r % 10 == 0) {
            for (int i = 0; i < 16 && out.size() < size; ++i) out.push_back(static_cast<unsigned char>(random()));
        } else {
            const char* w = words[r % (sizeof words / sizeof *words)];
            for (const char* c = w; *c && out.size() < size; ++c) out.push_back(static_cast<unsigned char>(*c));
        }
    }
}

// File sizes: 30% of the bytes in small files (0.5-64 KiB), 40% in medium
// ones (256 KiB-4 MiB), 30% in large ones (16-32 MiB), in shuffled order.
std::vector<size_t> fileSizes(uint64_t totalBytes, std::mt19937_64& random) {
    struct Band {
        double share;
        size_t low, span;
    };
    const Band bands[] = {{0.3, 512, 64 * 1024}, {0.4, 256 * 1024, 4 * 1024 * 1024}, {0.3, 16 << 20, 16 << 20}};
    std::vector<size_t> sizes;
    for (const Band& band : bands) {
        uint64_t budget = static_cast<uint64_t>(totalBytes * band.share);
        while (budget > 0) {
            size_t size = static_cast<size_t>(std::min<uint64_t>(band.low + random() % band.span, budget));
            sizes.push_back(size);
            budget -= size;
        }
    }
    std::shuffle(sizes.begin(), sizes.end(), random);
    return sizes;
}

uint64_t makeArchive(const std::string& path, uint64_t totalBytes, size_t* fileCount) {
    zipFile zip = zipOpen64(path.c_str(), 0);
    if (!zip) return 0;
    std::mt19937_64 random(42);
    std::vector<unsigned char> data;
    uint64_t written = 0;
    size_t files = 0;
    for (size_t size : fileSizes(totalBytes, random)) {
        fillData(data, size, random);
        char name[128];
        std::snprintf(name, sizeof name, "payload/d%02zu/s%02zu/file%05zu.bin", files % 23, files % 7, files);
        zip_fileinfo info{};
        info.external_fa = 0100644ul << 16;
        if (zipOpenNewFileInZip4_64(zip, name, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                    Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0,
                                    (3 << 8) | 20, 0, size >= 0xFFFFFFFFu) != ZIP_OK ||
            zipWriteInFileInZip(zip, data.data(), static_cast<unsigned>(data.size())) != ZIP_OK ||
            zipCloseFileInZip(zip) != ZIP_OK) {
            zipClose(zip, nullptr);
            return 0;
        }
        written += size;
        ++files;
    }
    zipClose(zip, nullptr);
    *fileCount = files;
    return written;
}

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

bool runUnzip(const std::string& archive, const std::string& destination) {
    std::vector<std::string> args = {"unzip", "-q", "-o", archive, "-d", destination};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "unzip", nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

uint64_t treeBytes(const std::string& root) {
    uint64_t total = 0;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (e.is_regular_file()) total += e.file_size();
    }
    return total;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    uint64_t mib = 200;
    int rounds = 3;
    std::string base = "/tmp";
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--mib")) mib = std::strtoull(argv[i + 1], nullptr, 10);
        else if (!std::strcmp(argv[i], "--rounds")) rounds = std::max(1, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--dir")) base = argv[i + 1];
    }
    std::string templ = base + "/unzip-bench-XXXXXX";
    if (!mkdtemp(templ.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string work = templ;
    const std::string archive = work + "/bench.zip";

    size_t files = 0;
    auto start = std::chrono::steady_clock::now();
    const uint64_t bytes = makeArchive(archive, mib * 1024 * 1024, &files);
    if (bytes == 0) {
        std::fprintf(stderr, "could not write the archive\n");
        fs::remove_all(work);
        return 1;
    }
    std::printf("archive: %zu files, %.1f MiB of data, %.1f MiB compressed (made in %.1f s)\n", files,
                bytes / 1048576.0, fs::file_size(archive) / 1048576.0, seconds(start));

    std::vector<double> ours, theirs;
    bool ok = true;
    for (int r = 0; r < rounds && ok; ++r) {
        const std::string a = work + "/ours", b = work + "/unzip";
        fs::remove_all(a);
        fs::remove_all(b);
        start = std::chrono::steady_clock::now();
        UnzipHandler handler;
        ok = handler.unzip(archive.c_str(), a.c_str(), false, UnzipHandler::kEntryMode);
        ours.push_back(seconds(start));
        start = std::chrono::steady_clock::now();
        ok = runUnzip(archive, b) && ok;
        theirs.push_back(seconds(start));
        if (ok && (treeBytes(a) != bytes || treeBytes(b) != bytes)) {
            std::fprintf(stderr, "extracted trees differ from the archive\n");
            ok = false;
        }
    }
    fs::remove_all(work);
    if (!ok) {
        std::fprintf(stderr, "extraction failed\n");
        return 1;
    }
    const double mibs = bytes / 1048576.0;
    const double oursRate = mibs / median(ours), theirRate = mibs / median(theirs);
    std::printf("UnzipHandler: %.1f MiB/s (median of %d, %.3f s)\n", oursRate, rounds, median(ours));
    std::printf("unzip -q:     %.1f MiB/s (median of %d, %.3f s)\n", theirRate, rounds, median(theirs));
    std::printf("ratio (UnzipHandler / unzip): %.2f\n", oursRate / theirRate);
    return 0;
}
