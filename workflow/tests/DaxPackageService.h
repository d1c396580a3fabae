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
#include "platform/tools/CodeSigner.h"
#include "platform/tools/PssrSigner.h"
#include "testing/services/ServicesServer.h"
#include "testing/support/ScratchDir.h"
#include "utils/validators/ValidatorFactory.h"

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
        lftest::WriteFile(cdn_ / "applications.xml",
                          "<applications><cdn><secure>" + server_.url("/cdn") +
                              "</secure></cdn><application><name>ZQLBS</name><packageSets><packageSet><packages>"
                              "<package><version>" + version + "</version><manifestUrl>/dax-manifest.xml</manifestUrl>"
                              "<assetSize>1</assetSize></package></packages></packageSet></packageSets></application>"
                              "<application><name>Lumenfield</name><version>6.2.0</version><packageSets><packageSet>"
                              "<packages><package><version>6.2.0</version><manifestUrl>/app.xml</manifestUrl>"
                              "<assetSize>1</assetSize></package></packages></packageSet></packageSets></application>"
                              "</applications>");
    }
    // The package: the signed library (changed after signing when asked) and daxx files.
    void package(int daxxFiles, bool changeLibrary = false) {
        namespace fs = std::filesystem;
        const std::string tree = scratch_ / "tree";
        fs::remove_all(tree);
        SignedScriptedLibrary(tree + "/dax/TarvoDAX.dylib");
        if (changeLibrary) ChangeOneByte(tree + "/dax/TarvoDAX.dylib");
        for (int i = 0; i < daxxFiles; ++i) lftest::WriteFile(tree + "/dax/p" + std::to_string(i) + ".daxx", "x");
        const std::string zip = cdn_ / "dax.zip";
        fs::remove(zip);
        lftest::WriteFile(scratch_ / "zipper.py",
                          "import os,sys,zipfile\n"
                          "with zipfile.ZipFile(sys.argv[2], 'w') as z:\n"
                          "    for name in sorted(os.listdir(sys.argv[1] + '/dax')):\n"
                          "        z.write(sys.argv[1] + '/dax/' + name, 'dax/' + name)\n");
        ASSERT_EQ(std::system(("python3 '" + scratch_ / "zipper.py" + "' '" + tree + "' '" + zip + "'").c_str()), 0);
        ValidatorFactory factory;
        std::unique_ptr<ValidatorBase> validator(factory.createFromType("TYPE2"));
        ASSERT_TRUE(validator && validator->createSignatureFile(zip, cdn_ / "dax.zip.validation.xml", 0x200000));
        lftest::WriteFile(cdn_ / "dax-manifest.xml",
                          "<manifest><version>1.0</version><asset_list><asset><asset_type>ZIP</asset_type>"
                          "<validation_data>" + server_.url("/cdn/dax.zip.validation.xml") + "</validation_data>"
                          "<asset_path>" + server_.url("/cdn/dax.zip") + "</asset_path><sequence_no>1</sequence_no>"
                          "<asset_size>" + std::to_string(fs::file_size(zip)) + "</asset_size><actions><action>"
                          "<name>extract</name><type>1</type><sequence_no>1</sequence_no></action></actions>"
                          "</asset></asset_list></manifest>");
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
