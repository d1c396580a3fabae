#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "identity/frame/RYXLibFactory.h"
#include "identity/platform/DeviceIdentifier.h"
#include "platform/PlatformSettings.h"
#include "testing/support/ScratchDir.h"

namespace {

using namespace tarvo::ryx::internal;

// printf TEXT | sha256sum
const char* const kShaABC = "b5d4045c3f466fa91fe2cc6abe79232a1a57cdf104f7a26e716e0a1e2789df78";
const char* const kShaUuidPhysical =
    "4666a0ecec46e3c61cc066fe866dcc0e280ec55ccb1fc27a59aa1dad7b61da68";  // "U-1.0"
const char* const kShaUuidVirtual =
    "5ff5386567b52e69cd9c26e3e4f2f4a7c6d5a8728f8c669ccb059aa053afc067";  // "U-1.1"
// "alice" followed by the device fallback.
const char* const kShaAliceFallback = "f89cc19a2f922ba160bbe6e789c59dc12f219ba488f1b51cd86295f66a5848ad";

// Identifiers are kept for the process: every case starts from an empty cache.
class DeviceIdentifiers : public ::testing::Test {
protected:
    DeviceIdentifiers() { DeviceIdentifierManager::PruneCache(); }
    ~DeviceIdentifiers() override { DeviceIdentifierManager::PruneCache(); }

    static std::string forMode(int mode) {
        std::string id = "stale";
        EXPECT_EQ(DeviceIdentifierManager::GetDeviceIdentifierForMode(DeviceIdentifierMode(mode), id), 0u);
        return id;
    }

    lftest::ScopedEnv user_{"TRV_CONSOLE_USER", "alice"};
    lftest::ScopedEnv uuid_{"TRV_HW_UUID", "U-1"};
};

TEST_F(DeviceIdentifiers, ModesFromTheSerialNumberAndTheConsoleUser) {
    {
        lftest::ScopedEnv serial("TRV_HW_SERIAL", "ABC");
        EXPECT_EQ(forMode(0), kShaABC);
        // Any unknown mode is the device mode.
        EXPECT_EQ(forMode(7), kShaABC);
        const std::string user = forMode(2);
        EXPECT_EQ(user.size(), 64u);
        EXPECT_NE(user, kShaAliceFallback);
        const std::string joined = forMode(1);
        ASSERT_EQ(joined.size(), 129u);
        EXPECT_EQ(joined[64], '-');
        EXPECT_EQ(joined, std::string(kShaABC) + "-" + user);
    }
    DeviceIdentifierManager::PruneCache();
    lftest::ScopedEnv noSerial("TRV_HW_SERIAL", "");
    EXPECT_EQ(forMode(0), kRyxDeviceFallbackIdentifier);
    EXPECT_EQ(forMode(2), kShaAliceFallback);
    EXPECT_EQ(forMode(1), std::string(kRyxDeviceFallbackIdentifier) + "-" + kShaAliceFallback);
}

TEST_F(DeviceIdentifiers, FallbacksAreDistinctLowerCaseDigests) {
    const std::string device = kRyxDeviceFallbackIdentifier, user = kRyxOSUserFallbackIdentifier;
    EXPECT_NE(device, user);
    for (const std::string& id : {device, user}) {
        EXPECT_EQ(id.size(), 64u);
        EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    }
}

TEST_F(DeviceIdentifiers, WithoutAConsoleUserTheOSUserFallback) {
    lftest::ScopedUnsetEnv noOverride("TRV_CONSOLE_USER");
    lftest::ScopedUnsetEnv noSudo("SUDO_USER");
    lftest::ScopedUnsetEnv noSudoUid("SUDO_UID");
    lftest::ScopedUnsetEnv noRequester("TRV_REQUESTING_UID");
    lftest::ScopedEnv pkexec("PKEXEC_UID", "3999999999");
    lftest::ScopedEnv serial("TRV_HW_SERIAL", "ABC");
    if (!platform::PlatformSettings::get().consoleUser().empty()) {
        GTEST_SKIP() << "a process that is not root always has its own user as the console user";
    }
    std::string id;
    EXPECT_EQ(GetOSUserIdentifier(id), 0u);
    EXPECT_EQ(id, kRyxOSUserFallbackIdentifier);
    EXPECT_EQ(forMode(1), std::string(kShaABC) + "-" + kRyxOSUserFallbackIdentifier);
}

TEST_F(DeviceIdentifiers, PlatformIdentifier) {
    struct Case {
        const char* serial;
        const char* uuid;
        std::string id;
        long long code;
        std::string text;
    };
    const Case cases[] = {
        {"ABC", "U-1", kShaUuidPhysical, 0, ""},
        {"0", "U-1", kShaUuidVirtual, 0, ""},
        {"ABC", "", kRyxDeviceFallbackIdentifier, -1, "IORegistryEntryCreateCFProperty Failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.serial) + "/" + c.uuid);
        lftest::ScopedEnv serial("TRV_HW_SERIAL", c.serial);
        lftest::ScopedEnv uuid("TRV_HW_UUID", c.uuid);
        std::string id;
        long long code = 99;
        std::string text = "stale";
        EXPECT_EQ(GetPlatformDeviceID(id, code, text), 0u);
        EXPECT_EQ(id, c.id);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(text, c.text);

        // The factory's getter reports the same.
        code = 99;
        text = "stale";
        EXPECT_EQ(RYXLibFactory::GetInstance()->GetPlatformID(code, text), c.id);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(text, c.text);
    }
}

TEST_F(DeviceIdentifiers, KeptUntilPruned) {
    // The serial number is read on each call; the scope restores the variable.
    lftest::ScopedEnv serial("TRV_HW_SERIAL", "ABC");
    EXPECT_EQ(forMode(0), kShaABC);
    ::setenv("TRV_HW_SERIAL", "", 1);
    EXPECT_EQ(forMode(0), kShaABC);
    EXPECT_EQ(RYXLibFactory::GetInstance()->GetDeviceID(), kShaABC);
    EXPECT_EQ(DeviceIdentifierManager::PruneCache(), 0u);
    EXPECT_EQ(forMode(0), kRyxDeviceFallbackIdentifier);
    EXPECT_EQ(RYXLibFactory::GetInstance()->GetDeviceID(), kRyxDeviceFallbackIdentifier);

    // The SDK's reset forgets them too.
    ::setenv("TRV_HW_SERIAL", "ABC", 1);
    RYXLibFactory::ResetState();
    EXPECT_EQ(forMode(0), kShaABC);
}

TEST_F(DeviceIdentifiers, ThreadsThatMissTheCacheTogetherAgree) {
    lftest::ScopedEnv serial("TRV_HW_SERIAL", "ABC");
    std::vector<std::string> ids(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < ids.size(); ++i) {
        threads.emplace_back([&ids, i] {
            DeviceIdentifierManager::GetDeviceIdentifierForMode(DeviceIdentifierMode(i % 3), ids[i]);
        });
    }
    for (std::thread& t : threads) t.join();
    for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(ids[i], forMode(static_cast<int>(i % 3))) << i;
}

TEST_F(DeviceIdentifiers, FactoryOSUserIdIsReadOnce) {
    lftest::ScopedEnv serial("TRV_HW_SERIAL", "");
    RYXLibFactory::ResetState();
    EXPECT_EQ(RYXLibFactory::GetInstance()->GetOSUserId(false), kShaAliceFallback);
    lftest::ScopedEnv other("TRV_CONSOLE_USER", "bob");
    EXPECT_EQ(RYXLibFactory::GetInstance()->GetOSUserId(true), kShaAliceFallback);
    RYXLibFactory::ResetState();
    EXPECT_NE(RYXLibFactory::GetInstance()->GetOSUserId(false), kShaAliceFallback);
}

TEST_F(DeviceIdentifiers, ChainsAndValidity) {
    lftest::ScopedEnv serial("TRV_HW_SERIAL", "ABC");
    // Over the plain identifier the device decorator gives the bare device identifier.
    std::unique_ptr<DeviceIdentifier> device =
        DeviceIdentifierForDevice::GetInstance(DeviceIdentifier::GetInstance());
    bool valid = true;
    // A fresh decorator forms its identifier first; another letter case is another identifier.
    std::string upper = kShaABC;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(device->IsDeviceIdentifierValid(upper, valid), 1u);
    EXPECT_FALSE(valid);
    EXPECT_EQ(device->IsDeviceIdentifierValid(kShaABC, valid), 0u);
    EXPECT_TRUE(valid);
    EXPECT_EQ(device->IsDeviceIdentifierValid(std::string(kShaABC) + "0", valid), 1u);
    EXPECT_FALSE(valid);

    // The plain identifier is empty and never valid.
    std::unique_ptr<DeviceIdentifier> plain = DeviceIdentifier::GetInstance();
    std::string id = "x";
    EXPECT_EQ(plain->GetDeviceIdentifier(id), 0u);
    EXPECT_EQ(id, "");
    EXPECT_EQ(plain->IsDeviceIdentifierValid("", valid), 1u);
    EXPECT_FALSE(valid);

    // The virtual-desktop chain is the OS-user identifier alone.
    std::unique_ptr<DeviceIdentifier> vdi =
        DeviceIdentifierForVDI::GetInstance(DeviceIdentifier::GetInstance());
    std::string user;
    ASSERT_EQ(vdi->GetDeviceIdentifier(id), 0u);
    ASSERT_EQ(GetOSUserIdentifier(user), 0u);
    EXPECT_EQ(id, user);
}

}  // namespace
