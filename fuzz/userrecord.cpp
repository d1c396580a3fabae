// The identity SDK's stored user record, as other programs of the suite may
// have written it into secure storage.
// Entry point: tarvo::ryx::internal UserPrincipalDao::ReadStoredRecord (the
// record store's read road after the storage read: JSON reader, record
// form, checks, device token parser), then the record form written again.
// Input: the stored text.
// The SDK's log lies under the scratch folder's home, and nothing else appears.

#include <cstdlib>
#include <filesystem>

#include "fuzz/support/FuzzSupport.h"
#include "identity/platform/StringUtils.h"
#include "identity/platform/UserPrincipalDao.h"
#include "identity/storage/StorageManager.h"

using namespace tarvo::ryx::internal;

namespace {

const UserPrincipalDao& store() {
    // No storage: only the read road after it is reached.
    static const UserPrincipalDao* dao =
        new UserPrincipalDao(std::make_unique<UserPrincipalDaoConfig>(std::unique_ptr<StorageManager>()));
    return *dao;
}

// The entity written again as a stored record reads back the same.
void CheckRewrite(const UserPrincipalEntity& entity) {
    UserPrincipalStoredEntity again(entity.GetId(), entity.GetCreationTimestamp(),
                                    entity.GetModificationTimestamp(), entity.GetDeviceToken(),
                                    entity.GetEncryptedIdentifierForOZMInteraction());
    std::string text;
    if (!again.Serialize(text)) return;
    UserPrincipalDaoOperationStatus reread = UserPrincipalDaoSuccess;
    const std::unique_ptr<UserPrincipalEntity> back = store().ReadStoredRecord(text, reread);
    LF_FUZZ_CHECK(back && back->GetUserId() == entity.GetUserId() &&
                  back->GetDeviceToken() == entity.GetDeviceToken() &&
                  back->GetEncryptedIdentifierForOZMInteraction() ==
                      entity.GetEncryptedIdentifierForOZMInteraction() &&
                  back->GetCreationTimestamp() == entity.GetCreationTimestamp() &&
                  back->GetModificationTimestamp() == entity.GetModificationTimestamp());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    lffuzz::QuietLog();
    std::filesystem::create_directories(lffuzz::ScratchFolder() + "/home/Library/Logs/RYX");
    setenv("TRV_ROOT", (lffuzz::ScratchFolder() + "/root").c_str(), 1);
    setenv("TRV_CONSOLE_HOME", (lffuzz::ScratchFolder() + "/home").c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string stored(reinterpret_cast<const char*>(data), size);
    UserPrincipalDaoOperationStatus status = UserPrincipalDaoSuccess;
    const std::unique_ptr<UserPrincipalEntity> entity = store().ReadStoredRecord(stored, status);
    LF_FUZZ_CHECK((entity != nullptr) == (status == UserPrincipalDaoSuccess));
    LF_FUZZ_CHECK(status == UserPrincipalDaoSuccess || status == UserPrincipalDaoUnreadable ||
                  status == UserPrincipalDaoIncomplete || status == UserPrincipalDaoBadDeviceToken);
    if (entity) {
        // What the checks let through is complete, and its plain identifier is left to the manager.
        LF_FUZZ_CHECK(!entity->GetId().empty() && !entity->GetDeviceToken().empty() &&
                      entity->GetCreationTimestamp() != 0 && entity->GetModificationTimestamp() != 0);
        LF_FUZZ_CHECK(entity->GetIdentifierForOZMInteraction().empty());
        // Written again and read back, the record is the same (the writer
        // replaces what is not UTF-8).
        if (StringUtils::IsValidUTF8(entity->GetId()) && StringUtils::IsValidUTF8(entity->GetDeviceToken()) &&
            StringUtils::IsValidUTF8(entity->GetEncryptedIdentifierForOZMInteraction())) {
            CheckRewrite(*entity);
        }
    }
    lffuzz::CheckScratchHoldsOnly({"home/", "root/"}, {"home/"});
    return 0;
}
