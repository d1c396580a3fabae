// trv-sign: the build's signing tool.
//   trv-sign codesign --key K [--identifier ID] [--team T] [--authority NAME]... <path>
//       detached code signature of a file or bundle folder (read by trv-codesign)
//   trv-sign member-guid --key K <file>
//       prints the Base64 signature of the file's sampled SHA-256 digest
//   trv-sign j5config --key K <xml file> <signature file>
//       writes the signature file (size and signature of the sampled MD5 digest)
// K is a file holding a Base64 PKCS #1 private key. A bundle's AppInfo.json
// is written by trv-appinfo (core/tools), from the installer's own list.
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "standins/signing/CodeSigner.h"
#include "standins/signing/PssrSigner.h"

namespace {

struct Args {
    std::map<std::string, std::vector<std::string>> options;
    std::vector<std::string> positional;
    std::string one(const std::string& name) const {
        auto it = options.find(name);
        return it == options.end() || it->second.empty() ? "" : it->second.back();
    }
};

int fail(const std::string& message) {
    std::fprintf(stderr, "trv-sign: %s\n", message.c_str());
    return 1;
}

bool parse(int argc, char** argv, Args& args) {
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        if (a.rfind("--", 0) == 0) {
            if (i + 1 >= argc) return false;
            args.options[a.substr(2)].push_back(argv[++i]);
        } else {
            args.positional.push_back(a);
        }
    }
    return true;
}

bool loadKey(const Args& args, std::string& key) {
    const std::string path = args.one("key");
    if (path.empty() || !lfsign::ReadTextFile(path, key)) return false;
    while (!key.empty() && (key.back() == '\n' || key.back() == '\r' || key.back() == ' ')) key.pop_back();
    return !key.empty();
}

bool writeFile(const std::string& path, const std::string& content) {
    const std::string temp = path + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << content;
        if (!out.flush()) return false;
    }
    return std::rename(temp.c_str(), path.c_str()) == 0;
}

int codesign(const Args& args, const std::string& key) {
    if (args.positional.size() != 1) return fail("codesign needs one path");
    lfsign::CodeSignRequest request;
    request.identifier = args.one("identifier");
    request.teamIdentifier = args.one("team");
    auto it = args.options.find("authority");
    if (it != args.options.end()) request.authorities = it->second;
    std::string error;
    if (!lfsign::CodeSign(args.positional[0], key, request, error)) return fail(error);
    return 0;
}

int memberGuid(const Args& args, const std::string& key) {
    if (args.positional.size() != 1) return fail("member-guid needs one file");
    std::string sig = lfsign::SignFileSamples(key, args.positional[0], 4);
    if (sig.empty()) return fail("cannot sign " + args.positional[0]);
    std::printf("%s\n", sig.c_str());
    return 0;
}

int j5config(const Args& args, const std::string& key) {
    if (args.positional.size() != 2) return fail("j5config needs the xml file and the signature file");
    const std::string& xml = args.positional[0];
    struct stat st;
    if (::stat(xml.c_str(), &st) != 0) return fail("cannot examine " + xml);
    std::string sig = lfsign::SignFileSamples(key, xml, 0);
    if (sig.empty()) return fail("cannot sign " + xml);
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Signature>\n  <FileSize>" +
                       std::to_string(static_cast<unsigned long long>(st.st_size)) + "</FileSize>\n  <CheckSum>" +
                       sig + "</CheckSum>\n</Signature>\n";
    if (!writeFile(args.positional[1], text)) return fail("cannot write " + args.positional[1]);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return fail("usage: trv-sign codesign|member-guid|j5config --key K ...");
    Args args;
    if (!parse(argc, argv, args)) return fail("option without a value");
    std::string key;
    if (!loadKey(args, key)) return fail("no private key (--key)");
    const std::string mode = argv[1];
    if (mode == "codesign") return codesign(args, key);
    if (mode == "member-guid") return memberGuid(args, key);
    if (mode == "j5config") return j5config(args, key);
    return fail("unknown mode " + mode);
}
