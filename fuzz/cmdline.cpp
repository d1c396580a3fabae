// Command line: the option list a relaunched copy or the helper takes from
// another process, and the proxy-credential hand-off file it reads.
// Entry points: AMBRELUtils::CommandLineParser (parse, the options as XML,
// the loggable form) and ProxyCredentialHandoff::take.
// Input: the arguments separated by NUL bytes; the whole input is also the
// content of the hand-off file, read from a private folder in the scratch folder.

#include <sys/stat.h>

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

    // The hand-off: a private folder holding the file, named by the option.
    const std::string& scratch = lffuzz::ScratchFolder();
    const std::string folder = scratch + "/handoff";
    mkdir(folder.c_str(), 0700);
    lffuzz::WriteScratchFile("sentinel", data, 0);
    const auto before = lffuzz::Listing(scratch);
    lffuzz::WriteScratchFile(std::string("handoff/") + ProxyCredentialHandoff::kCredentialsFileName, data, size);
    CommandLineParser relaunched;
    relaunched.setValueForArgument(ProxyCredentialHandoff::kProxyCredentialsOption, folder);
    LF_FUZZ_CHECK(ProxyCredentialHandoff::take(relaunched));
    // The file and its folder are gone; nothing else in the scratch folder changed.
    auto after = lffuzz::Listing(scratch);
    LF_FUZZ_CHECK(!after.count("handoff/"));
    after.insert("handoff/");
    LF_FUZZ_CHECK(after == before);
    std::string value;
    if (relaunched.getValueForArgument("proxyPassword", value)) LF_FUZZ_CHECK(!value.empty());
    return 0;
}
