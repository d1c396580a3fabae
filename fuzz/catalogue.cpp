// Server documents: the product catalogue (channels of products with their
// platforms and language sets) applied to a product's driver XML.
// Entry point: ProductCatalogue::applyToDriver. The first input byte chooses
// the processor (bit 0: Apple silicon); the rest is the catalogue.

#include "core/ProductCatalogue.h"
#include "core/SingleProductData.h"
#include "fuzz/support/FuzzSupport.h"
#include "utils/XMLParser1.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    lffuzz::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool onArm = data[0] & 1;
    const std::string catalogue(reinterpret_cast<const char*>(data) + 1, size - 1);
    SingleProductData product(nullptr);
    product.korrCode = "PRSM";
    product.baseVersion = "2.0";
    product.verrinVersion = "1.0.0";
    product.platform = "osx10";
    AMBRELUtils::XMLParser1 driver;
    driver.initWithXMLString(
        "<DriverInfo><ProductInfo><VerrinVersion>1.0.0</VerrinVersion><Platform>osx10</Platform><Dependencies>"
        "<Dependency><KORRCode>DEP\"'</KORRCode><BaseVersion>3.0</BaseVersion></Dependency></Dependencies>"
        "</ProductInfo></DriverInfo>");
    ProductCatalogue::applyToDriver(catalogue, product, driver, onArm);
    std::string xml;
    LF_FUZZ_CHECK(driver.getXMLString(xml));
    if (!ProductCatalogue::isUsable(catalogue)) {
        // Nothing usable: nothing written.
        LF_FUZZ_CHECK(product.verrinVersion == "1.0.0" && product.platform == "osx10");
        LF_FUZZ_CHECK(xml.find("BaseVersion") != std::string::npos);
    }
    // A chosen platform is one of the candidates.
    LF_FUZZ_CHECK(product.platform == "osx10" || product.platform == "macuniversal" || product.platform == "osx10-64" ||
                  (onArm && product.platform == "macarm64"));
    return 0;
}
