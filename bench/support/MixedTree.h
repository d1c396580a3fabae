#pragma once

// The mixed tree both extraction benchmarks use: file sizes and contents made
// from one seeded generator, so every run and every benchmark sees the same data.

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/Subprocess.h"

namespace benchtree {

// Text-like data (compresses about 3:1) with a share of random bytes.
inline void fillData(std::vector<unsigned char>& out, size_t size, std::mt19937_64& random) {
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
inline std::vector<size_t> fileSizes(uint64_t totalBytes, std::mt19937_64& random) {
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

inline double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Bytes of the regular files under root.
inline uint64_t treeBytes(const std::string& root) {
    uint64_t total = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        if (e.is_regular_file()) total += e.file_size();
    }
    return total;
}

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Runs a peer tool to its end; true when it exited with 0.
inline bool runTool(const std::vector<std::string>& argv) {
    int status = 1;
    return platform::Subprocess::run(argv, status) && status == 0;
}

// The options every extraction benchmark takes: --mib N, --rounds R, --dir
// FOLDER; extra(name, value) may take more and answers whether it did.
struct Options {
    uint64_t mib = 200;
    int rounds = 3;
    std::string base = "/tmp";
};

inline Options parseOptions(int argc, char** argv,
                            const std::function<bool(const char*, const char*)>& extra = nullptr) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--mib")) o.mib = std::strtoull(argv[i + 1], nullptr, 10);
        else if (!std::strcmp(argv[i], "--rounds")) o.rounds = std::max(1, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--dir")) o.base = argv[i + 1];
        else if (extra) extra(argv[i], argv[i + 1]);
    }
    return o;
}

// A fresh scratch folder base/<name>-XXXXXX; empty when it cannot be made.
inline std::string makeWorkFolder(const std::string& base, const std::string& name) {
    std::string path = base + "/" + name + "-XXXXXX";
    if (!mkdtemp(path.data())) {
        std::perror("mkdtemp");
        return "";
    }
    return path;
}

// Times both sides `rounds` times, each round after prepare(), ours first;
// check() then compares what both made. False at the first failure.
inline bool timeRounds(int rounds, const std::function<void()>& prepare, const std::function<bool()>& ours,
                       const std::function<bool()>& theirs, const std::function<bool()>& check,
                       std::vector<double>& oursTimes, std::vector<double>& theirTimes) {
    for (int r = 0; r < rounds; ++r) {
        prepare();
        auto start = std::chrono::steady_clock::now();
        const bool a = ours();
        oursTimes.push_back(seconds(start));
        start = std::chrono::steady_clock::now();
        const bool b = theirs();
        theirTimes.push_back(seconds(start));
        if (!a || !b) {
            std::fprintf(stderr, "extraction failed\n");
            return false;
        }
        if (!check()) return false;
    }
    return true;
}

// MiB/s of output of both sides (medians) and their ratio.
inline void report(const char* oursName, const char* theirName, uint64_t bytes, const std::vector<double>& oursTimes,
                   const std::vector<double>& theirTimes, const char* ratioNote = "") {
    const double mibs = bytes / 1048576.0;
    const double oursRate = mibs / median(oursTimes), theirRate = mibs / median(theirTimes);
    std::printf("%-30s %.1f MiB/s (median of %zu, %.3f s)\n", oursName, oursRate, oursTimes.size(), median(oursTimes));
    std::printf("%-30s %.1f MiB/s (median of %zu, %.3f s)\n", theirName, theirRate, theirTimes.size(),
                median(theirTimes));
    std::printf("ratio (first / second): %.2f%s\n", oursRate / theirRate, ratioNote);
}

}  // namespace benchtree
