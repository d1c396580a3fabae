#include "utils/zip/UnzipHandler.h"

#include <lzma.h>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "testing/support/ScratchDir.h"
#include "utils/zip/LZMAHelper.h"
#include "utils/tests/LogCapture.h"

namespace fs = std::filesystem;

namespace {

// Archives are generated once per test run by the Python script beside the tests.
const std::string& Fixtures() {
    static lftest::ScratchDir dir;
    static bool made = [] {
        std::string cmd = "python3 '" LF_SOURCE_DIR "/utils/tests/data/make_zip_fixtures.py' '" + dir.path() + "'";
        return std::system(cmd.c_str()) == 0;
    }();
    if (!made) ADD_FAILURE() << "fixture generation failed";
    return dir.path();
}

std::string Zip(const std::string& name) { return Fixtures() + "/" + name; }
std::string Source(const std::string& name) { return lftest::ReadFile(Fixtures() + "/src/" + name); }

mode_t Mode(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

bool IsLink(const std::string& path) { return S_ISLNK(Mode(path)); }

std::string LinkTarget(const std::string& path) {
    char buf[4096];
    ssize_t n = readlink(path.c_str(), buf, sizeof buf);
    return n < 0 ? std::string() : std::string(buf, static_cast<size_t>(n));
}

// Every path under root with its type, permission bits and content or link target.
std::map<std::string, std::string> Snapshot(const std::string& root) {
    std::map<std::string, std::string> tree;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        std::string path = it->path().string();
        std::string rel = path.substr(root.size());
        mode_t mode = Mode(path);
        std::ostringstream line;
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
    int kind;
    std::string name, path;
    bool isFolder;
};

struct Recorder {
    std::vector<Call> calls;
    std::string answerFor;
    ZLibCallbackAction answer = kZLibContinue;
    uint64_t counted = 0;
};

ZLibCallbackAction Record(ZLibCBData* data) {
    auto* recorder = static_cast<Recorder*>(data->context);
    recorder->counted += data->count;
    if (data->kind != 2) {
        recorder->calls.push_back({data->kind, data->name ? data->name : "", data->path ? data->path : "", data->isFolder});
    }
    if (data->kind == 1 && data->name && recorder->answerFor == data->name) return recorder->answer;
    return kZLibContinue;
}

std::vector<std::string> ReadOffsets(const std::string& archive, uint64_t* central) {
    std::ifstream in(Zip("offsets.txt"));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string name;
        words >> name;
        if (name != archive) continue;
        words >> *central;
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
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(Mode(app + "/zdir") & 07777, 0775u & ~mask);                // folder with mode 0 keeps defaults

    // Links are made last, in link-path order, each with a kind-3 call.
    ASSERT_GE(recorder.calls.size(), 2u);
    const Call& last = recorder.calls.back();
    const Call& beforeLast = recorder.calls[recorder.calls.size() - 2];
    EXPECT_EQ(beforeLast.kind, 3);
    EXPECT_EQ(beforeLast.path, app + "/link");
    EXPECT_EQ(last.path, app + "/sub/uplink");
    EXPECT_FALSE(last.isFolder);
    int folderCalls = 0, fileBegins = 0;
    for (const auto& call : recorder.calls) {
        if (call.kind == 3 && call.isFolder) ++folderCalls;
        if (call.kind == 1) ++fileBegins;
    }
    EXPECT_EQ(folderCalls, 2);
    EXPECT_EQ(fileBegins, 4);
}

TEST(UnzipHandler, FlattenPutsEveryFileInTheDestination) {
    lftest::ScratchDir out;
    UnzipHandler handler;
    ASSERT_TRUE(handler.unzip(Zip("flat.zip").c_str(), out.path().c_str(), true, UnzipHandler::kEntryMode));
    EXPECT_EQ(lftest::ReadFile(out / "one.txt"), "one");
    EXPECT_EQ(lftest::ReadFile(out / "two.txt"), "two");
    EXPECT_EQ(lftest::ReadFile(out / "three.txt"), "three");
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
        EXPECT_FALSE(fs::exists(out / "app/exec.sh"));
        EXPECT_FALSE(fs::exists(out / "app/link"));  // links are only made at the end
    }
}

TEST(UnzipHandler, StopAnswerOnALinkEndsLinkCreationOnly) {
    lftest::ScratchDir out;
    struct Stopper {
        std::vector<std::string> linkCalls;
    } stopper;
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
    EXPECT_TRUE(handler.unzipTo(out.path().c_str(), false, UnzipHandler::kEntryMode));
    // The first link in path order is made and reported; the rest are not made.
    EXPECT_EQ(stopper.linkCalls, std::vector<std::string>{"app/link"});
    EXPECT_TRUE(IsLink(out / "app/link"));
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
    EXPECT_TRUE(fs::exists(out / "c.txt"));
    ASSERT_FALSE(recorder.calls.empty());
    EXPECT_EQ(recorder.calls.back().kind, 3);
    EXPECT_EQ(recorder.calls.back().name, "c.txt");
}

TEST(UnzipHandler, ExplicitModeReplacesTheEntryModes) {
    lftest::ScratchDir out;
    UnzipHandler handler(Zip("links.zip").c_str());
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
        handler.contentEncoding = 1;
        handler.setCallback(Record, &recorder);
        EXPECT_EQ(handler.unzipTo(out.path().c_str(), false, UnzipHandler::kEntryMode), c.ok);
        if (c.ok) {
            EXPECT_EQ(lftest::ReadFile(out / "payload.bin"), Source("payload.bin"));
            EXPECT_EQ(recorder.counted, Source("payload.bin").size());
        } else {
            EXPECT_TRUE(log.count(c.logText) > 0u);
            EXPECT_EQ(fs::file_size(out / "payload.bin"), 0u);
        }
    }
    // The same entry read as stored data is the property byte and the stream.
    lftest::ScratchDir raw;
    UnzipHandler plain(Zip("lzma_ok.zip").c_str());
    ASSERT_TRUE(plain.unzipTo(raw.path().c_str(), false, UnzipHandler::kEntryMode));
    EXPECT_EQ(lftest::ReadFile(raw / "payload.bin")[0], '\x10');
}

// Raw LZMA2 stream of the data with a 1 MiB dictionary (property byte 16).
std::vector<uint8_t> EncodeLzma2(const std::string& data) {
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 6);
    options.dict_size = 1u << 20;
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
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
    const uint8_t property = 16;
    std::vector<uint8_t> output(data.size() + 65536);

    AMBRELUtils::LZMAHelper decoder;
    ASSERT_TRUE(decoder.initDecoder(&property, output.data(), output.size()));
    size_t total = 0;
    for (size_t at = 0; at < stream.size(); at += 1000) {
        size_t n = std::min<size_t>(1000, stream.size() - at);
        ASSERT_EQ(decoder.decodeLZMA2(stream.data() + at, n, output.size(), &total), 0);
    }
    EXPECT_TRUE(decoder.finished());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(output.data()), total), data);
    const uint8_t extra[] = {1, 2, 3};
    EXPECT_EQ(decoder.decodeLZMA2(extra, sizeof extra, output.size(), &total), 1);
    EXPECT_TRUE(decoder.exitDecoder());

    // Output that would pass the limit, and a property byte naming no dictionary.
    ASSERT_TRUE(decoder.initDecoder(&property, output.data(), output.size()));
    EXPECT_NE(decoder.decodeLZMA2(stream.data(), stream.size(), 100, &total), 0);
    const uint8_t badProperty = 41;
    EXPECT_FALSE(decoder.initDecoder(&badProperty, output.data(), output.size()));
}

TEST(UnzipHandler, NamesAndLinksThatLeaveTheDestinationAreRefused) {
    lftest::ScratchDir root;
    std::string dest = root / "dest";
    struct Case {
        const char* archive;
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

        std::vector<std::pair<uint64_t, uint64_t>> positions;
        ASSERT_TRUE(whole.gotoFirstFile());
        do {
            uint64_t pos = 0, index = 0;
            ASSERT_TRUE(whole.getFileOffset(pos, index));
            positions.emplace_back(pos, index);
        } while (whole.gotoNextFile());

        bool ok[2] = {true, true};
        std::vector<std::thread> threads;
        for (int t = 0; t < 2; ++t) {
            threads.emplace_back([&, t] {
                UnzipHandler handler;
                if (!handler.openZip2(Zip(archive).c_str())) {
                    ok[t] = false;
                    return;
                }
                for (size_t i = t; i < positions.size(); i += 2) {
                    ok[t] = ok[t] && handler.gotoFile(positions[i].first, positions[i].second) &&
                            handler.unzipFile(parallel.path().c_str(), false, UnzipHandler::kEntryMode, true);
                }
                handler.handleSymlinks();
            });
        }
        for (auto& thread : threads) thread.join();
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
        EXPECT_EQ(seen, offsets);
    }
}

TEST(UnzipHandler, EntryInformationAndExtensionSearch) {
    UnzipHandler handler(Zip("links.zip").c_str());
    ASSERT_TRUE(handler.gotoFirstFile("TXT"));
    UZ_FileInfo info;
    ASSERT_TRUE(handler.getFileInfo(info));
    EXPECT_STREQ(info.name, "app/real.txt");
    EXPECT_EQ(info.mode, 0100644u);
    EXPECT_FALSE(info.isFolder);
    EXPECT_EQ(info.uncompressedSize, 5u);
    EXPECT_FALSE(handler.gotoNextFile("txt"));
    ASSERT_TRUE(handler.gotoFirstFile(""));
    ASSERT_TRUE(handler.gotoNextFile(nullptr));
    ASSERT_TRUE(handler.getFileInfo(info));
    EXPECT_STREQ(info.name, "app/sub/");
    EXPECT_TRUE(info.isFolder);
}

TEST(UnzipHandler, BasePathDropsOnlyTheLastExtension) {
    lftest::LogCapture log;
    lftest::ScratchDir dir;
    fs::copy_file(Zip("links.zip"), dir / "pack.v2.zip");
    UnzipHandler handler((dir / "pack.v2.zip").c_str());
    EXPECT_EQ(std::string(handler.basePath()), dir / "pack.v2");
    ASSERT_TRUE(handler.unzip(false));
    EXPECT_TRUE(fs::exists(dir / "pack.v2/app/real.txt"));

    EXPECT_FALSE(handler.openZip((dir / "missing.zip").c_str()));
    EXPECT_TRUE(log.count("Could not open zip File: " + (dir / "missing.zip")) > 0u);
    EXPECT_FALSE(handler.closeZip());
}

TEST(UnzipHandler, AppleDoubleBecomesExtendedAttributes) {
    lftest::ScratchDir out;
    {
        std::string probe = out / "probe";
        lftest::WriteFile(probe, "");
        if (setxattr(probe.c_str(), "user.probe", "1", 1, 0) != 0 && (errno == ENOTSUP || errno == EOPNOTSUPP)) {
            GTEST_SKIP() << "no user extended attributes on this file system";
        }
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

TEST(UnzipHandler, CreateFolderAndSetAttribute) {
    lftest::ScratchDir dir;
    UnzipHandler handler;
    EXPECT_TRUE(handler.createFolder((dir / "a/b/c").c_str()));
    EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
    EXPECT_FALSE(handler.createFolder(""));
    fs::create_symlink(dir / "a", dir / "l");
    EXPECT_FALSE(handler.createFolder((dir / "l").c_str()));  // a link to a folder is no folder
    EXPECT_FALSE(handler.createFolder((dir / "l/").c_str()));
    EXPECT_FALSE(handler.createFilePath("nofolder"));
    EXPECT_TRUE(handler.createFilePath((dir / "p/q/file").c_str()));
    EXPECT_TRUE(fs::is_directory(dir / "p/q"));

    lftest::WriteFile(dir / "f", "x");
    EXPECT_FALSE(handler.setAttribute((dir / "f").c_str(), 0));
    EXPECT_FALSE(handler.setAttribute((dir / "f").c_str(), UnzipHandler::kEntryMode));
    EXPECT_TRUE(handler.setAttribute((dir / "f").c_str(), 0100640));
    EXPECT_EQ(Mode(dir / "f") & 07777, 0640u);
    fs::create_symlink(dir / "f", dir / "fl");
    handler.setAttribute((dir / "fl").c_str(), 0120777);
    EXPECT_EQ(Mode(dir / "f") & 07777, 0640u);  // the target keeps its own bits
}

}  // namespace
