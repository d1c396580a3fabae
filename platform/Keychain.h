#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::keychain {

// The keychain the identity SDK keeps its items in: generic-password items
// named by (service, account), one store per domain, answering the OS
// status numbers of the keychain it stands in for. The user keychain is
// "<console home>/Library/Keychains/trv-user.db", the system keychain
// "<root>/Library/Keychains/trv-system.db" (owned by root); a store is made
// only by its owner, the console user or root. Item data is
// encrypted at rest under one key per store, held by the desktop's Secret
// Service when the session has one, else in a 0600 key file beside the
// store. Every call may be made from any thread.

using OSStatus = int32_t;

constexpr OSStatus kSuccess = 0;
constexpr OSStatus kWritePermission = -61;          // the store was opened read-only
constexpr OSStatus kParam = -50;
constexpr OSStatus kDuplicateItem = -25299;
constexpr OSStatus kItemNotFound = -25300;
constexpr OSStatus kInvalidKeychain = -25295;       // a store file that cannot be used
constexpr OSStatus kNoDefaultKeychain = -25307;     // no store and no right to create one
constexpr OSStatus kInteractionNotAllowed = -25308; // the store's key cannot be reached

// The four-character type code 'note'.
constexpr uint32_t kTypeNote = 0x6e6f7465;

enum Domain : int { DomainUser = 0, DomainSystem = 1 };

// Handles; each made by a call below is released with Release.
struct Keychain {
    Domain domain;
};
struct ItemRef {
    Domain domain;
    std::string service;
    std::string account;
};
// One entry of an access list.
struct Acl {
    std::vector<std::string> applications;
    std::string description;
    uint32_t promptSelector = 0;
};
// An access object: its entries, and the item it was copied from (empty
// service for a new one), where a changed entry is recorded.
struct Access {
    std::string descriptor;
    std::vector<Acl> entries;
    ItemRef item{DomainUser, "", ""};
};
void Release(Keychain* keychain);
void Release(ItemRef* item);
void Release(Access* access);

struct ItemAttributes {
    uint32_t type = 0;
    std::chrono::microseconds created{0};
    std::chrono::microseconds modified{0};  // since 1970, to the microsecond
};

// Searches the user keychain, then the system keychain. Each out-parameter
// is filled only when given.
OSStatus CopyMatching(const std::string& service, const std::string& account, std::string* data,
                      ItemAttributes* attributes, ItemRef** item);
OSStatus Delete(const std::string& service, const std::string& account);
// kDuplicateItem when (service, account) exists in that keychain.
OSStatus CreateFromContent(const Keychain* keychain, const std::string& service, const std::string& account,
                           uint32_t type, const std::string& data, const Access* access);
// Sets type and data; the modification time becomes now.
OSStatus ModifyAttributesAndData(const ItemRef* item, uint32_t type, const std::string& data);
OSStatus CopyAccess(const ItemRef* item, Access** access);
OSStatus AccessCreate(const std::string& descriptor, Access** access);
OSStatus AccessCopyAclList(const Access* access, std::vector<Acl*>& entries);
OSStatus AclCopyContents(const Acl* acl, std::vector<std::string>& applications, std::string& description,
                         uint32_t& promptSelector);
// Recorded with the access's item, if it has one.
OSStatus AclSetContents(Access* access, Acl* acl, const std::vector<std::string>& applications,
                        const std::string& description, uint32_t promptSelector);
// Non-zero when the domain's store cannot be opened (or, for the system
// keychain, created by a process that is not root).
OSStatus CopyDomainDefault(Domain domain, Keychain** keychain);
OSStatus Unlock(const Keychain* keychain);

// Where the store of a domain keeps its key: "secret-service", "file", or
// "" before the store holds one.
std::string KeyHolder(Domain domain);
// The store file of a domain.
std::string StorePath(Domain domain);

// Fault injection for tests; inert until a test sets it.
enum class Op : int {
    CopyMatching,
    Delete,
    Create,
    Modify,
    CopyAccess,
    AccessCreate,
    AclList,
    AclContents,
    AclSet,
    DomainDefault,
    Unlock,
    Count
};
// The next `times` calls of op answer status without doing anything.
void InjectStatus(Op op, OSStatus status, int times);
// Every later call of op first sleeps this long.
void InjectDelay(Op op, std::chrono::milliseconds delay);
unsigned CallCount(Op op);
// Clears injections and counters and closes the cached stores (so that a
// test can change the home or the environment between calls).
void ResetForTesting();

}  // namespace platform::keychain
