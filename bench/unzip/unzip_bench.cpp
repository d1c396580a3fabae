// Extracts one generated archive of mixed small and large files with
// UnzipHandler and with Debian's `unzip -q`, in the same run, and prints the
// speed of both in MiB/s (uncompressed bytes per second) and their ratio.
//
//   unzip_bench [--mib N] [--rounds R] [--dir FOLDER] [--road overlapped]
//
// --road overlapped extracts on the package manager's overlapped road
// (FileExtractManager, three readers) instead of one UnzipHandler.
//
// The archive (N MiB of file data, 200 by default) and the extractions live
// in a scratch folder under FOLDER (/tmp by default), removed at the end.

#include <minizip/zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/support/MixedTree.h"
#include "bench/support/OverlappedExtract.h"
#include "utils/zip/UnzipHandler.h"

namespace fs = std::filesystem;

namespace {

uint64_t makeArchive(const std::string& path, uint64_t totalBytes, size_t* fileCount) {
    zipFile zip = zipOpen64(path.c_str(), 0);
    if (!zip) return 0;
    std::mt19937_64 random(42);
    std::vector<unsigned char> data;
    uint64_t written = 0;
    size_t files = 0;
    for (size_t size : benchtree::fileSizes(totalBytes, random)) {
        benchtree::fillData(data, size, random);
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

}  // namespace

int main(int argc, char** argv) {
    bool overlapped = false;
    const benchtree::Options options = benchtree::parseOptions(argc, argv, [&](const char* name, const char* value) {
        if (std::strcmp(name, "--road") != 0) return false;
        overlapped = std::strcmp(value, "overlapped") == 0;
        return true;
    });
    const std::string work = benchtree::makeWorkFolder(options.base, "unzip-bench");
    if (work.empty()) return 1;
    const std::string archive = work + "/bench.zip";

    size_t files = 0;
    auto start = std::chrono::steady_clock::now();
    const uint64_t bytes = makeArchive(archive, options.mib * 1024 * 1024, &files);
    if (bytes == 0) {
        std::fprintf(stderr, "could not write the archive\n");
        fs::remove_all(work);
        return 1;
    }
    std::printf("archive: %zu files, %.1f MiB of data, %.1f MiB compressed (made in %.1f s)\n", files,
                bytes / 1048576.0, fs::file_size(archive) / 1048576.0, benchtree::seconds(start));

    const std::string a = work + "/ours", b = work + "/unzip";
    std::vector<double> ours, theirs;
    const bool ok = benchtree::timeRounds(
        options.rounds,
        [&] {
            fs::remove_all(a);
            fs::remove_all(b);
        },
        [&] {
            if (overlapped) return benchtree::OverlappedExtract(archive, a, -1);
            UnzipHandler handler;
            return handler.unzip(archive.c_str(), a.c_str(), false, UnzipHandler::kEntryMode);
        },
        [&] { return benchtree::runTool({"unzip", "-q", "-o", archive, "-d", b}); },
        [&] {
            if (benchtree::treeBytes(a) == bytes && benchtree::treeBytes(b) == bytes) return true;
            std::fprintf(stderr, "extracted trees differ from the archive\n");
            return false;
        },
        ours, theirs);
    fs::remove_all(work);
    if (!ok) return 1;
    benchtree::report(overlapped ? "overlapped extraction" : "UnzipHandler", "unzip -q", bytes, ours, theirs);
    return 0;
}
