/*
 * Stores the attached-image table as text, one line per image with four tab-separated fields,
 * which load reads whole and save replaces whole. A change runs lock, load, edit, save, unlock in
 * that order, because save writes back just the list it is given and takes no lock itself.
 */
#include "platform/DiskImageState.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "platform/PlatformSettings.h"

namespace platform {

std::string DiskImageState::path() {
    return PlatformSettings::env("TRV_HDIUTIL_STATE",
                                 PlatformSettings::get().underRoot("/var/run/trv-hdiutil.state"));
}

bool DiskImageState::load(std::vector<Image>& images) {
    images.clear();
    std::ifstream in(path());
    if (!in) return true;  // nothing attached yet
    std::string line;
    while (std::getline(in, line)) {
        Image image;
        size_t a = line.find('\t');
        // npos carries down the chain, so testing c alone skips a line with fewer than three tabs.
        // In "/a.dmg\t/mnt\t/dev/x\tcopy" the tabs are at 6, 11 and 18, so the mount point is the
        // 4 characters from 7.
        size_t b = a == std::string::npos ? a : line.find('\t', a + 1);
        size_t c = b == std::string::npos ? b : line.find('\t', b + 1);
        if (c == std::string::npos) continue;
        image.imagePath = line.substr(0, a);
        image.mountPoint = line.substr(a + 1, b - a - 1);
        image.devEntry = line.substr(b + 1, c - b - 1);
        image.kind = line.substr(c + 1);
        images.push_back(image);
    }
    return true;
}

bool DiskImageState::save(const std::vector<Image>& images) {
    const std::string target = path();
    const std::string temp = target + ".new";
    {
        std::ofstream out(temp, std::ios::trunc);
        if (!out) return false;
        for (const Image& i : images)
            out << i.imagePath << '\t' << i.mountPoint << '\t' << i.devEntry << '\t' << i.kind << '\n';
        if (!out.flush()) return false;
    }
    // The stream is closed by now, and the rename swaps the table in one step, so a reader opens
    // either the old table or the new one.
    return std::rename(temp.c_str(), target.c_str()) == 0;
}

int DiskImageState::lock() {
    // The lock sits on a file of its own because save puts a new file at path(), and a lock on the
    // old one would no longer exclude anybody.
    int fd = open((path() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    if (flock(fd, LOCK_EX) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void DiskImageState::unlock(int fd) {
    if (fd < 0) return;
    flock(fd, LOCK_UN);
    close(fd);
}

}  // namespace platform
