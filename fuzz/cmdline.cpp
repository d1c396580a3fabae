// Command line: the option list a relaunched copy or the helper takes from
// another process, and the proxy-credential hand-off file it reads.
// Entry points: AMBRELUtils::CommandLineParser (parse, the options as XML,
// the loggable form) and ProxyCredentialHandoff::take.
// Input: the arguments separated by NUL bytes; the whole input is also the
// content of the hand-off file, read from a private folder directly under /tmp.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/ProxyCredentialHandoff.h"
#include "fuzz/support/FuzzSupport.h"
#include "utils/CommandLineParser.h"

using AMBRELUtils::CommandLineParser;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    lffuzz::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Arguments: argv[0] is the program; every NUL ends one argument.
    std::vector<std::string> args = {"Install"};
    std::string current;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    if (!current.empty()) args.push_back(current);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    CommandLineParser parser;
    LF_FUZZ_CHECK(parser.parseCommandLineArguments(static_cast<int>(args.size()), argv.data()));
    for (const auto& a : args) {
        const std::string shown = CommandLineParser::loggableArgument(a);
        if (shown != a) LF_FUZZ_CHECK(shown.size() >= 4 && shown.compare(shown.size() - 4, 4, "****") == 0);
    }
    std::string xml;
    LF_FUZZ_CHECK(parser.getArgumentsXML(xml));
    for (const auto& option : parser.options()) LF_FUZZ_CHECK(!option.first.empty());

    // The hand-off: a private folder directly under /tmp (where the
    // relaunched copy takes it from), holding the file, named by the option.
    static const std::string folder = "/tmp/lf-fuzz-handoff-" + std::to_string(getpid());
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return 0;
    chmod(folder.c_str(), 0700);
    const std::string file = folder + "/" + ProxyCredentialHandoff::kCredentialsFileName;
    unlink(file.c_str());
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return 0;
    for (size_t done = 0; done < size;) {
        ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    close(fd);
    CommandLineParser relaunched;
    relaunched.setValueForArgument(ProxyCredentialHandoff::kProxyCredentialsOption, folder);
    LF_FUZZ_CHECK(ProxyCredentialHandoff::take(relaunched, true));
    // The file and its folder are gone, whatever the file held.
    struct stat st;
    LF_FUZZ_CHECK(lstat(folder.c_str(), &st) != 0);
    std::string value;
    if (relaunched.getValueForArgument("proxyPassword", value)) LF_FUZZ_CHECK(!value.empty());
    return 0;
}
