// Product descriptions: the driver XML of a product, the suite description
// and its ProductInfo elements, the UI configuration, and the installed
// suite's J5Config file with its signature file.
// Entry points: ESDMetaData::initWithDriverXML and initWithSuiteInfoXML,
// SingleProductData::initWithSuiteProductXML and removeBaseVersionInDriverXML,
// ConfigXml::initWithESDConfigXML, StartupConfiguration::parseOrvelConfigXml.
// Input: [mode byte] document NUL signature file. The document is every
// reader's input. Mode bit 0: a suite of the maker's own kind; bit 1: the
// J5Config signature file is the input's, otherwise one made for the
// document with the build's J5Config key, so that its properties are read.

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "core/ConfigXml.h"
#include "core/ESDMetaData.h"
#include "core/SingleProductData.h"
#include "core/StartupConfiguration.h"
#include "fuzz/support/FuzzSupport.h"
#include "standins/signing/PssrSigner.h"
#include "utils/CommandLineParser.h"

namespace {

std::string& j5Key() {
    static std::string key;
    return key;
}

std::string& j5Folder() {
    static std::string folder;
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    lffuzz::QuietLog();
    // The installed suite's folder lies under a system root of our own.
    const std::string root = lffuzz::ScratchFolder() + "/root";
    j5Folder() = root + "/Applications/Utilities/Tarvo Lumenfield";
    std::filesystem::create_directories(j5Folder());
    setenv("TRV_ROOT", root.c_str(), 1);
    setenv("TRV_CONSOLE_HOME", (lffuzz::ScratchFolder() + "/home").c_str(), 1);
    if (!lfsign::ReadTextFile(std::string(LF_FUZZ_KEY_DIR) + "/j5config.key", j5Key())) {
        lffuzz::Fail(__FILE__, __LINE__, "the build's J5Config key");
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const unsigned mode = data[0];
    const std::vector<std::string> fields = lffuzz::SplitFields(data + 1, size - 1, 2);
    const std::string& document = fields[0];
    const bool kovSuite = mode & 1;
    const std::string path = lffuzz::WriteScratchFile(
        "description.xml", reinterpret_cast<const uint8_t*>(document.data()), document.size());

    ConfigXml config;
    {
        ESDMetaData product(&config);
        try {
            if (product.initWithDriverXML(path)) LF_FUZZ_CHECK(product.getProducts().size() == 1);
        } catch (const std::exception&) {
            // Without Language elements the locales come from the running
            // bundle's Application.json, which the fuzzer has none of.
        }
    }
    {
        ESDMetaData suite(&config);
        suite.initWithSuiteInfoXML(path, kovSuite);
        for (const SingleProductData* product : suite.getProducts()) LF_FUZZ_CHECK(product != nullptr);
    }
    {
        SingleProductData product(&config);
        product.initWithSuiteProductXML(document, kovSuite);
        std::string driver = document;
        product.removeBaseVersionInDriverXML(driver);
    }
    ConfigXml ui;
    ui.initWithESDConfigXML(document);

    // J5Config.xml beside its signature file.
    const std::string xmlPath = j5Folder() + "/J5Config.xml";
    lffuzz::WriteFileAt(xmlPath, document);
    std::string signature = fields[1];
    if (!(mode & 2)) {
        signature = "<Signature><FileSize>" + std::to_string(document.size()) + "</FileSize><CheckSum>" +
                    lfsign::SignFileSamples(j5Key(), xmlPath, 0) + "</CheckSum></Signature>";
    }
    lffuzz::WriteFileAt(j5Folder() + "/J5Config.sig", signature);
    AMBRELUtils::CommandLineParser parser;
    ConfigXml store;
    StartupConfiguration(kModeProductInstall, parser, store, nullptr, "").parseOrvelConfigXml();
    return 0;
}
