// The product catalogue step: the request, the release chosen from the
// catalogue and what it writes into the driver XML.
#include "core/ProductCatalogue.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "core/ApplicationContext.h"
#include "core/ConfigXml.h"
#include "core/ESDMetaData.h"
#include "core/PackageJob.h"
#include "testing/services/ServicesServer.h"
#include "testing/services/TestCertificates.h"
#include "testing/support/ScratchDir.h"
#include "utils/XMLParser1.h"

namespace {

using AMBRELUtils::XMLParser1;

struct Release {
    std::string id, version, platform;
    std::vector<std::vector<std::string>> languageSets;  // baseVersion, buildGuid, productVersion
};

std::string CatalogueOf(const std::vector<Release>& releases) {
    std::string xml = "<channels><channel><products>";
    for (const Release& r : releases) {
        xml += "<product id=\"" + r.id + "\" version=\"" + r.version + "\"><platforms>";
        for (const std::string& platform : {r.platform}) {
            size_t from = 0;
            // "a,b" lists several platforms with the same language sets.
            while (from <= platform.size()) {
                const size_t comma = platform.find(',', from);
                const std::string id = platform.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
                xml += "<platform id=\"" + id + "\">";
                for (const auto& set : r.languageSets)
                    xml += "<languageSet baseVersion=\"" + set[0] + "\" buildGuid=\"" + set[1] + "\" productVersion=\"" +
                           set[2] + "\"/>";
                xml += "</platform>";
                if (comma == std::string::npos) break;
                from = comma + 1;
            }
        }
        xml += "</platforms></product>";
    }
    return xml + "</products></channel></channels>";
}

const char* const kDriver =
    "<DriverInfo><ProductInfo><Name>Prism</Name><VerrinVersion>1.0.0</VerrinVersion><Platform>osx10</Platform>"
    "<Dependencies><Dependency><KORRCode>DEP</KORRCode><BaseVersion>3.0</BaseVersion></Dependency></Dependencies>"
    "</ProductInfo></DriverInfo>";

std::string Text(XMLParser1& doc, const std::string& query) {
    std::string value = "<none>";
    if (doc.getNodeForXQuery(query)) doc.stringValueForXQuery(query, value);
    return value;
}

struct Applied {
    std::string version, platform, guid, build;
    std::string depPlatform, depVersion, depBase;
    std::string productVersion, productPlatform;
};

Applied Apply(const std::string& catalogue, const std::string& code, bool onArm, const std::string& driverText = kDriver) {
    SingleProductData product(nullptr);
    product.korrCode = code;
    product.baseVersion = "2.0";
    product.verrinVersion = "1.0.0";
    product.platform = "osx10";
    XMLParser1 driver;
    EXPECT_TRUE(driver.initWithXMLString(driverText));
    ProductCatalogue::applyToDriver(catalogue, product, driver, onArm);
    const std::string info = "/DriverInfo/ProductInfo/", dep = info + "Dependencies/Dependency/";
    return {Text(driver, info + "VerrinVersion"),
            Text(driver, info + "Platform"),
            Text(driver, info + "BuildGuid"),
            Text(driver, info + "BuildVersion"),
            Text(driver, dep + "Platform"),
            Text(driver, dep + "VerrinVersion"),
            Text(driver, dep + "BaseVersion"),
            product.verrinVersion,
            product.platform};
}

TEST(CatalogueRelease, ChoosesTheNewestReleaseForTheBaseVersion) {
    const std::vector<std::string> base = {"2.0", "g1", "2.0.1"};
    struct Case {
        const char* what;
        std::vector<Release> catalogue;
        bool onArm;
        Applied expected;
    } cases[] = {
        {"numeric, not text order",
         {{"P", "2.10.0", "osx10-64", {base}}, {"P", "2.1.0", "osx10-64", {base}}, {"DEP", "3.1", "osx10-64", {{"x", "d", "3.1.5"}}}},
         false,
         {"2.10.0", "osx10-64", "g1", "2.0.1", "osx10-64", "3.1", "<none>", "2.10.0", "osx10-64"}},
        {"universal before Intel",
         {{"P", "5.0", "osx10-64,macuniversal", {base}}},
         false,
         {"5.0", "macuniversal", "g1", "2.0.1", "macuniversal", "", "<none>", "5.0", "macuniversal"}},
        {"last of two language sets",
         {{"P", "5.0", "osx10-64", {base, {"2.0", "g2", "2.0.2"}, {"9.0", "g9", "9.0.0"}}}},
         false,
         {"5.0", "osx10-64", "g2", "2.0.2", "osx10-64", "", "<none>", "5.0", "osx10-64"}},
        {"other base version only: product unchanged",
         {{"P", "5.0", "osx10-64", {{"1.0", "g", "1"}}}, {"DEP", "3.1", "osx10", {{"x", "d", "3.1.5"}}}},
         false,
         {"1.0.0", "osx10", "<none>", "<none>", "", "3.1", "<none>", "1.0.0", "osx10"}},
        {"Arm dependency on Apple silicon",
         {{"P", "5.0", "macarm64", {base}}, {"DEP", "3.1", "osx10-64,macarm64", {{"x", "d", "3.1.5"}}},
          {"DEP", "3.0", "macuniversal", {{"x", "old", "3.0.0"}}}},
         true,
         {"5.0", "macarm64", "g1", "2.0.1", "macarm64", "3.1", "<none>", "5.0", "macarm64"}},
        {"Intel dependency on Intel",
         {{"P", "5.0", "osx10-64", {base}}, {"DEP", "3.1", "osx10-64,macarm64", {{"x", "d", "3.1.5"}}}},
         false,
         {"5.0", "osx10-64", "g1", "2.0.1", "osx10-64", "3.1", "<none>", "5.0", "osx10-64"}},
        {"Arm release not asked for on Intel",
         {{"P", "5.0", "macarm64", {base}}},
         false,
         {"1.0.0", "osx10", "<none>", "<none>", "", "", "<none>", "1.0.0", "osx10"}},
    };
    for (const Case& c : cases) {
        const Applied got = Apply(CatalogueOf(c.catalogue), "P", c.onArm);
        const Applied& want = c.expected;
        EXPECT_EQ(got.version, want.version) << c.what;
        EXPECT_EQ(got.platform, want.platform) << c.what;
        EXPECT_EQ(got.guid, want.guid) << c.what;
        EXPECT_EQ(got.build, want.build) << c.what;
        EXPECT_EQ(got.depPlatform, want.depPlatform) << c.what;
        EXPECT_EQ(got.depVersion, want.depVersion) << c.what;
        EXPECT_EQ(got.depBase, want.depBase) << c.what;
        EXPECT_EQ(got.productVersion, want.productVersion) << c.what;
        EXPECT_EQ(got.productPlatform, want.productPlatform) << c.what;
    }
}

// A dependency's build comes from its chosen platform, without a base-version condition.
TEST(CatalogueRelease, DependencyGetsItsBuildAndKeepsOneOfEachChild) {
    SingleProductData product(nullptr);
    product.korrCode = "P";
    product.baseVersion = "2.0";
    XMLParser1 driver;
    ASSERT_TRUE(driver.initWithXMLString(kDriver));
    ProductCatalogue::applyToDriver(
        CatalogueOf({{"P", "5.0", "osx10-64", {{"2.0", "g1", "2.0.1"}}},
                     {"DEP", "3.1", "osx10-64", {{"7.0", "d1", "3.1.1"}, {"8.0", "d2", "3.1.2"}}}}),
        product, driver, false);
    std::string xml;
    ASSERT_TRUE(driver.getXMLString(xml));
    xml = std::regex_replace(xml, std::regex(">\\s+<"), "><");
    EXPECT_NE(xml.find("<Dependency><KORRCode>DEP</KORRCode><Platform>osx10-64</Platform><VerrinVersion>3.1"
                       "</VerrinVersion><BuildGuid>d2</BuildGuid><BuildVersion>3.1.2</BuildVersion></Dependency>"),
              std::string::npos)
        << xml;
    // The old Platform child is replaced, not repeated.
    EXPECT_NE(xml.find("<VerrinVersion>5.0</VerrinVersion><Dependencies>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("</Dependencies><Platform>osx10-64</Platform><BuildGuid>g1</BuildGuid>"), std::string::npos)
        << xml;
}

// A code with quotes selects exactly the element holding it, and the
// product queries built from it stay valid.
TEST(CatalogueRelease, ValuesStayOneStringLiteral) {
    for (const std::string code : {"a\"b", "a'b", "a\"b'c", "\"", "x\"'\"y"}) {
        XMLParser1 doc;
        ASSERT_TRUE(doc.initWithXMLString("<r><p id=\"other\"/></r>"));
        void* root = nullptr;
        ASSERT_TRUE(doc.getRootNode(root));
        void* child = nullptr;
        ASSERT_TRUE(doc.addChildToNode("p", "", root, child));
        ASSERT_TRUE(doc.addAttributeToNode(child, "id", code));
        int count = 0;
        EXPECT_TRUE(doc.getNodeListForXQuery("/r/p[@id=" + ProductCatalogue::xpathLiteral(code) + "]", &count)) << code;
        EXPECT_EQ(count, 1) << code;
        // A release of that code is found through every query.
        std::string escaped;
        for (char ch : code) escaped += ch == '"' ? std::string("&quot;") : std::string(1, ch);
        const Applied got = Apply(CatalogueOf({{escaped, "4.0", "osx10-64", {{"2.0", "g", "4.0.1"}}}}), code, false);
        EXPECT_EQ(got.version, "4.0") << code;
    }
}

TEST(CatalogueRelease, UnusableCatalogueChangesNothing) {
    for (const std::string& catalogue : {std::string(), std::string("<channels"), CatalogueOf({})}) {
        EXPECT_FALSE(ProductCatalogue::isUsable(catalogue));
        const Applied got = Apply(catalogue, "P", false);
        EXPECT_EQ(got.depBase, "3.0");
        EXPECT_EQ(got.depPlatform, "<none>");
        EXPECT_EQ(got.productVersion, "1.0.0");
    }
}

TEST(CatalogueRequest, AddressFromTheServiceAddressAndTheDriver) {
    struct Case {
        const char* service;
        const char* driver;
        bool arm;
        const char* url;
    } cases[] = {
        {"https://h/all", kDriver, false,
         "https://h/all?&channel=rvx&channel=zqm&channel=nozq&platform=macuniversal&platform=osx10&platform=osx10-64"
         "&payload=true&productType=Desktop&_type=xml"},
        {"https://h/all?a=1", "<DriverInfo", true,
         "https://h/all?a=1&channel=rvx&channel=zqm&channel=nozq&platform=macuniversal&platform=macarm64&platform=osx10"
         "&platform=osx10-64&payload=true&productType=Desktop&_type=xml"},
        {"https://h/all",
         "<DriverInfo><ProductInfo><Dependencies><TRVChannel>beta&amp;x=1</TRVChannel></Dependencies></ProductInfo>"
         "</DriverInfo>",
         false,
         "https://h/all?&channel=beta%26x%3D1&channel=zqm&channel=nozq&platform=macuniversal&platform=osx10"
         "&platform=osx10-64&payload=true&productType=Desktop&_type=xml"},
    };
    for (const Case& c : cases) {
        XMLParser1 driver;
        driver.initWithXMLString(c.driver);
        std::string logged;
        EXPECT_EQ(ProductCatalogue::requestUrl(c.service, driver, c.arm, &logged), c.url);
        EXPECT_EQ(logged + "&payload=true&productType=Desktop&_type=xml", c.url);
    }
}

// The download against the local catalogue service (TLS, test profile).
class Catalogue : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY"}) unsetenv(name);
        lftest::WriteFile(home_ / "Library/Logs/qup.trace", "");
        server_.on("GET", ".*/core/v5/products/all", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(answer_, "application/xml");
        });
        ASSERT_TRUE(server_.start());
        port_.reset(new lftest::ScopedEnv("TRV_SERVICES_PORT", std::to_string(server_.port())));
        ApplicationContext::getInstance();
        product_ = metadata_.getNewSingleProductObject();
        product_->korrCode = "P";
        product_->baseVersion = "2.0";
        product_->verrinVersion = "1.0.0";
        product_->properties.setProperty("driverXMLData", kDriver);
    }
    void TearDown() override {
        server_.stop();
        if (ApplicationContext::hasInstance()) ApplicationContext::deleteInstance();
    }
    std::vector<lftest::ReceivedRequest> Requests() const {
        std::vector<lftest::ReceivedRequest> found;
        for (const auto& r : server_.received())
            if (r.path.find("/core/v5/products/all") != std::string::npos) found.push_back(r);
        return found;
    }
    std::string Logs(const char* name) const { return lftest::ReadFile(home_ / ("Library/Logs/Lumenfield/Orvel/TarvoDownload/" + std::string(name))); }

    lftest::ScratchDir dir_, home_;
    lftest::ScopedEnv homeEnv_{"TRV_CONSOLE_HOME", home_.path()};
    lftest::TestCertificates certs_{dir_.path()};
    lftest::ScopedEnv ca_{"TRV_CA_BUNDLE", certs_.caFile};
    lftest::ScopedEnv deployment_{"TRV_DEPLOYMENT", "test"};
    lftest::ScopedEnv arch_{"TRV_OS_ARCH", "1"};
    lftest::ServicesServer server_{certs_.serverCert, certs_.serverKey};
    std::unique_ptr<lftest::ScopedEnv> port_;
    std::string answer_ = CatalogueOf({{"P", "2.10.0", "osx10-64", {{"2.0", "g1", "2.0.1"}}},
                                       {"P", "2.1.0", "osx10-64", {{"2.0", "g0", "2.0.0"}}}});
    ConfigXml config_;
    ESDMetaData metadata_{&config_};
    SingleProductData* product_ = nullptr;
};

TEST_F(Catalogue, RequestCarriesItsQueryAndHeadersAndNeverLogsTheKey) {
    metadata_.downloadProductTRVXML();
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].query,
              "&channel=rvx&channel=zqm&channel=nozq&platform=macuniversal&platform=osx10&platform=osx10-64"
              "&payload=true&productType=Desktop&_type=xml");
    EXPECT_EQ(requests[0].header("x-tarvo-app-id"), "orvc-qvcore-desktop");
    EXPECT_EQ(requests[0].header("x-api-key"), "KT_MW_JBX_2_5");
    EXPECT_EQ(requests[0].headerCount("User-Agent"), 1u);
    EXPECT_EQ(requests[0].header("User-Agent").rfind("Lumenfield/6.2.0.554/Mac-", 0), 0u) << requests[0].header("User-Agent");
    EXPECT_EQ(product_->verrinVersion, "2.10.0");
    EXPECT_EQ(product_->platform, "osx10-64");
    EXPECT_NE(product_->properties.getProperty("driverXMLData").find("<VerrinVersion>2.10.0</VerrinVersion>"),
              std::string::npos);
    const std::string installerLog = Logs("QVInstaller.log"), engineLog = Logs("DLM.log");
    EXPECT_NE(installerLog.find("Going to download the trv from url https://127.0.0.1:"), std::string::npos);
    EXPECT_FALSE(engineLog.empty());
    EXPECT_EQ(installerLog.find("KT_MW_JBX"), std::string::npos);
    EXPECT_EQ(engineLog.find("KT_MW_JBX"), std::string::npos);
}

TEST_F(Catalogue, AppleSiliconAsksForArm) {
    lftest::ScopedEnv arm("TRV_OS_ARCH", "2");
    metadata_.downloadProductTRVXML();
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].query.find("&platform=macuniversal&platform=macarm64&platform=osx10&platform=osx10-64&"),
              std::string::npos);
}

TEST_F(Catalogue, FetchedOnceButLoggedOnEveryCall) {
    metadata_.downloadProductTRVXML();
    SingleProductData* second = metadata_.getNewSingleProductObject();
    second->korrCode = "P";
    second->baseVersion = "2.0";
    second->properties.setProperty("driverXMLData", kDriver);
    metadata_.downloadProductTRVXML();
    EXPECT_EQ(Requests().size(), 1u);
    EXPECT_EQ(second->verrinVersion, "2.10.0");
    const std::string log = Logs("QVInstaller.log");
    size_t lines = 0;
    for (size_t at = log.find("Going to download the trv from url"); at != std::string::npos;
         at = log.find("Going to download the trv from url", at + 1))
        ++lines;
    EXPECT_EQ(lines, 2u);
}

TEST_F(Catalogue, FailedOrUnusableAnswerChangesNothingAndIsAskedAgain) {
    struct Case {
        const char* what;
        int status;
        std::string body;
    } cases[] = {{"server error", 500, answer_}, {"not XML", 0, "<channels"}, {"no products", 0, CatalogueOf({})}};
    for (const Case& c : cases) {
        server_.clearFaults();
        server_.clearReceived();
        if (c.status) {
            lftest::Fault fault;
            fault.status = c.status;
            server_.setFault("/core/v5/products/all", fault);
        }
        answer_ = c.body;
        metadata_.downloadProductTRVXML();
        EXPECT_GE(Requests().size(), 1u) << c.what;
        EXPECT_TRUE(metadata_.trvXml.empty()) << c.what;
        EXPECT_EQ(product_->verrinVersion, "1.0.0") << c.what;
        EXPECT_EQ(product_->properties.getProperty("driverXMLData"), kDriver) << c.what;
    }
    server_.clearFaults();
    server_.clearReceived();
    answer_ = CatalogueOf({{"P", "3.0", "osx10-64", {{"2.0", "g", "2.0.9"}}}});
    metadata_.downloadProductTRVXML();
    EXPECT_EQ(Requests().size(), 1u);
    EXPECT_EQ(product_->verrinVersion, "3.0");
}

TEST_F(Catalogue, UnparsableDriverBecomesEmpty) {
    metadata_.trvXml = answer_;
    product_->properties.setProperty("driverXMLData", "<DriverInfo");
    metadata_.downloadProductTRVXML();
    EXPECT_EQ(Requests().size(), 0u);
    EXPECT_EQ(product_->properties.getProperty("driverXMLData"), "");
    EXPECT_EQ(product_->verrinVersion, "1.0.0");
}

}  // namespace

namespace {

TEST(TempWorkFolder, PrivateAndRemovedWithItsContent) {
    std::string path;
    {
        TempWorkFolder folder;
        path = folder.path();
        ASSERT_EQ(path.rfind("/tmp/", 0), 0u);
        struct stat st;
        ASSERT_EQ(lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        EXPECT_EQ(st.st_uid, geteuid());
        lftest::WriteFile(path + "/sub/trv.xml", "x");
    }
    EXPECT_NE(access(path.c_str(), F_OK), 0);
}

}  // namespace
