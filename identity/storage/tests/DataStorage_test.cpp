/*
 * Pins down two basics of the storage vocabulary: the text form of a status, and the independence
 * of the routers the factory hands out. Nothing is stored or read here.
 */
#include <gtest/gtest.h>

#include <functional>

#include "identity/storage/DataStorage.h"
#include "identity/storage/SecureStorageStatus.h"
#include "identity/storage/tests/SdkStorageTestEnv.h"

namespace {

using namespace tarvo::ryx::internal;

TEST(StorageVocabulary, StatusTextIsTheFixedLabelAndTheNumber) {
    const std::string eight = SecureStorageStatusToString(SecureStorageItemNotFound);
    // Twenty characters of label plus the single digit 8. The label is then cut from this text and
    // reused, so the other checks compare only the number that follows it.
    ASSERT_EQ(eight.size(), 21u);
    EXPECT_EQ(eight.substr(20), "8");
    const std::string label = eight.substr(0, 20);
    EXPECT_EQ(SecureStorageStatusToString(SecureStorageRemoveFailed), label + "17");
    EXPECT_EQ(SecureStorageStatusToString(SecureStorageSuccess), label + "0");
    EXPECT_EQ(SecureStorageStatusToString(SecureStorageStatus(-3)), label + "-3");
}

TEST(StorageVocabulary, EveryCallBuildsAFreshRouterThatKeepsItsInputs) {
    auto first = DataStorage::GetInstance(DataStorageExecutionModeNormal, EncryptionEntropyBlob());
    // 1 << 40 does not fit in 32 bits, so a router that narrowed the second entropy field would
    // return 0 instead.
    auto second = DataStorage::GetInstance(DataStorageExecutionModeVirtualDesktop, EncryptionEntropyBlob{7, 1ULL << 40});
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.get(), second.get());
    for (const auto* router : {first.get(), second.get()}) {
        EXPECT_FALSE(router->GetErrorInfo().IsSysErrorOccured());
        EXPECT_FALSE(router->GetKeychainRetryFlag());
        EXPECT_EQ(router->GetComponentName().size(), 11u);
    }
    EXPECT_EQ(second->GetExecutionMode(), DataStorageExecutionModeVirtualDesktop);
    EXPECT_EQ(second->GetEntropy().mValue32, 7u);
    EXPECT_EQ(second->GetEntropy().mValue64, 1ULL << 40);
    EXPECT_EQ(first->GetEntropy().mValue64, 0u);
}

}  // namespace
