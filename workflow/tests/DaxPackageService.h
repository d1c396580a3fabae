#pragma once

// The desktop application's download road for the helper's tests: a local
// package service with the application list and the library's package (a zip
// with a signed copy of the scripted library and "daxx" files, with its
// segment validation data and manifest).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "core/MessageData.h"
#include "standins/signing/CodeSigner.h"
#include "standins/signing/PssrSigner.h"
#include "testing/services/ServicesServer.h"
#include "testing/support/DaxPackage.h"
#include "testing/support/ScratchDir.h"

namespace daxtest {

// A signed copy of the scripted library (version 4.2.0) at path.
inline void SignedScriptedLibrary(const std::string& path) {
    namespace fs = std::filesystem;
    fs::create_directories(fs::path(path).parent_path());
    fs::copy_file(LF_SCRIPTED_DAX, path, fs::copy_options::overwrite_existing);
    std::string key, error;
    lfsign::ReadTextFile(std::string(LF_BINARY_DIR) + "/keys/codesign.key", key);
    lfsign::CodeSignRequest request;
    request.identifier = "com.tarvo.TarvoDAX";
    request.authorities = {"Tarvo Systems, Incorporated (LFBUILD)", "Lumenfield Build Signing CA",
                           "Lumenfield Build Root CA"};
    ASSERT_TRUE(lfsign::CodeSign(path, key, request, error)) << error;
}

inline void ChangeOneByte(const std::string& path) {
    std::string bytes = lftest::ReadFile(path);
    bytes[bytes.size() / 2] ^= 1;
    lftest::WriteFile(path, bytes);
}

class PackageService {
public:
    PackageService() {
        server_.serveCdn(cdn_.path());
        EXPECT_TRUE(server_.start());
        applications("4.3.0");
        package(1);
    }
    ~PackageService() { server_.stop(); }

    // The list describing the library's package at this version.
    void applications(const std::string& version) {
        lftest::WriteFile(cdn_ / "applications.xml", lftest::DaxApplicationsXml(server_.url("/cdn"), version));
    }
    // The package: the signed library (changed after signing when asked) and daxx files.
    void package(int daxxFiles, bool changeLibrary = false) {
        namespace fs = std::filesystem;
        const std::string tree = scratch_ / "tree";
        fs::remove_all(tree);
        SignedScriptedLibrary(tree + "/dax/TarvoDAX.dylib");
        if (changeLibrary) ChangeOneByte(tree + "/dax/TarvoDAX.dylib");
        for (int i = 0; i < daxxFiles; ++i) lftest::WriteFile(tree + "/dax/p" + std::to_string(i) + ".daxx", "x");
        std::string error;
        ASSERT_TRUE(lftest::WriteDaxPackage(tree, cdn_.path(), server_.url("/cdn"), error)) << error;
    }
    // A "downloadAndInstallOrvel" request naming this service.
    std::string request() const {
        return getMessageXMLForData({{"packageServiceURL", server_.url("/cdn/applications.xml")},
                                     {"IsNonZQProduct", "true"},
                                     {"IsZEBRequired", "false"},
                                     {"IsZQDRequired", "false"}});
    }
    size_t gets(const std::string& name) const { return server_.receivedCount("/cdn/" + name); }
    lftest::ServicesServer& server() { return server_; }

private:
    lftest::ScratchDir cdn_, scratch_;
    lftest::ServicesServer server_;
};

}  // namespace daxtest
