// Stands in for a product's own installer in tests: writes what it was
// started with to the file named by LF_EXTERNAL_RECORD ("euid=", "exe=",
// "folder=<mode> <owner>" of its own folder, then one "arg=" line per
// argument). An argument "--sleep-ms=N" makes it wait N ms, "--exit=N" exit
// with N (0 without one), "--signal=N" end by signal N.
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    const char* record = std::getenv("LF_EXTERNAL_RECORD");
    if (record && *record) {
        char exe[PATH_MAX] = {};
        const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        std::string self = n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string();
        std::string folder = self.substr(0, self.rfind('/'));
        struct stat st {};
        stat(folder.c_str(), &st);
        char mode[16];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        // Written whole under a temporary name, so a reader never sees half a record.
        const std::string partial = std::string(record) + ".partial";
        {
            std::ofstream out(partial, std::ios::trunc);
            out << "euid=" << geteuid() << "\nexe=" << self << "\nfolder=" << mode << " " << st.st_uid << "\n";
            for (int i = 1; i < argc; ++i) out << "arg=" << argv[i] << "\n";
        }
        std::rename(partial.c_str(), record);
    }
    int code = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--sleep-ms=", 0) == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(arg.c_str() + 11)));
        if (arg.rfind("--exit=", 0) == 0) code = std::atoi(arg.c_str() + 7);
        if (arg.rfind("--signal=", 0) == 0) {
            const int signal = std::atoi(arg.c_str() + 9);
            std::signal(signal, SIG_DFL);
            std::raise(signal);
        }
    }
    return code;
}
