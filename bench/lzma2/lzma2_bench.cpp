// Extracts the mixed tree of unzip_bench stored as LZMA2 entries (a property
// byte, a raw LZMA2 stream, the decoded size as decimal text in the local
// extra field, as the package manager's archives hold them) with
// UnzipHandler, and decodes the same data as one raw LZMA2 stream with
// `xz --format=raw --lzma2 -d -T1`, in the same run. Prints the speed of both
// in MiB/s of output and their ratio (the goal is at least 0.9).
//
//   lzma2_bench [--mib N] [--rounds R] [--dir FOLDER] [--preset P] [--road overlapped]
//
// --road overlapped extracts on the package manager's overlapped road
// (FileExtractManager, three readers) instead of one UnzipHandler.
//
// N MiB of file data (200 by default), encoded at preset P (1 by default:
// the decoder's speed hardly depends on it, the set-up time does). The files
// live in a scratch folder under FOLDER (/tmp by default), removed at the end.

#include <lzma.h>
#include <minizip/zip.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/MixedTree.h"
#include "bench/support/OverlappedExtract.h"
#include "utils/zip/UnzipHandler.h"

namespace fs = std::filesystem;

namespace {

struct Encoded {
    uint8_t property = 0;
    std::string stream;
};

bool lzma2Options(uint32_t preset, lzma_options_lzma& options, uint8_t& property) {
    if (lzma_lzma_preset(&options, preset)) return false;
    lzma_filter filter = {LZMA_FILTER_LZMA2, &options};
    return lzma_properties_encode(&filter, &property) == LZMA_OK;
}

// One raw LZMA2 stream of the bytes, end mark included.
bool encode(const unsigned char* data, size_t size, uint32_t preset, Encoded& out) {
    lzma_options_lzma options;
    if (!lzma2Options(preset, options, out.property)) return false;
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    std::string buffer(lzma_block_buffer_bound(size), '\0');
    size_t used = 0;
    if (lzma_raw_buffer_encode(filters, nullptr, data, size, reinterpret_cast<uint8_t*>(buffer.data()), &used,
                               buffer.size()) != LZMA_OK)
        return false;
    buffer.resize(used);
    out.stream = std::move(buffer);
    return true;
}

// Encodes every file on a few threads: only the set-up, not what is measured.
bool encodeAll(const std::vector<std::vector<unsigned char>>& files, uint32_t preset, std::vector<Encoded>& out) {
    out.assign(files.size(), Encoded());
    std::atomic<size_t> next{0};
    std::atomic<bool> ok{true};
    std::vector<std::thread> workers;
    const unsigned count = std::max(1u, std::min(6u, std::thread::hardware_concurrency()));
    for (unsigned w = 0; w < count; ++w) {
        workers.emplace_back([&] {
            for (size_t i; (i = next++) < files.size();)
                if (!encode(files[i].data(), files[i].size(), preset, out[i])) ok = false;
        });
    }
    for (auto& t : workers) t.join();
    return ok;
}

bool writeArchive(const std::string& path, const std::vector<std::vector<unsigned char>>& files,
                  const std::vector<Encoded>& encoded) {
    zipFile zip = zipOpen64(path.c_str(), 0);
    if (!zip) return false;
    for (size_t i = 0; i < files.size(); ++i) {
        char name[128];
        std::snprintf(name, sizeof name, "payload/d%02zu/s%02zu/file%05zu.bin", i % 23, i % 7, i);
        const std::string declared = std::to_string(files[i].size());
        std::string entry(1, static_cast<char>(encoded[i].property));
        entry += encoded[i].stream;
        zip_fileinfo info{};
        info.external_fa = 0100644ul << 16;
        if (zipOpenNewFileInZip4_64(zip, name, &info, declared.data(), static_cast<uInt>(declared.size()), nullptr, 0,
                                    nullptr, 0, 0, 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, (3 << 8) | 20, 0,
                                    entry.size() >= 0xFFFFFFFFu) != ZIP_OK ||
            zipWriteInFileInZip(zip, entry.data(), static_cast<unsigned>(entry.size())) != ZIP_OK ||
            zipCloseFileInZip(zip) != ZIP_OK) {
            zipClose(zip, nullptr);
            return false;
        }
    }
    return zipClose(zip, nullptr) == ZIP_OK;
}

// The whole tree's bytes in file order as one raw LZMA2 stream, for xz.
bool writeTreeStream(const std::string& path, const std::vector<std::vector<unsigned char>>& files, uint32_t preset,
                     uint32_t& dictionary) {
    std::vector<unsigned char> all;
    for (const auto& f : files) all.insert(all.end(), f.begin(), f.end());
    Encoded encoded;
    if (!encode(all.data(), all.size(), preset, encoded)) return false;
    lzma_options_lzma options;
    uint8_t property = 0;
    lzma2Options(preset, options, property);
    dictionary = options.dict_size;
    std::ofstream out(path, std::ios::binary);
    out.write(encoded.stream.data(), static_cast<std::streamsize>(encoded.stream.size()));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    uint32_t preset = 1;
    bool overlapped = false;
    const benchtree::Options options = benchtree::parseOptions(argc, argv, [&](const char* name, const char* value) {
        if (std::strcmp(name, "--road") == 0) {
            overlapped = std::strcmp(value, "overlapped") == 0;
            return true;
        }
        if (std::strcmp(name, "--preset") != 0) return false;
        preset = static_cast<uint32_t>(std::atoi(value));
        return true;
    });
    const std::string work = benchtree::makeWorkFolder(options.base, "lzma2-bench");
    if (work.empty()) return 1;
    const std::string archive = work + "/bench.zip";
    const std::string stream = work + "/tree.lz2";
    const std::string streamOut = work + "/tree";

    // The same files as unzip_bench: same generator, same seed, same order.
    auto start = std::chrono::steady_clock::now();
    std::mt19937_64 random(42);
    std::vector<std::vector<unsigned char>> files;
    uint64_t bytes = 0;
    for (size_t size : benchtree::fileSizes(options.mib * 1024 * 1024, random)) {
        files.emplace_back();
        benchtree::fillData(files.back(), size, random);
        bytes += size;
    }
    std::vector<Encoded> encoded;
    uint32_t dictionary = 0;
    if (!encodeAll(files, preset, encoded) || !writeArchive(archive, files, encoded) ||
        !writeTreeStream(stream, files, preset, dictionary)) {
        std::fprintf(stderr, "could not write the archive or the stream\n");
        fs::remove_all(work);
        return 1;
    }
    const size_t fileCount = files.size();
    files.clear();
    encoded.clear();
    std::printf("archive: %zu LZMA2 entries, %.1f MiB of data, %.1f MiB archive, %.1f MiB raw stream, preset %u "
                "(made in %.1f s)\n",
                fileCount, bytes / 1048576.0, fs::file_size(archive) / 1048576.0, fs::file_size(stream) / 1048576.0,
                preset, benchtree::seconds(start));

    // xz needs the dictionary named when it is larger than its --lzma2 default (8 MiB).
    const std::string lzma2Option =
        dictionary <= (8u << 20) ? "--lzma2" : "--lzma2=dict=" + std::to_string(dictionary);
    const std::string a = work + "/ours";
    std::vector<double> ours, theirs;
    const bool ok = benchtree::timeRounds(
        options.rounds,
        [&] {
            fs::remove_all(a);
            fs::remove(streamOut);
        },
        [&] {
            if (overlapped) return benchtree::OverlappedExtract(archive, a, 1);
            UnzipHandler handler;
            handler.contentEncoding = 1;
            return handler.unzip(archive.c_str(), a.c_str(), false, UnzipHandler::kEntryMode);
        },
        [&] {
            return benchtree::runTool(
                {"xz", "--format=raw", lzma2Option, "-d", "-T1", "-k", "-f", "--suffix=.lz2", stream});
        },
        [&] {
            if (benchtree::treeBytes(a) == bytes && fs::file_size(streamOut) == bytes) return true;
            std::fprintf(stderr, "decoded data differ in size from the tree\n");
            return false;
        },
        ours, theirs);
    fs::remove_all(work);
    if (!ok) return 1;
    benchtree::report(overlapped ? "overlapped extraction (LZMA2 entries)" : "UnzipHandler (LZMA2 entries)", "xz -d -T1 (one raw stream)", bytes, ours, theirs,
                      " (goal 0.90)");
    return 0;
}
