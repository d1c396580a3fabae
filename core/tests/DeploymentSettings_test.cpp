#include "core/DeploymentSettings.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "standins/signing/PssrSigner.h"
#include "testing/support/ScratchDir.h"
#include "utils/CryptUtils.h"
#include "utils/XMLParser1.h"

using AMBRELUtils::CryptUtils;

TEST(DeploymentSettings, ProductionTable) {
    lftest::ScopedEnv profile("TRV_DEPLOYMENT", "");
    using E = DeploymentSettings::Environment;
    const std::string hosts[] = {
        DeploymentSettings::catalogueServiceHost(E::Production), DeploymentSettings::catalogueServiceHost(E::Stage),
        DeploymentSettings::catalogueServiceHost(E::QualityEngineering),
        DeploymentSettings::catalogueCdnHost(E::Production), DeploymentSettings::catalogueCdnHost(E::Stage),
        DeploymentSettings::catalogueCdnHost(E::QualityEngineering),
        DeploymentSettings::ingestServiceHost(E::Production), DeploymentSettings::ingestServiceHost(E::Stage)};
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_FALSE(hosts[i].empty());
        EXPECT_EQ(hosts[i].find('/'), std::string::npos) << "a host, not an address: " << hosts[i];
        for (size_t j = 0; j < i; ++j) EXPECT_NE(hosts[i], hosts[j]);
    }
    EXPECT_EQ(DeploymentSettings::homePageAddress().rfind("https://", 0), 0u);
    EXPECT_EQ(DeploymentSettings::homePageAddress().back(), '/');

    auto packages = DeploymentSettings::packageHostOrigins();
    auto consoles = DeploymentSettings::consoleHostOrigins();
    ASSERT_EQ(packages.size(), 8u);
    ASSERT_EQ(consoles.size(), 5u);
    for (const auto& origin : packages) EXPECT_EQ(origin.rfind("https://", 0), 0u) << origin;
    for (const auto& origin : consoles) EXPECT_NE(origin.back(), '/') << "origins end at the host";

    EXPECT_EQ(DeploymentSettings::catalogueApiKey(), "KT_MW_JBX_2_5");
    EXPECT_EQ(DeploymentSettings::featureFlagApiKey(), "KT_MW_JBX_6_9");
    EXPECT_EQ(DeploymentSettings::analyticsProject(), "irk-htr-ucocuow");
    EXPECT_EQ(DeploymentSettings::analyticsIngestType(), "ferrow");
    EXPECT_FALSE(DeploymentSettings::helperToolLabel().empty());
    EXPECT_EQ(DeploymentSettings::get("no such value"), "");
}

TEST(DeploymentSettings, TestProfilePointsAtLoopback) {
    lftest::ScopedEnv profile("TRV_DEPLOYMENT", "test");
    lftest::ScopedEnv port("TRV_SERVICES_PORT", "18443");
    EXPECT_EQ(DeploymentSettings::catalogueServiceHost(DeploymentSettings::Environment::Stage), "127.0.0.1:18443");
    EXPECT_EQ(DeploymentSettings::homePageAddress(), "https://127.0.0.1:18443/");
    EXPECT_EQ(DeploymentSettings::ingestServiceHost(DeploymentSettings::Environment::Stage), "127.0.0.1:18443");
    EXPECT_EQ(DeploymentSettings::ingestServiceHost(DeploymentSettings::Environment::Production), "127.0.0.1:18443");
    for (const auto& origin : DeploymentSettings::packageHostOrigins()) EXPECT_EQ(origin, "https://127.0.0.1:18443");
    EXPECT_EQ(DeploymentSettings::catalogueApiKey(), "KT_MW_JBX_2_5");
    {
        lftest::ScopedEnv bad("TRV_SERVICES_PORT", "80/evil");
        EXPECT_EQ(DeploymentSettings::homePageAddress(), "https://127.0.0.1:8443/");
    }
}

TEST(DeploymentSettings, OverridesForTests) {
    DeploymentSettings::overrideForTesting(DeploymentSettings::kHomePageAddress, "https://127.0.0.1:1/");
    DeploymentSettings::overrideForTesting("consoleHostOrigin.1", "https://console.test");
    EXPECT_EQ(DeploymentSettings::homePageAddress(), "https://127.0.0.1:1/");
    EXPECT_EQ(DeploymentSettings::consoleHostOrigins().front(), "https://console.test");
    DeploymentSettings::clearOverridesForTesting();
    EXPECT_NE(DeploymentSettings::homePageAddress(), "https://127.0.0.1:1/");
}

TEST(DeploymentSettings, BuiltInKeysAreTheBuildsOwn) {
    const std::string metadata = DeploymentSettings::metadataPublicKey();
    EXPECT_EQ(metadata.size(), 564u);
    CryptUtils::RSAKeyParts key;
    ASSERT_EQ(CryptUtils::GetRSAKeyFromString(key, metadata, false), 0);
    EXPECT_EQ(key.modulus.length, 384u);
    CryptUtils::RSAKeyParts codesign;
    EXPECT_EQ(CryptUtils::GetRSAKeyFromString(codesign, DeploymentSettings::codeSigningPublicKey(), false), 0);

    // The J5Config key: 384-byte modulus, 1-byte exponent, matching the build's signer.
    CryptUtils::CryptData data;
    DeploymentSettings::j5ConfigKey(data.key);
    EXPECT_EQ(data.key.modulus.length, 384u);
    EXPECT_EQ(data.key.publicExponent.length, 1u);
    std::string priv;
    ASSERT_TRUE(lfsign::ReadTextFile(std::string(LF_BINARY_DIR) + "/keys/j5config.key", priv));
    lftest::ScratchDir dir;
    lftest::WriteFile(dir / "J5Config.xml", "<J5Config/>");
    data.type = CryptUtils::kMD5FileSamples;
    data.filePath = dir / "J5Config.xml";
    data.size = 11;
    data.signature = lfsign::SignFileSamples(priv, data.filePath, 0);
    EXPECT_EQ(CryptUtils::CheckSignature(data), 0);
}

TEST(DeploymentSettings, J5ConfigSignatureFileFromTheSigningTool) {
    lftest::ScratchDir dir;
    const std::string xml = dir / "J5Config.xml";
    const std::string sig = dir / "J5Config.sig";
    lftest::WriteFile(xml, "<J5Config><config><namespace name='kov.bootstrapper'/></config></J5Config>\n");
    const std::string bin = LF_BINARY_DIR;
    ASSERT_EQ(std::system((bin + "/standins/trv-sign j5config --key " + bin + "/keys/j5config.key " + xml + " " + sig)
                              .c_str()),
              0);

    AMBRELUtils::XMLParser1 parser;
    ASSERT_TRUE(parser.initWithXMLPath(sig));
    std::string size;
    CryptUtils::CryptData data;
    ASSERT_TRUE(parser.stringValueForXQuery("/Signature/FileSize", size));
    ASSERT_TRUE(parser.stringValueForXQuery("/Signature/CheckSum", data.signature));
    data.type = CryptUtils::kMD5FileSamples;
    data.filePath = xml;
    data.size = std::strtoull(size.c_str(), nullptr, 0);
    DeploymentSettings::j5ConfigKey(data.key);
    EXPECT_EQ(CryptUtils::CheckSignature(data), 0);

    lftest::WriteFile(xml, "<J5Config><config><namespace name='kov.bootstrapper'/></config></J5Config>\n\n");
    EXPECT_EQ(CryptUtils::CheckSignature(data), 5);
}
