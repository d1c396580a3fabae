#include "testing/support/DaxPackage.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "utils/validators/ValidatorFactory.h"

namespace lftest {

namespace {

bool writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace

std::string DaxApplicationsXml(const std::string& secureBase, const std::string& libraryVersion) {
    return "<applications><cdn><secure>" + secureBase +
           "</secure></cdn><application><name>ZQLBS</name><packageSets><packageSet><packages>"
           "<package><version>" + libraryVersion + "</version><manifestUrl>/dax-manifest.xml</manifestUrl>"
           "<assetSize>1</assetSize></package></packages></packageSet></packageSets></application>"
           "<application><name>Lumenfield</name><version>6.2.0</version><packageSets><packageSet>"
           "<packages><package><version>6.2.0</version><manifestUrl>/app.xml</manifestUrl>"
           "<assetSize>1</assetSize></package></packages></packageSet></packageSets></application>"
           "</applications>";
}

bool ZipTree(const std::string& folder, const std::string& zip, std::string& error) {
    // Python's zipfile keeps each file's mode in the entry, as the seals of
    // the bundles inside need.
    const char* script =
        "import os,sys,zipfile\n"
        "root=sys.argv[1]\n"
        "with zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "    for base, dirs, files in os.walk(root):\n"
        "        dirs.sort()\n"
        "        for name in sorted(dirs) + sorted(files):\n"
        "            path = os.path.join(base, name)\n"
        "            z.write(path, os.path.relpath(path, root))\n";
    std::error_code ignored;
    std::filesystem::remove(zip, ignored);
    const std::string command = "python3 -c " + quoted(script) + " " + quoted(folder) + " " + quoted(zip);
    if (std::system(command.c_str()) != 0) {
        error = "could not zip " + folder;
        return false;
    }
    return true;
}

bool WriteDaxPackage(const std::string& tree, const std::string& cdnFolder, const std::string& cdnBase,
                     std::string& error) {
    const std::string zip = cdnFolder + "/dax.zip";
    if (!ZipTree(tree, zip, error)) return false;
    ValidatorFactory factory;
    std::unique_ptr<ValidatorBase> validator(factory.createFromType("TYPE2"));
    if (!validator || !validator->createSignatureFile(zip, cdnFolder + "/dax.zip.validation.xml", 0x200000)) {
        error = "no validation data for " + zip;
        return false;
    }
    const std::string manifest =
        "<manifest><version>1.0</version><asset_list><asset><asset_type>ZIP</asset_type>"
        "<validation_data>" + cdnBase + "/dax.zip.validation.xml</validation_data>"
        "<asset_path>" + cdnBase + "/dax.zip</asset_path><sequence_no>1</sequence_no>"
        "<asset_size>" + std::to_string(std::filesystem::file_size(zip)) + "</asset_size><actions><action>"
        "<name>extract</name><type>1</type><sequence_no>1</sequence_no></action></actions>"
        "</asset></asset_list></manifest>";
    if (!writeText(cdnFolder + "/dax-manifest.xml", manifest)) {
        error = "cannot write the manifest";
        return false;
    }
    return true;
}

}  // namespace lftest
