// Zip archives: the end-of-central-directory and ZIP64 records, the central
// directory, local headers, entry names, link entries and their targets,
// AppleDouble entries and LZMA2 entries, as an extraction reads them.
// Entry point: UnzipHandler::unzip (ZipReader underneath), kept and
// flattened, into a folder two levels down the scratch folder.
// Checks: nothing appears or changes in the scratch folder outside the
// destination, and every link made resolves inside the destination.
// Input: the archive.

#include <filesystem>
#include <system_error>

#include "fuzz/support/FuzzSupport.h"
#include "utils/zip/UnzipHandler.h"

namespace fs = std::filesystem;

namespace {

bool inside(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (p == path.end() || *p != *f) return false;
    }
    return true;
}

// Every link under folder, followed through the disk (and lexically past
// its last existing part), ends inside it.
void checkLinks(const fs::path& folder) {
    std::error_code ec;
    const fs::path root = fs::canonical(folder, ec);
    LF_FUZZ_CHECK(!ec);
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_symlink(ec)) continue;
        const fs::path resolved = fs::weakly_canonical(it->path(), ec);
        LF_FUZZ_CHECK(!ec || ec == std::errc::too_many_symbolic_link_levels);
        if (!ec) LF_FUZZ_CHECK(inside(resolved, root));
        ec.clear();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    lffuzz::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& scratch = lffuzz::ScratchFolder();
    const std::string archive = lffuzz::WriteScratchFile("archive.zip", data, size);
    const fs::path box = scratch + "/box", destination = box / "out";
    std::error_code ec;
    fs::create_directories(box, ec);
    lffuzz::WriteFileAt((box / "sentinel").string(), "beside the destination");
    const auto before = lffuzz::Listing(scratch);

    for (bool flatten : {false, true}) {
        UnzipHandler handler;
        handler.unzip(archive.c_str(), destination.c_str(), flatten, UnzipHandler::kEntryMode);
        if (fs::exists(fs::symlink_status(destination, ec))) {
            LF_FUZZ_CHECK(fs::is_directory(fs::symlink_status(destination, ec)));
            checkLinks(destination);
        }
        // The destination may hold anything; nothing else may have changed.
        std::set<std::string> after;
        for (const auto& path : lffuzz::Listing(scratch))
            if (path.rfind("box/out/", 0) != 0) after.insert(path);
        LF_FUZZ_CHECK(after == before);
        LF_FUZZ_CHECK(lffuzz::ReadFileAt((box / "sentinel").string()) == "beside the destination");
        fs::remove_all(destination, ec);
        LF_FUZZ_CHECK(!ec);
    }
    return 0;
}
