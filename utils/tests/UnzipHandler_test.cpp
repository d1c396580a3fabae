/*
 * Extracts generated archives with UnzipHandler into scratch folders and checks the files, links,
 * modes, attributes, log lines and callback calls that result. The archives and the expected
 * contents come from one fixture folder, built on first use and shared by the whole run, while a
 * test writes its output into scratch folders of its own. Callbacks are plain functions, so what
 * they observe goes through a context pointer to a Recorder or a similar struct. Order matters in
 * several tests: callbacks, encoding and the free-space query are set before extraction, and
 * deferred links are made after the files. Paths that may be links are examined without following
 * them.
 */
#include "utils/zip/UnzipHandler.h"

#include <lzma.h>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "testing/support/ScratchDir.h"
#include "testing/support/Unprivileged.h"
#include "utils/FileSystemUtils.h"
#include "utils/zip/LZMAHelper.h"
#include "utils/tests/LogCapture.h"

namespace fs = std::filesystem;

namespace {

// Archives are generated once per test run by the Python script beside the tests.
const std::string& Fixtures() {
    // A function-local static is built once, on the first call, and destroyed at program exit, so
    // the folder outlives every test that reads from it.
    static lftest::ScratchDir dir;
    static bool made = [] {
        // LF_SOURCE_DIR is joined to its neighbours as an adjacent string literal. The single
        // quotes keep a path containing spaces as one shell word.
        std::string cmd = "python3 '" LF_SOURCE_DIR "/utils/tests/data/make_zip_fixtures.py' '" + dir.path() + "'";
        return std::system(cmd.c_str()) == 0;
    }();
    // The flag is kept but this check runs on every call, so each test that asks for a fixture is
    // marked failed, not just the first. ADD_FAILURE does not return, which lets it be used in a
    // function with a result.
    if (!made) ADD_FAILURE() << "fixture generation failed";
    return dir.path();
}

std::string Zip(const std::string& name) { return Fixtures() + "/" + name; }
// Contents as they were before packing, the reference for extracted data.
std::string Source(const std::string& name) { return lftest::ReadFile(Fixtures() + "/src/" + name); }

// Uses lstat, so a link reports its own type and bits instead of its target's. An existing path
// has type bits set, so a full result of 0 means lstat failed; after masking with 07777 that can
// no longer be told from a file with mode 0.
mode_t Mode(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

bool IsLink(const std::string& path) { return S_ISLNK(Mode(path)); }

std::string LinkTarget(const std::string& path) {
    char buf[4096];
    // readlink adds no terminating null, so the string has to be built from the returned length. A
    // path that is missing or is no link gives an empty string.
    ssize_t n = readlink(path.c_str(), buf, sizeof buf);
    return n < 0 ? std::string() : std::string(buf, static_cast<size_t>(n));
}

// Every path under root with its type, permission bits and content or link target.
std::map<std::string, std::string> Snapshot(const std::string& root) {
    std::map<std::string, std::string> tree;
    // The iterator's default options do not descend through links to folders, so such a link is
    // recorded as a link and a loop cannot trap the walk. Visiting order is unspecified; the map
    // sorts by path, which makes two snapshots comparable.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        std::string path = it->path().string();
        // Cutting off the root leaves keys such as "/tree/latest", the same for two extractions in
        // different scratch folders.
        std::string rel = path.substr(root.size());
        mode_t mode = Mode(path);
        std::ostringstream line;
        // The octal setting stays on the stream, so the size and hash below are printed in octal
        // too. That does not disturb a comparison, since both sides are formatted the same way.
        line << std::oct << mode << " ";
        if (S_ISLNK(mode)) {
            line << "-> " << LinkTarget(path);
        } else if (S_ISREG(mode)) {
            line << lftest::ReadFile(path).size() << ":" << std::hash<std::string>()(lftest::ReadFile(path));
        }
        tree[rel] = line.str();
    }
    return tree;
}

struct Call {
    // As the tests use it, 1 comes before a file's data, where the answer can skip or stop, and 3
    // reports a finished file, folder or link. Kind 2 is not stored.
    int kind;
    std::string name, path;
    bool isFolder;
};

// Passed as the callback context, so it must outlive the extraction that reports to it.
struct Recorder {
    std::vector<Call> calls;
    // Entry name whose kind-1 call gets the answer below; other calls are told to continue.
    std::string answerFor;
    ZLibCallbackAction answer = kZLibContinue;
    // Sum of the counts from calls of every kind, including the kind 2 calls that are not stored.
    uint64_t counted = 0;
};

ZLibCallbackAction Record(ZLibCBData* data) {
    auto* recorder = static_cast<Recorder*>(data->context);
    recorder->counted += data->count;
    if (data->kind != 2) {
        // Names and paths are copied into strings, with null turned into an empty one because a
        // std::string must not be built from a null pointer.
        recorder->calls.push_back({data->kind, data->name ? data->name : "", data->path ? data->path : "", data->isFolder});
    }
    if (data->kind == 1 && data->name && recorder->answerFor == data->name) return recorder->answer;
    return kZLibContinue;
}

// Looks up one archive in offsets.txt, where a line holds the archive name, its central directory
// offset and then its local header offsets. If the archive is not listed, the test is marked
// failed, the result is empty and the caller's central value is left as it was.
std::vector<std::string> ReadOffsets(const std::string& archive, uint64_t* central) {
    std::ifstream in(Zip("offsets.txt"));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string name;
        words >> name;
        if (name != archive) continue;
        words >> *central;
        // Kept as decimal text, to be compared with std::to_string of the values the handler
        // reports.
        std::vector<std::string> offsets;
        std::string offset;
        while (words >> offset) offsets.push_back(offset);
        return offsets;
    }
    ADD_FAILURE() << "no offsets for " << archive;
    return {};
}

TEST(UnzipHandler, LinksAfterFilesModesAndFolders) {
    lftest::ScratchDir out;
    Recorder recorder;
    UnzipHandler handler(Zip("links.zip").c_str());
    handler.setCallback(Record, &recorder);
    ASSERT_TRUE(handler.unzipTo(out.path().c_str(), false, UnzipHandler::kEntryMode));

    // The checks from here on need the extracted tree, which is why the extraction above is an
    // ASSERT that ends the test on failure.
    std::string app = out / "app";
    ASSERT_TRUE(IsLink(app + "/link"));
    EXPECT_EQ(LinkTarget(app + "/link"), "real.txt");
    EXPECT_EQ(lftest::ReadFile(app + "/link"), "hello");  // resolves
    EXPECT_EQ(lftest::ReadFile(app + "/sub/uplink"), "hello");
    // The link's own bits never reach the file it points to.
    EXPECT_EQ(Mode(app + "/real.txt") & 07777, 0644u);
    EXPECT_EQ(lftest::ReadFile(app + "/sub/data.bin"), Source("data.bin"));
    EXPECT_EQ(Mode(app + "/sub/data.bin") & 07777, 0600u);
    EXPECT_EQ(Mode(app + "/exec.sh") & 07777, 0755u);
    EXPECT_EQ(Mode(app + "/zero") & 07777, 0u);                           // file with mode 0
    EXPECT_TRUE(S_ISDIR(Mode(app + "/zdir")));
    // umask can only be read by setting it, so it is set to 0 and put straight back. With a mask
    // of 022 the folder below is expected to have 0775 & ~022 = 0755.
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(Mode(app + "/zdir") & 07777, 0775u & ~mask);                // folder with mode 0 keeps defaults

    // Links are made last, in link-path order, each with a kind-3 call.
    ASSERT_GE(recorder.calls.size(), 2u);
    const Call& last = recorder.calls.back();
    // size() is unsigned, so without the assertion above a list of fewer than two calls would make
    // this index wrap round to a huge value.
    const Call& beforeLast = recorder.calls[recorder.calls.size() - 2];
    EXPECT_EQ(beforeLast.kind, 3);
    EXPECT_EQ(beforeLast.path, app + "/link");
    // "app/link" sorts before "app/sub/uplink" because 'l' comes before 's'.
    EXPECT_EQ(last.path, app + "/sub/uplink");
    EXPECT_FALSE(last.isFolder);
    int folderCalls = 0, fileBegins = 0;
    for (const auto& call : recorder.calls) {
        if (call.kind == 3 && call.isFolder) ++folderCalls;
        if (call.kind == 1) ++fileBegins;
    }
    // The folders are app/sub and app/zdir.
    EXPECT_EQ(folderCalls, 2);
    // The files are real.txt, sub/data.bin, exec.sh and zero. The two links add nothing here, as a
    // link gets no kind-1 call.
    EXPECT_EQ(fileBegins, 4);
}

TEST(UnzipHandler, FlattenPutsEveryFileInTheDestination) {
    lftest::ScratchDir out;
    UnzipHandler handler;
    ASSERT_TRUE(handler.unzip(Zip("flat.zip").c_str(), out.path().c_str(), true, UnzipHandler::kEntryMode));
    EXPECT_EQ(lftest::ReadFile(out / "one.txt"), "one");
    EXPECT_EQ(lftest::ReadFile(out / "two.txt"), "two");
    EXPECT_EQ(lftest::ReadFile(out / "three.txt"), "three");
    // Reading through the link yields its target's text, so the link still resolves once both sit
    // side by side in the destination.
    EXPECT_EQ(lftest::ReadFile(out / "ln"), "two");
    EXPECT_FALSE(fs::exists(out / "a"));
    EXPECT_FALSE(fs::exists(out / "c"));
    EXPECT_EQ(Mode(out.path()) & 07777, 0700u);  // folder entries leave the destination alone
}

TEST(UnzipHandler, DestinationThatIsAFileFails) {
    lftest::LogCapture log;
    lftest::ScratchDir out;
    lftest::WriteFile(out / "file", "x");
    UnzipHandler handler(Zip("links.zip").c_str());
    EXPECT_FALSE(handler.unzipTo((out / "file").c_str(), false, UnzipHandler::kEntryMode));
    EXPECT_TRUE(log.count("Folder creation failed: " + (out / "file")) > 0u);
    EXPECT_FALSE(handler.unzipTo(nullptr, false, UnzipHandler::kEntryMode));

    // No archive has been opened, so each call has to fail by its return value; the central offset
    // has no failure value of its own and comes back as 0.
    UnzipHandler closed;
    EXPECT_FALSE(closed.unzipTo(out.path().c_str(), false, UnzipHandler::kEntryMode));
    EXPECT_TRUE(log.count("Zip File handle is not available") > 0u);
    EXPECT_FALSE(closed.unzip(false));
    EXPECT_EQ(closed.getcentralOffset(), 0u);
}

TEST(UnzipHandler, CallbackSkipsOrStopsAFile) {
    {
        lftest::ScratchDir out;
        Recorder recorder;
        recorder.answerFor = "app/real.txt";
        // A skip is not an error: unzipTo still returns true and goes on to later entries such as
        // exec.sh, whereas the stop in the second block makes it return false.
        recorder.answer = kZLibSkip;
        UnzipHandler handler(Zip("links.zip").c_str());
        handler.setCallback(Record, &recorder);
        EXPECT_TRUE(handler.unzipTo(out.path().c_str(), false, UnzipHandler::kEntryMode));
        EXPECT_FALSE(fs::exists(out / "app/real.txt"));
        EXPECT_TRUE(fs::exists(out / "app/exec.sh"));  // extraction went on
    }
    {
        lftest::ScratchDir out;
        Recorder recorder;
        recorder.answerFor = "app/real.txt";
        recorder.answer = kZLibStop;
        UnzipHandler handler(Zip("links.zip").c_str());
        handler.setCallback(Record, &recorder);
        EXPECT_FALSE(handler.unzipTo(out.path().c_str(), false, UnzipHandler::kEntryMode));
        EXPECT_FALSE(fs::exists(out / "app/real.txt"));
        // exec.sh comes after real.txt in the archive, so it is absent once extraction has stopped
        // there.
        EXPECT_FALSE(fs::exists(out / "app/exec.sh"));
        EXPECT_FALSE(fs::exists(out / "app/link"));  // links are only made at the end
    }
}

TEST(UnzipHandler, StopAnswerOnALinkEndsLinkCreationOnly) {
    lftest::ScratchDir out;
    struct Stopper {
        std::vector<std::string> linkCalls;
    } stopper;
    // A lambda without captures converts to the plain function pointer that setCallback takes, so
    // its state has to arrive through the context pointer.
    auto answer = [](ZLibCBData* data) -> ZLibCallbackAction {
        auto* s = static_cast<Stopper*>(data->context);
        std::string name = data->name ? data->name : "";
        if (data->kind == 3 && (name == "app/link" || name == "app/sub/uplink")) {
            s->linkCalls.push_back(name);
            return kZLibStop;
        }
        // The call after a file's data is a report: its answer changes nothing.
        return data->kind == 3 && name == "app/real.txt" ? kZLibStop : kZLibContinue;
    };
    UnzipHandler handler(Zip("links.zip").c_str());
    handler.setCallback(answer, &stopper);
    // Stopping at a link leaves the result true, unlike a stop at a file's kind-1 call.
    EXPECT_TRUE(handler.unzipTo(out.path().c_str(), false, UnzipHandler::kEntryMode));
    // The first link in path order is made and reported; the rest are not made.
    EXPECT_EQ(stopper.linkCalls, std::vector<std::string>{"app/link"});
    EXPECT_TRUE(IsLink(out / "app/link"));
    // symlink_status looks at the link itself. A plain exists(path) follows links and would also
    // report false for a link that was made but points nowhere.
    EXPECT_FALSE(fs::exists(fs::symlink_status(out / "app/sub/uplink")));
    EXPECT_EQ(lftest::ReadFile(out / "app/real.txt"), "hello");
    EXPECT_EQ(lftest::ReadFile(out / "app/exec.sh"), "#!/bin/sh\n");
}

TEST(UnzipHandler, FailedEntryStaysOnDiskAndIsStillReported) {
    lftest::LogCapture log;
    lftest::ScratchDir out;
    Recorder recorder;
    recorder.answerFor = "none";
    UnzipHandler handler(Zip("crc.zip").c_str());
    handler.setCallback(Record, &recorder);
    EXPECT_FALSE(handler.unzipTo(out.path().c_str(), false, UnzipHandler::kEntryMode));
    // The entry fails its checksum, yet the file already written is not removed. A caller that
    // sees false may therefore find bad data on disk.
    EXPECT_TRUE(fs::exists(out / "c.txt"));
    // Calling back() on an empty vector is undefined, so the test has to end here if nothing was
    // recorded.
    ASSERT_FALSE(recorder.calls.empty());
    EXPECT_EQ(recorder.calls.back().kind, 3);
    EXPECT_EQ(recorder.calls.back().name, "c.txt");
}

TEST(UnzipHandler, ExplicitModeReplacesTheEntryModes) {
    lftest::ScratchDir out;
    UnzipHandler handler(Zip("links.zip").c_str());
    // 0604 differs from the modes checked in the entry-mode test (0644, 0600, 0755 and 0), so
    // finding it on a file shows that the argument was applied and not the stored mode.
    ASSERT_TRUE(handler.unzipTo(out.path().c_str(), false, 0604));
    EXPECT_EQ(Mode(out / "app/exec.sh") & 07777, 0604u);
    EXPECT_EQ(Mode(out / "app/zero") & 07777, 0604u);
    EXPECT_TRUE(IsLink(out / "app/link"));
    EXPECT_EQ(Mode(out / "app/real.txt") & 07777, 0604u);
}

TEST(UnzipHandler, Lzma2Entries) {
    struct Case {
        const char* archive;
        bool ok;
        // Null only where ok is true, and read only where ok is false.
        const char* logText;
    };
    const Case cases[] = {
        {"lzma_ok.zip", true, nullptr},
        {"lzma_zero.zip", false, "Failed to allocate buffer for file payload.bin of size 0"},
        {"lzma_negative.zip", false, "Failed to allocate buffer for file payload.bin"},
        {"lzma_noextra.zip", false, "Failed to get extra local size for file payload.bin"},
        {"lzma_truncated.zip", false, "some error for file payload.bin"},
        {"lzma_small.zip", false, "some error for file payload.bin"},  // stream longer than declared
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        lftest::LogCapture log;
        lftest::ScratchDir out;
        Recorder recorder;
        UnzipHandler handler(Zip(c.archive).c_str());
        // Makes the handler decode the entry as LZMA2. It must be set before unzipTo; without it
        // the stored bytes are written out unchanged, as the end of this test shows.
        handler.contentEncoding = 1;
        handler.setCallback(Record, &recorder);
        EXPECT_EQ(handler.unzipTo(out.path().c_str(), false, UnzipHandler::kEntryMode), c.ok);
        if (c.ok) {
            EXPECT_EQ(lftest::ReadFile(out / "payload.bin"), Source("payload.bin"));
            // Progress counts decoded bytes, not the smaller number stored in the archive.
            EXPECT_EQ(recorder.counted, Source("payload.bin").size());
        } else {
            EXPECT_TRUE(log.count(c.logText) > 0u);
            // The output file is created before decoding starts and stays behind empty. file_size
            // throws for a missing path, so this also requires the file to exist.
            EXPECT_EQ(fs::file_size(out / "payload.bin"), 0u);
        }
    }
    // The same entry read as stored data is the property byte and the stream.
    lftest::ScratchDir raw;
    UnzipHandler plain(Zip("lzma_ok.zip").c_str());
    ASSERT_TRUE(plain.unzipTo(raw.path().c_str(), false, UnzipHandler::kEntryMode));
    EXPECT_EQ(lftest::ReadFile(raw / "payload.bin")[0], '\x10');
}

// The query is a plain function without a context argument, so the pretended free space has to
// reach it through a global.
std::atomic<uint64_t> gFreeBytes{0};

bool FakeFreeSpace(const std::string&, uint64_t& bytes) {
    bytes = gFreeBytes;
    return true;
}

TEST(UnzipHandler, WhatTheVolumeCannotHoldIsRefusedBeforeAnyEntryIsWritten) {
    FileSystemVolume::SetFreeSpaceQuery(&FakeFreeSpace);
    // The destructor runs on every way out of the test, including the early return of a failed
    // ASSERT, so the fake query is not left in place for later tests.
    struct Restore {
        ~Restore() { FileSystemVolume::SetFreeSpaceQuery(nullptr); }
    } restore;
    const uint64_t lzmaArchive = fs::file_size(Zip("lzma_ok.zip"));
    // Precondition for the case that offers exactly the archive's size as free space: the stored
    // bytes would fit there while the decoded ones do not.
    ASSERT_LT(lzmaArchive, Source("payload.bin").size());
    // The sizes sit on both sides of the limit: 16 << 20 is 16777216, below the 33554437 bytes of
    // bomb.zip, and 64 << 20 is 67108864, below the 262144000 of shared.zip. The last case offers
    // exactly the 300000 bytes needed and must extract, so only a size above the free space is
    // refused.
    struct Case {
        const char* archive;
        int32_t encoding;
        uint64_t free;
        const char* line;  // null: it extracts
    } cases[] = {
        {"bomb.zip", 0, 16u << 20, "The archive's entries hold 33554437 bytes, more than the 16777216 bytes free at "},
        // Entries that share one local entry count each time.
        {"shared.zip", 0, 64u << 20, "The archive's entries hold 262144000 bytes, more than the 67108864 bytes free at "},
        {"tree.zip", 0, 64u << 20, nullptr},
        // An LZMA2 entry's decoded size, whatever its stored size.
        {"lzma_ok.zip", 1, lzmaArchive, "The entry payload.bin decodes to 300000 bytes, more than the "},
        {"lzma_ok.zip", 1, 300000, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive + std::string(" ") + std::to_string(c.free));
        // Has to be set before unzip, which asks for the free space while it runs.
        gFreeBytes = c.free;
        lftest::LogCapture log;
        lftest::ScratchDir out;
        // The folder does not exist yet, so its absence after a refusal shows that not even the
        // destination was created.
        const std::string destination = out / "dest";
        UnzipHandler handler;
        handler.contentEncoding = c.encoding;
        EXPECT_EQ(handler.unzip(Zip(c.archive).c_str(), destination.c_str(), false, UnzipHandler::kEntryMode),
                  c.line == nullptr);
        if (c.line) {
            EXPECT_GT(log.count(c.line), 0u);
            // Nothing beyond an empty file for the refused LZMA2 entry.
            if (c.encoding == 0) EXPECT_FALSE(fs::exists(destination));
            else EXPECT_EQ(fs::file_size(destination + "/payload.bin"), 0u);
        } else {
            EXPECT_FALSE(fs::is_empty(destination));
        }
    }
}

// Raw LZMA2 stream of the data with a 1 MiB dictionary (property byte 16).
std::vector<uint8_t> EncodeLzma2(const std::string& data) {
    lzma_options_lzma options;
    // The preset fills in every option, so the dictionary size must be set after it or it would be
    // overwritten.
    lzma_lzma_preset(&options, 6);
    options.dict_size = 1u << 20;
    // liblzma reads the filter list up to an entry with the id LZMA_VLI_UNKNOWN, so the second
    // element is a required terminator.
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    // The extra 1024 bytes leave room for chunk headers if the data does not shrink. Output that
    // still does not fit makes the encoder return an error, and the caller gets an empty vector.
    std::vector<uint8_t> out(data.size() + 1024);
    size_t outPos = 0;
    if (lzma_raw_buffer_encode(filters, nullptr, reinterpret_cast<const uint8_t*>(data.data()), data.size(),
                               out.data(), &outPos, out.size()) != LZMA_OK) {
        return {};
    }
    out.resize(outPos);
    return out;
}

TEST(UnzipHandler, Lzma2DecoderTakesPiecesAndRefusesWhatFollowsTheEnd) {
    std::string data;
    for (int i = 0; i < 20000; ++i) data += "line " + std::to_string(i * 37 % 1000) + "\n";
    std::vector<uint8_t> stream = EncodeLzma2(data);
    ASSERT_FALSE(stream.empty());
    // An LZMA2 property p stands for a dictionary of (2 | (p & 1)) << (p / 2 + 11) bytes. For 16
    // that is 2 << 19 = 1048576, the size the encoder was given.
    const uint8_t property = 16;
    std::vector<uint8_t> output(data.size() + 65536);

    AMBRELUtils::LZMAHelper decoder;
    ASSERT_TRUE(decoder.initDecoder(&property, output.data(), output.size()));
    size_t total = 0;
    // Pieces of 1000 bytes ignore the stream's chunk borders, so the decoder must keep its state
    // from call to call. The last piece is shorter when the length is no multiple of 1000.
    for (size_t at = 0; at < stream.size(); at += 1000) {
        size_t n = std::min<size_t>(1000, stream.size() - at);
        ASSERT_EQ(decoder.decodeLZMA2(stream.data() + at, n, output.size(), &total), 0);
    }
    EXPECT_TRUE(decoder.finished());
    // total runs on across the calls, so after the last piece it is the length of the whole
    // decoded text.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(output.data()), total), data);
    const uint8_t extra[] = {1, 2, 3};
    // Input after the end marker is an error even though the data before it decoded correctly.
    EXPECT_EQ(decoder.decodeLZMA2(extra, sizeof extra, output.size(), &total), 1);
    EXPECT_TRUE(decoder.exitDecoder());

    // Output that would pass the limit, and a property byte naming no dictionary.
    ASSERT_TRUE(decoder.initDecoder(&property, output.data(), output.size()));
    // The buffer itself is large enough; it is the limit of 100 passed here that makes decoding
    // fail.
    EXPECT_NE(decoder.decodeLZMA2(stream.data(), stream.size(), 100, &total), 0);
    // Valid dictionary properties run from 0 to 40, so 41 is the first invalid value.
    const uint8_t badProperty = 41;
    EXPECT_FALSE(decoder.initDecoder(&badProperty, output.data(), output.size()));
}

TEST(UnzipHandler, NamesAndLinksThatLeaveTheDestinationAreRefused) {
    lftest::ScratchDir root;
    // One level below the scratch folder, so a name that climbs out of it lands in root, where the
    // test can look for it.
    std::string dest = root / "dest";
    struct Case {
        const char* archive;
        // Relative to root unless it starts with '/'. The entries beginning with "dest/" name
        // links that lie inside the destination but must not be made.
        const char* outside;  // what must not appear
    };
    const Case cases[] = {
        {"slip.zip", "evil"},
        {"abs.zip", "/abs_written_by_test"},
        {"linkslip.zip", "dest/esc"},
        {"abslink.zip", "dest/abs"},
        {"nul.zip", "dest/nul"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        lftest::LogCapture log;
        UnzipHandler handler(Zip(c.archive).c_str());
        EXPECT_FALSE(handler.unzipTo(dest.c_str(), false, UnzipHandler::kEntryMode));
        std::string outside = c.outside[0] == '/' ? std::string(c.outside) : root / c.outside;
        EXPECT_FALSE(fs::exists(fs::symlink_status(outside))) << outside;
        EXPECT_TRUE(log.count("Refused") > 0u);
    }
    EXPECT_EQ(lftest::ReadFile(dest + "/ok.txt"), "fine");  // entries before the bad one stay
}

// Entries below dest (links not followed) whose real path lies outside it.
std::vector<std::string> EntriesResolvingOutside(const std::string& dest) {
    char root[PATH_MAX];
    // Resolves links in the path to dest itself, so both sides of the comparison are real paths.
    // The marker returned on failure makes the result non-empty, and a missing destination cannot
    // pass for one without escapes.
    if (!realpath(dest.c_str(), root)) return {"<no destination>"};
    // The trailing slash keeps a sibling out: with "/t/dest/" as the prefix, "/t/dest2/f" does not
    // count as inside.
    const std::string inside = std::string(root) + "/";
    std::vector<std::string> outside;
    for (auto it = fs::recursive_directory_iterator(dest); it != fs::recursive_directory_iterator(); ++it) {
        char real[PATH_MAX];
        if (!realpath(it->path().c_str(), real)) continue;  // resolves nowhere
        std::string r(real);
        // The destination itself is allowed, since a link may lead back to it; it lacks the
        // trailing slash and needs its own test.
        if (r != root && r.compare(0, inside.size(), inside) != 0)
            outside.push_back(it->path().string() + " -> " + r);
    }
    return outside;
}

TEST(UnzipHandler, LinkChainsThatLeaveAreRefusedWhateverTheirOrder) {
    // Twelve folders deep, with links l1 to l12 at the bottom. The first eleven are kept and l12
    // is refused.
    const std::string deep = "c1/c2/c3/c4/c5/c6/c7/c8/c9/c10/c11/c12/";
    std::vector<std::string> chainKept;
    for (int k = 1; k <= 11; ++k) chainKept.push_back(deep + "l" + std::to_string(k));
    const std::string fw = "Lumen.framework/";
    struct Case {
        const char* archive;
        // Names relative to the destination: links that must be on disk afterwards, and links that
        // must be missing and logged as refused.
        std::vector<std::string> made, refused;
    };
    const Case cases[] = {
        {"chain_pair.zip", {"d/e"}, {"d/f"}},
        {"chain_pair_reversed.zip", {"d/e"}, {"d/f"}},
        {"chain_az.zip", {"d/z"}, {"d/a"}},
        {"chain12.zip", chainKept, {deep + "l12"}},
        {"chain_loop.zip", {"d/ok"}, {"d/x", "d/y", "d/s", "d/t"}},
        {"chain_absolute.zip", {}, {"d/g", "d/h"}},
        {"chain_nul.zip", {}, {"d/n", "d/m"}},
        {"framework.zip",
         {fw + "Lumen", fw + "Resources", fw + "Versions/Current", fw + "Versions/A/Headers",
          fw + "Versions/B", fw + "Versions/Later"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        lftest::LogCapture log;
        lftest::ScratchDir root;
        const std::string dest = root / "dest";
        UnzipHandler handler(Zip(c.archive).c_str());
        // A refused link counts as a failure; the files and the other links are there.
        EXPECT_EQ(handler.unzipTo(dest.c_str(), false, UnzipHandler::kEntryMode), c.refused.empty());
        for (const auto& name : c.made) EXPECT_TRUE(IsLink(dest + "/" + name)) << name;
        for (const auto& name : c.refused) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(dest + "/" + name))) << name;
            EXPECT_EQ(log.count("Refused link '" + name + "'"), 1u) << name;
        }
        // Together with the count of one per name above, this shows that no link outside the list
        // was refused.
        EXPECT_EQ(log.count("Refused link"), c.refused.size());
        EXPECT_EQ(EntriesResolvingOutside(dest), std::vector<std::string>{});
    }

    // What the kept links lead to.
    lftest::ScratchDir root;
    const std::string dest = root / "dest";
    UnzipHandler chain(Zip("chain12.zip").c_str());
    // The result is not checked because l12 is refused and the call returns false.
    chain.unzipTo(dest.c_str(), false, UnzipHandler::kEntryMode);
    // equivalent follows links and compares the file identity, so l11 has to reach the folder c1
    // itself whatever its target text looks like.
    EXPECT_TRUE(fs::equivalent(dest + "/" + deep + "l11", dest + "/c1"));
    UnzipHandler framework(Zip("framework.zip").c_str());
    ASSERT_TRUE(framework.unzipTo(dest.c_str(), false, UnzipHandler::kEntryMode));
    EXPECT_EQ(lftest::ReadFile(dest + "/" + fw + "Lumen"), "library");
    EXPECT_EQ(lftest::ReadFile(dest + "/" + fw + "Resources/Info.plist"), "<plist/>");
    EXPECT_EQ(lftest::ReadFile(dest + "/" + fw + "Versions/A/Headers"), "library");
    EXPECT_EQ(lftest::ReadFile(dest + "/" + fw + "Versions/B/Lumen"), "library");
}

TEST(UnzipHandler, HandlersThatSplitAnArchiveJudgeItsLinksAlike) {
    // Each handler holds one link of the pair; whichever makes its links
    // first, the one that leads outside through the other is refused.
    // Handlers are judged in either order, with the archive's entries in either order.
    for (bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "reversed" : "in order");
        lftest::LogCapture log;
        lftest::ScratchDir root;
        const std::string dest = root / "dest";
        const std::string archive = Zip(reversed ? "chain_pair_reversed.zip" : "chain_pair.zip");
        UnzipHandler holderOfE, holderOfF;
        ASSERT_TRUE(holderOfE.openZip2(archive.c_str()));
        ASSERT_TRUE(holderOfF.openZip2(archive.c_str()));
        ASSERT_TRUE(holderOfE.gotoFirstFile());
        do {
            UZ_FileInfo info;
            ASSERT_TRUE(holderOfE.getFileInfo(info));
            uint64_t position = 0, index = 0;
            ASSERT_TRUE(holderOfE.getFileOffset(position, index));
            // Every entry other than d/e, files and folders included, goes to holderOfF.
            UnzipHandler& owner = std::string(info.name) == "d/e" ? holderOfE : holderOfF;
            // holderOfE also drives the loop. When it is the owner, this places it on the entry it
            // is already at, so gotoNextFile still moves to the following one.
            ASSERT_TRUE(owner.gotoFile(position, index));
            // No link is made at this point. Each handler holds back the links among its own
            // entries until its handleSymlinks is called.
            ASSERT_TRUE(owner.unzipFile(dest.c_str(), false, UnzipHandler::kEntryMode, true));
        } while (holderOfE.gotoNextFile());
        // First without d/e on disk, then with it there.
        if (reversed) {
            EXPECT_TRUE(holderOfE.handleSymlinks());
            EXPECT_FALSE(holderOfF.handleSymlinks());
        } else {
            EXPECT_FALSE(holderOfF.handleSymlinks());
            EXPECT_TRUE(holderOfE.handleSymlinks());
        }
        EXPECT_TRUE(IsLink(dest + "/d/e"));
        EXPECT_FALSE(fs::exists(fs::symlink_status(dest + "/d/f")));
        EXPECT_EQ(log.count("Refused link 'd/f'"), 1u);
        EXPECT_EQ(EntriesResolvingOutside(dest), std::vector<std::string>{});
    }
}

TEST(UnzipHandler, DataThatFailsItsCrcFailsTheEntry) {
    lftest::LogCapture log;
    lftest::ScratchDir out;
    UnzipHandler handler(Zip("crc.zip").c_str());
    EXPECT_FALSE(handler.unzipTo(out.path().c_str(), false, UnzipHandler::kEntryMode));
    EXPECT_EQ(log.count("CRC mismatch in c.txt"), 1u);
}

TEST(UnzipHandler, NothingIsWrittenThroughALink) {
    lftest::ScratchDir root;
    std::string dest = root / "dest";
    lftest::WriteFile(root / "victim", "keep");
    fs::create_directories(dest + "/app");
    // Put where the archive has a regular file. Opening that path for writing in the ordinary way
    // would overwrite victim; the checks below require the link to be replaced by a new file.
    fs::create_symlink(root / "victim", dest + "/app/real.txt");
    UnzipHandler handler(Zip("links.zip").c_str());
    ASSERT_TRUE(handler.unzipTo(dest.c_str(), false, UnzipHandler::kEntryMode));
    EXPECT_EQ(lftest::ReadFile(root / "victim"), "keep");
    EXPECT_FALSE(IsLink(dest + "/app/real.txt"));
    EXPECT_EQ(lftest::ReadFile(dest + "/app/real.txt"), "hello");

    // A folder reached through a link placed in the destination.
    fs::create_directories(root / "elsewhere/sub");
    fs::create_symlink(root / "elsewhere", dest + "/x");
    UnzipHandler deep(Zip("deep.zip").c_str());
    EXPECT_FALSE(deep.unzipTo(dest.c_str(), false, UnzipHandler::kEntryMode));
    EXPECT_FALSE(fs::exists(root / "elsewhere/sub/f"));
}

TEST(UnzipHandler, TwoThreadsByStoredPositionMatchOneThread) {
    for (const char* archive : {"tree.zip", "tree64.zip"}) {
        SCOPED_TRACE(archive);
        lftest::ScratchDir single, parallel;
        UnzipHandler whole(Zip(archive).c_str());
        ASSERT_TRUE(whole.unzipTo(single.path().c_str(), false, UnzipHandler::kEntryMode));

        // Position and index of each entry in walking order. Both are needed to send another
        // handler straight to the entry with gotoFile.
        std::vector<std::pair<uint64_t, uint64_t>> positions;
        ASSERT_TRUE(whole.gotoFirstFile());
        do {
            uint64_t pos = 0, index = 0;
            ASSERT_TRUE(whole.getFileOffset(pos, index));
            positions.emplace_back(pos, index);
        } while (whole.gotoNextFile());

        // Each thread writes only its own element and the main thread reads them after the joins,
        // so no lock is needed.
        bool ok[2] = {true, true};
        // Declared outside the threads because each handler must survive its thread: it still
        // holds the links it came across.
        UnzipHandler handlers[2];
        std::vector<std::thread> threads;
        for (int t = 0; t < 2; ++t) {
            // t is captured by value because the loop goes on changing it while the thread runs;
            // everything else is shared by reference.
            threads.emplace_back([&, t] {
                UnzipHandler& handler = handlers[t];
                if (!handler.openZip2(Zip(archive).c_str())) {
                    ok[t] = false;
                    return;
                }
                // Thread 0 takes entries 0, 2, 4 and so on, thread 1 takes 1, 3, 5, so no entry is
                // extracted twice. After a failure the && chain below skips that thread's
                // remaining entries.
                for (size_t i = t; i < positions.size(); i += 2) {
                    ok[t] = ok[t] && handler.gotoFile(positions[i].first, positions[i].second) &&
                            handler.unzipFile(parallel.path().c_str(), false, UnzipHandler::kEntryMode, true);
                }
            });
        }
        for (auto& thread : threads) thread.join();
        // The links once every file is written.
        for (UnzipHandler& handler : handlers) EXPECT_TRUE(handler.handleSymlinks());
        EXPECT_TRUE(ok[0] && ok[1]);
        EXPECT_EQ(Snapshot(parallel.path()), Snapshot(single.path()));
        EXPECT_EQ(LinkTarget(parallel / "tree/latest"), "d1/f01.txt");
    }
}

TEST(UnzipHandler, CentralOffsetAndLocalHeaderOffsetsMatchPython) {
    for (const char* archive : {"links.zip", "tree.zip", "tree64.zip", "offsets64.zip", "appledouble.zip"}) {
        SCOPED_TRACE(archive);
        uint64_t central = 0;
        std::vector<std::string> offsets = ReadOffsets(archive, &central);
        UnzipHandler handler(Zip(archive).c_str());
        EXPECT_EQ(handler.getcentralOffset(), central);
        ZPOS64_T none = 0;
        EXPECT_EQ(unzGetCentralDirOffset(nullptr, &none), UNZ_PARAMERROR);
        std::vector<std::string> seen;
        ASSERT_TRUE(handler.gotoFirstFile());
        do {
            UZ_FileInfo info;
            ASSERT_TRUE(handler.getFileInfo(info));
            seen.push_back(std::to_string(info.localHeaderOffset));
        } while (handler.gotoNextFile());
        // Compares order as well as values: walking the archive must give the offsets in the order
        // in which the fixture file lists them.
        EXPECT_EQ(seen, offsets);
    }
}

TEST(UnzipHandler, EntryInformationAndExtensionSearch) {
    UnzipHandler handler(Zip("links.zip").c_str());
    // The extension is given without a dot and matches whatever its case, as "TXT" finds
    // "app/real.txt".
    ASSERT_TRUE(handler.gotoFirstFile("TXT"));
    UZ_FileInfo info;
    ASSERT_TRUE(handler.getFileInfo(info));
    EXPECT_STREQ(info.name, "app/real.txt");
    // The mode includes the file type: 0100000 for a regular file plus the permission bits 0644.
    EXPECT_EQ(info.mode, 0100644u);
    EXPECT_FALSE(info.isFolder);
    EXPECT_EQ(info.uncompressedSize, 5u);
    EXPECT_FALSE(handler.gotoNextFile("txt"));
    // An empty or null extension sets no filter, so the walk also stops at folders such as
    // "app/sub/".
    ASSERT_TRUE(handler.gotoFirstFile(""));
    ASSERT_TRUE(handler.gotoNextFile(nullptr));
    ASSERT_TRUE(handler.getFileInfo(info));
    EXPECT_STREQ(info.name, "app/sub/");
    EXPECT_TRUE(info.isFolder);
}

TEST(UnzipHandler, BasePathDropsOnlyTheLastExtension) {
    lftest::LogCapture log;
    lftest::ScratchDir dir;
    // unzip(false) extracts beside the archive, into the base path, so the archive is first copied
    // out of the shared fixture folder.
    fs::copy_file(Zip("links.zip"), dir / "pack.v2.zip");
    UnzipHandler handler((dir / "pack.v2.zip").c_str());
    EXPECT_EQ(std::string(handler.basePath()), dir / "pack.v2");
    ASSERT_TRUE(handler.unzip(false));
    EXPECT_TRUE(fs::exists(dir / "pack.v2/app/real.txt"));

    EXPECT_FALSE(handler.openZip((dir / "missing.zip").c_str()));
    EXPECT_TRUE(log.count("Could not open zip File: " + (dir / "missing.zip")) > 0u);
    // A failed open leaves nothing to close, although pack.v2.zip was open in this handler before.
    EXPECT_FALSE(handler.closeZip());
}

TEST(UnzipHandler, AppleDoubleBecomesExtendedAttributes) {
    lftest::ScratchDir out;
    {
        std::string probe = out / "probe";
        lftest::WriteFile(probe, "");
        // Only an unsupported file system skips the test. After any other error the test goes on,
        // and the attribute checks below would show the problem.
        if (setxattr(probe.c_str(), "user.probe", "1", 1, 0) != 0 && (errno == ENOTSUP || errno == EOPNOTSUPP)) {
            GTEST_SKIP() << "no user extended attributes on this file system";
        }
        // Removed so that the destination holds nothing but extracted entries.
        fs::remove(probe);
    }
    UnzipHandler handler(Zip("appledouble.zip").c_str());
    ASSERT_TRUE(handler.unzipTo(out.path().c_str(), false, UnzipHandler::kEntryMode));

    auto attribute = [](const std::string& path, const char* name) {
        char buf[256];
        ssize_t n = getxattr(path.c_str(), name, buf, sizeof buf);
        return n < 0 ? std::string("<none>") : std::string(buf, static_cast<size_t>(n));
    };
    std::string readme = out / "docs/readme.txt";
    EXPECT_EQ(lftest::ReadFile(readme), "read me");
    // On Linux an ordinary user can only set attributes in the "user." namespace, so the stored
    // names appear with that prefix.
    EXPECT_EQ(attribute(readme, "user.com.example.tag"), "blue");
    EXPECT_EQ(attribute(readme, "user.com.apple.FinderInfo").substr(0, 8), "TEXTttxt");
    EXPECT_EQ(attribute(readme, "user.com.apple.system.Security"), "<none>");  // no ACLs
    // A described file that was not in the archive is made empty.
    EXPECT_EQ(lftest::ReadFile(out / "docs/missing.txt"), "");
    EXPECT_EQ(attribute(out / "docs/missing.txt", "user.com.example.note"), "made");
    // No metadata file stays on disk; the folders under "__MACOSX/" are ordinary.
    EXPECT_TRUE(fs::is_directory(out / "__MACOSX/docs"));
    EXPECT_TRUE(fs::is_empty(out / "__MACOSX/docs"));
    // Metadata for a link leaves the link to be made, not an empty file.
    EXPECT_TRUE(IsLink(out / "docs/ln"));

    lftest::ScratchDir bad;
    UnzipHandler broken(Zip("appledouble_bad.zip").c_str());
    EXPECT_FALSE(broken.unzipTo(bad.path().c_str(), false, UnzipHandler::kEntryMode));
}

TEST(UnzipHandler, AppleDoubleOutsideTheDestinationIsSkipped) {
    lftest::ScratchDir root;
    {
        std::string probe = root / "probe";
        lftest::WriteFile(probe, "");
        if (setxattr(probe.c_str(), "user.probe", "1", 1, 0) != 0 &&
            (errno == ENOTSUP || errno == EOPNOTSUPP)) {
            GTEST_SKIP() << "no user extended attributes on this file system";
        }
        fs::remove(probe);
    }
    auto attributes = [](const std::string& path) {
        char names[1024];
        ssize_t n = llistxattr(path.c_str(), names, sizeof names);
        // The names come back in one block, each ended by a null byte. Building the string from
        // the length keeps all of them, not just the first.
        return n <= 0 ? std::string() : std::string(names, static_cast<size_t>(n));
    };
    const std::string dest = root / "dest";
    // Taken before extraction, because the parent folder may have attributes of its own; only a
    // change would show that an entry reached it.
    const std::string parentBefore = attributes(root.path());
    lftest::LogCapture log;
    UnzipHandler handler(Zip("appledouble_escape.zip").c_str());
    // "._.." and "sub/._.." (the parent, the destination itself), "./", "//": skipped, not failed.
    EXPECT_TRUE(handler.unzipTo(dest.c_str(), false, UnzipHandler::kEntryMode));
    EXPECT_EQ(attributes(root.path()), parentBefore);
    EXPECT_EQ(attributes(dest), "");
    EXPECT_EQ(attributes(dest + "/sub"), "");
    EXPECT_EQ(log.count("Skipped AppleDouble entry"), 5u);
    // The entry that names a file inside still applies.
    char value[64];
    ssize_t n = getxattr((dest + "/f.txt").c_str(), "user.com.example.tag", value, sizeof value);
    EXPECT_EQ(n < 0 ? std::string() : std::string(value, static_cast<size_t>(n)), "kept");
    EXPECT_FALSE(fs::exists(dest + "/sub/f.txt"));
}

TEST(UnzipHandler, SetIdBitsAreDroppedOnlyAsRoot) {
    auto modes = [](const std::string& dest) {
        std::string out;
        for (const char* name : {"su", "sg", "plain"}) {
            std::ostringstream line;
            line << name << "=" << std::oct << (Mode(dest + "/" + name) & 07777) << " ";
            out += line.str();
        }
        return out;
    };
    // The helper ends each item with a space, so the trailing one here is needed for the
    // comparison.
    const std::string stored = "su=4755 sg=2755 plain=751 ";
    lftest::ScratchDir root;
    UnzipHandler handler(Zip("setid.zip").c_str());
    if (geteuid() != 0) {
        ASSERT_TRUE(handler.unzipTo((root / "user").c_str(), false, UnzipHandler::kEntryMode));
        EXPECT_EQ(modes(root / "user"), stored);
        // GTEST_SKIP returns from the test, so a normal user runs only the check above and nothing
        // below.
        GTEST_SKIP() << "not root: the root half needs root";
    }
    ASSERT_TRUE(handler.unzipTo((root / "root").c_str(), false, UnzipHandler::kEntryMode));
    // Dropping the bits 06000 turns 4755 and 2755 into 755; plain has neither bit and keeps 751.
    EXPECT_EQ(modes(root / "root"), "su=755 sg=755 plain=751 ");
    // An explicit mode is masked the same way.
    ASSERT_TRUE(handler.unzipTo((root / "explicit").c_str(), false, 06750));
    EXPECT_EQ(Mode(root / "explicit/su") & 07777, 0750u);

    // A normal user keeps what is stored. The child opens the archive already
    // opened here and writes into a folder of its own.
    const std::string userDest = root / "user";
    ASSERT_EQ(mkdir(userDest.c_str(), 0700), 0);
    ASSERT_EQ(chown(userDest.c_str(), lftest::UnprivilegedUid(), lftest::UnprivilegedGid()), 0);
    // The scratch folder is private to its owner with mode 0700. Without search permission for
    // others, the unprivileged user could not reach its own folder inside.
    ASSERT_EQ(chmod(root.path().c_str(), 0755), 0);
    bool ran = false;
    // The result comes back as text, empty for success, so the comparison is made in the parent.
    // ran is asserted first because an empty text alone would not prove that the check took place.
    std::string failure = lftest::RunAsUnprivilegedUser(
        [&]() -> std::string {
            if (!handler.unzipTo(userDest.c_str(), false, UnzipHandler::kEntryMode))
                return "extraction failed";
            std::string got = modes(userDest);
            return got == stored ? "" : "as a normal user: " + got;
        },
        &ran);
    ASSERT_TRUE(ran);
    EXPECT_EQ(failure, "");
}

TEST(UnzipHandler, CreateFolderAndSetAttribute) {
    lftest::ScratchDir dir;
    UnzipHandler handler;
    EXPECT_TRUE(handler.createFolder((dir / "a/b/c").c_str()));
    EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
    EXPECT_FALSE(handler.createFolder(""));
    fs::create_symlink(dir / "a", dir / "l");
    EXPECT_FALSE(handler.createFolder((dir / "l").c_str()));  // a link to a folder is no folder
    // With a trailing slash the system follows the link and even lstat reports a folder, so this
    // form has to be refused separately.
    EXPECT_FALSE(handler.createFolder((dir / "l/").c_str()));
    // A name without a slash has no folder part to create, which counts as failure.
    EXPECT_FALSE(handler.createFilePath("nofolder"));
    // Creates the folders p and p/q but treats the last component as a file name.
    EXPECT_TRUE(handler.createFilePath((dir / "p/q/file").c_str()));
    EXPECT_TRUE(fs::is_directory(dir / "p/q"));

    lftest::WriteFile(dir / "f", "x");
    EXPECT_FALSE(handler.setAttribute((dir / "f").c_str(), 0));
    // kEntryMode asks for the stored mode and is not a mode itself, so it is refused here just
    // like 0.
    EXPECT_FALSE(handler.setAttribute((dir / "f").c_str(), UnzipHandler::kEntryMode));
    // A full mode with type bits, as getFileInfo reports it, is accepted; 0100640 ends up as
    // permissions 0640.
    EXPECT_TRUE(handler.setAttribute((dir / "f").c_str(), 0100640));
    EXPECT_EQ(Mode(dir / "f") & 07777, 0640u);
    fs::create_symlink(dir / "f", dir / "fl");
    // 0120777 is the mode of a symbolic link. The return value is left unchecked, as only the
    // effect on the target matters here.
    handler.setAttribute((dir / "fl").c_str(), 0120777);
    EXPECT_EQ(Mode(dir / "f") & 07777, 0640u);  // the target keeps its own bits
}

}  // namespace
