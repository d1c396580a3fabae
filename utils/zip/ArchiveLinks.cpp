#include "utils/zip/ArchiveLinks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <unordered_map>

namespace AMBRELUtils {

namespace {

constexpr int kMaxLinks = 40;  // as the system follows them
#ifdef O_PATH
constexpr int kLookupOnly = O_PATH;  // needs no read permission on the folder
#else
constexpr int kLookupOnly = O_RDONLY;
#endif
constexpr int kFolderFlags = kLookupOnly | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(-1); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset(int fd) {
        if (fd_ >= 0) close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

using LinkMap = std::unordered_map<std::string, std::string>;

std::vector<std::string> components(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        parts.emplace_back(path, start, end - start);
        start = end + 1;
    }
    return parts;
}

std::string joined(const std::vector<std::string>& parts, size_t count) {
    std::string path;
    for (size_t i = 0; i < count; ++i) {
        if (i) path += '/';
        path += parts[i];
    }
    return path;
}

// Follows a path from the destination folder the way the system would, one
// component at a time. The position is a list of names below the
// destination; its first `real_` names are real folders (fd_ is the last of
// them), the rest were met lexically: names that do not exist (yet), or that
// are no folder.
class Walker {
public:
    Walker(int root, const LinkMap* links, size_t longestKey)
        : root_(root), links_(links), longestKey_(longestKey) {}

    bool start() {
        fd_.reset(fcntl(root_, F_DUPFD_CLOEXEC, 0));
        return fd_.get() >= 0;
    }

    // The components of path are walked next, before what is already queued.
    void queue(const std::string& path) {
        std::vector<std::string> parts = components(path);
        for (auto it = parts.rbegin(); it != parts.rend(); ++it) pending_.push_back(std::move(*it));
    }

    // kMake when the whole walk stayed inside the destination.
    LinkOutcome run() {
        while (!pending_.empty()) {
            std::string part = std::move(pending_.back());
            pending_.pop_back();
            if (part.empty() || part == ".") continue;
            // The system reads a name only up to a NUL: judge no other name than it.
            if (part.find('\0') != std::string::npos) return LinkOutcome::kLeaves;
            if (part == "..") {
                if (stack_.empty()) return LinkOutcome::kLeaves;
                if (!climb()) return LinkOutcome::kLeaves;
                continue;
            }
            std::string target;
            switch (lookup(part, target)) {
                case Found::kUnreadableLink:
                    return LinkOutcome::kLeaves;
                case Found::kLink:
                    if (++follows_ > kMaxLinks) return LinkOutcome::kLoops;
                    if (target.empty()) return LinkOutcome::kLeaves;
                    if (target[0] == '/') return LinkOutcome::kAbsolute;
                    queue(target);
                    break;
                case Found::kOther:
                    descend(part);
                    break;
            }
        }
        return LinkOutcome::kMake;
    }

    bool atRealFolder() const { return real_ == stack_.size(); }
    int fd() const { return fd_.get(); }
    const std::vector<std::string>& position() const { return stack_; }
    const std::string& path() const { return path_; }

private:
    enum class Found { kOther, kLink, kUnreadableLink };

    // What stands at the name below the position: on disk first (what is
    // there stays: a link made later at the same place would fail), then
    // among the archive's links.
    Found lookup(const std::string& part, std::string& target) {
        if (atRealFolder()) {
            struct stat st;
            if (fstatat(fd_.get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
                if (!S_ISLNK(st.st_mode)) return Found::kOther;
                std::vector<char> buffer(PATH_MAX + 1);
                ssize_t n = readlinkat(fd_.get(), part.c_str(), buffer.data(), buffer.size());
                if (n < 0 || static_cast<size_t>(n) >= buffer.size()) return Found::kUnreadableLink;
                target.assign(buffer.data(), static_cast<size_t>(n));
                return Found::kLink;
            }
        }
        if (links_ && path_.size() + part.size() <= longestKey_) {
            auto it = links_->find(path_.empty() ? part : path_ + "/" + part);
            if (it != links_->end()) {
                target = it->second;
                return Found::kLink;
            }
        }
        return Found::kOther;
    }

    void descend(const std::string& part) {
        if (atRealFolder()) {
            int next = openat(fd_.get(), part.c_str(), kFolderFlags);
            if (next >= 0) {
                fd_.reset(next);
                ++real_;
            }
        }
        lengths_.push_back(path_.size());
        if (!path_.empty()) path_ += '/';
        path_ += part;
        stack_.push_back(part);
    }

    // Up one name. A real folder's ".." is the real folder before it: the
    // walk only ever entered real folders by name, never through a link.
    bool climb() {
        if (atRealFolder()) {
            int up = openat(fd_.get(), "..", kFolderFlags);
            if (up < 0)
                up = OpenFolderBelow(root_, std::vector<std::string>(stack_.begin(), stack_.end() - 1));
            if (up < 0) return false;
            fd_.reset(up);
            --real_;
        }
        stack_.pop_back();
        path_.resize(lengths_.back());
        lengths_.pop_back();
        return true;
    }

    int root_;
    const LinkMap* links_;
    size_t longestKey_;
    Fd fd_;
    size_t real_ = 0;
    std::vector<std::string> stack_;
    std::string path_;  // the names of stack_ joined with "/"
    std::vector<size_t> lengths_;
    std::vector<std::string> pending_;  // next component last
    int follows_ = 0;
};

}  // namespace

int OpenFolderBelow(int destinationFd, const std::vector<std::string>& parts) {
    int fd = fcntl(destinationFd, F_DUPFD_CLOEXEC, 0);
    for (const std::string& part : parts) {
        if (fd < 0) break;
        int next = part.empty() || part == "." || part == ".." ? -1 : openat(fd, part.c_str(), kFolderFlags);
        close(fd);
        fd = next;
    }
    return fd;
}

void CheckArchiveLinks(int destinationFd, std::vector<ArchiveLink>& links) {
    // Where each link goes: through the folders as they are on disk.
    std::vector<std::string> keys(links.size());
    std::unordered_map<std::string, size_t> claimed;
    for (size_t i = 0; i < links.size(); ++i) {
        ArchiveLink& link = links[i];
        link.place.clear();
        link.outcome = LinkOutcome::kSkip;
        if (link.name.empty() || link.name == "." || link.name == ".." ||
            link.name.find_first_of(std::string("/\0", 2)) != std::string::npos || link.target.empty()) {
            continue;
        }
        Walker walker(destinationFd, nullptr, 0);
        if (!walker.start()) continue;
        walker.queue(link.folder);
        LinkOutcome folder = walker.run();
        if (folder != LinkOutcome::kMake) {
            link.outcome = folder;
            continue;
        }
        struct stat st;
        if (!walker.atRealFolder() ||
            fstatat(walker.fd(), link.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) {
            continue;  // no folder to make it in, or its place is taken
        }
        keys[i] = walker.path().empty() ? link.name : walker.path() + "/" + link.name;
        if (!claimed.emplace(keys[i], i).second) continue;
        link.place = walker.position();
        link.place.push_back(link.name);
        link.outcome = LinkOutcome::kMake;
    }

    // Each round judges every remaining link against the same set of links;
    // the refused ones leave the set before the next round.
    for (bool refused = true; refused;) {
        refused = false;
        LinkMap active;
        size_t longest = 0;
        for (size_t i = 0; i < links.size(); ++i) {
            if (links[i].outcome != LinkOutcome::kMake) continue;
            active.emplace(keys[i], links[i].target);
            if (keys[i].size() > longest) longest = keys[i].size();
        }
        std::vector<std::pair<size_t, LinkOutcome>> verdicts;
        for (size_t i = 0; i < links.size(); ++i) {
            const ArchiveLink& link = links[i];
            if (link.outcome != LinkOutcome::kMake) continue;
            Walker walker(destinationFd, &active, longest);
            LinkOutcome outcome = LinkOutcome::kLeaves;
            if (walker.start()) {
                // The walk to the link's own place meets the link as the first
                // one it follows.
                walker.queue(joined(link.place, link.place.size()));
                outcome = walker.run();
            }
            if (outcome != LinkOutcome::kMake) verdicts.emplace_back(i, outcome);
        }
        for (const auto& [i, outcome] : verdicts) {
            links[i].outcome = outcome;
            refused = true;
        }
    }
}

}  // namespace AMBRELUtils
