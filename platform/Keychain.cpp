/*
 * Keeps items in one SQLite database per domain, their data encrypted with AES-GCM under a key of
 * the store's own, and answers callers with OSStatus codes. An item call first consults the fault
 * table, then opens its store afresh, fetches the key when data has to be sealed or opened, and
 * runs its SQL. The key itself stays out of the database, which records only whether the Secret
 * Service or a key file holds it. No connection outlives a call, so the handles given out carry
 * just a domain, an item's names or an access list. Threads share the fault table and the cache of
 * keys, each under its own mutex.
 */
#include "platform/Keychain.h"

#include <cryptopp/aes.h>
#include <cryptopp/gcm.h>
#include <cryptopp/osrng.h>
#include <fcntl.h>
#include <libsecret/secret.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/FdIO.h"
#include "platform/PlatformSettings.h"

namespace platform::keychain {
namespace {

// 32 bytes select AES-256. This size and the two below are part of the stored format: with other
// values neither the existing key files nor the sealed items could be read back.
constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
// These two words are written to the meta table of each store that has a key. StoreKey takes any
// other word for a key out of reach, so renaming one would lock existing stores.
constexpr const char* kHolderSecretService = "secret-service";
constexpr const char* kHolderFile = "file";
// The data of an item that cannot be decrypted with its store's key.
constexpr OSStatus kDecode = -26275;

// The schema is built once, on first use, and keeps its address for the whole process. Zeroing the
// struct first leaves an unnamed entry after the single attribute, which is how libsecret finds
// the end of the list.
const SecretSchema* KeySchema() {
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "org.lumenfield.trv.KeychainKey";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"trv-keychain", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}

// ---- fault injection ----

struct Fault {
    OSStatus status = 0;
    // How many more calls get the injected status; Injected counts it down, and at zero the calls
    // do their real work again.
    int times = 0;
    // Unlike the status, the delay is not used up: it holds back each call of the operation until
    // it is changed or reset.
    std::chrono::milliseconds delay{0};
    unsigned calls = 0;
};
std::mutex g_faultMutex;
std::array<Fault, size_t(Op::Count)> g_faults;

// Counts the call; true with status set when an injected answer replaces it.
bool Injected(Op op, OSStatus& status) {
    std::chrono::milliseconds delay{0};
    bool injected = false;
    {
        std::lock_guard<std::mutex> lock(g_faultMutex);
        // Indexed by the enum's value, so an Op must lie below Op::Count.
        Fault& f = g_faults[size_t(op)];
        ++f.calls;
        delay = f.delay;
        if (f.times > 0) {
            --f.times;
            status = f.status;
            injected = true;
        }
    }
    // Sleeps after the lock is released, so a delayed operation does not hold up other threads'
    // calls. The delay applies whether or not the answer is injected.
    if (delay.count() > 0) std::this_thread::sleep_for(delay);
    return injected;
}

// ---- keys ----

std::mutex g_keyMutex;
// Keys already reached, by store file identity, so that a session's
// Secret Service is asked once per store and process.
std::map<std::string, std::string> g_keys;

// Tells whether a session bus is configured at all. Without one SecretLookup and SecretStore fail
// at once, and a new user store gets a key file instead.
bool SessionBusPresent() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return address && *address;
}

// A key is raw bytes and may contain a zero, while the Secret Service call takes a C string, so
// the key travels as 64 hex digits. Byte 175 gives digits[10] and digits[15], "af". The unsigned
// loop variable keeps the shifted index from going negative.
std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Takes only what Hex writes for a key: exactly 64 digits, in lower case. "af" becomes 10 * 16 +
// 15 = 175. On false, bytes may hold the part decoded so far.
bool Unhex(const std::string& text, std::string& bytes) {
    if (text.size() != kKeySize * 2) return false;
    bytes.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        auto nibble = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            return -1;
        };
        const int hi = nibble(text[i]), lo = nibble(text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        bytes += char(hi * 16 + lo);
    }
    return true;
}

bool SecretLookup(const std::string& storePath, std::string& key) {
    if (!SessionBusPresent()) return false;
    GError* error = nullptr;
    // The store's path is the attribute value that tells one store's key from another's, so it
    // must be spelled exactly as SecretStore was given it. A null text means either an error or no
    // such entry; both count as not reached.
    gchar* text = secret_password_lookup_sync(KeySchema(), nullptr, &error, "trv-keychain", storePath.c_str(),
                                              nullptr);
    if (error) g_error_free(error);
    if (!text) return false;
    const bool ok = Unhex(text, key);
    // The text is libsecret's allocation and holds the key, so it goes back through the library's
    // own call, which wipes the memory before freeing it.
    secret_password_free(text);
    return ok;
}

bool SecretStore(const std::string& storePath, const std::string& key) {
    if (!SessionBusPresent()) return false;
    GError* error = nullptr;
    const gboolean ok =
        secret_password_store_sync(KeySchema(), SECRET_COLLECTION_DEFAULT, "Lumenfield keychain key",
                                   Hex(key).c_str(), nullptr, &error, "trv-keychain", storePath.c_str(), nullptr);
    if (error) g_error_free(error);
    return ok;
}

// ---- the store file ----

struct Store {
    Domain domain = DomainUser;
    std::string path;
    std::string folder;
    std::string identity;  // "dev:ino" of the store file
    uid_t owner = 0;
    sqlite3* db = nullptr;
    bool readOnly = false;
    Store() = default;
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;
    ~Store() {
        // Needed even after a failed open, since SQLite normally hands back a connection then too.
        // The v2 call also tolerates a statement that is not finalized yet.
        if (db) sqlite3_close_v2(db);
    }
};

// The user folder hangs on the console user's home, not on the user running this process, so a
// root process looks at the same store as the console user does.
std::string FolderOf(Domain domain) {
    const PlatformSettings& settings = PlatformSettings::get();
    return domain == DomainSystem ? settings.underRoot("/Library/Keychains")
                                  : settings.consoleHome() + "/Library/Keychains";
}

// A prepared statement that remembers a failed prepare: the binds then do nothing and step returns
// the prepare's error, so a whole chain needs one check at its end. Bind positions count from 1,
// column positions from 0.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) { rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool ok() const { return rc_ == SQLITE_OK; }
    Statement& bindBlob(int at, const std::string& bytes) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so a temporary such as the result of Seal
        // may be passed. An empty string binds a blob of length zero, not NULL, which the NOT NULL
        // columns require.
        if (ok()) sqlite3_bind_blob(stmt_, at, bytes.data(), int(bytes.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& bind(int at, const std::string& text) {
        if (ok()) sqlite3_bind_text(stmt_, at, text.data(), int(text.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& bind(int at, long long value) {
        if (ok()) sqlite3_bind_int64(stmt_, at, value);
        return *this;
    }
    int step() { return ok() ? sqlite3_step(stmt_) : rc_; }
    std::string column(int at) const {
        const void* data = sqlite3_column_blob(stmt_, at);
        // SQLite returns a null pointer for a blob of length zero as well as for NULL; both come
        // out as an empty string. The length is asked for after the blob, so it belongs to the
        // same representation of the value.
        return data ? std::string(static_cast<const char*>(data), size_t(sqlite3_column_bytes(stmt_, at))) : "";
    }
    long long integer(int at) const { return sqlite3_column_int64(stmt_, at); }

private:
    sqlite3_stmt* stmt_ = nullptr;
    int rc_ = SQLITE_ERROR;
};

OSStatus SqliteStatus(int rc) {
    // Extended codes carry the primary one in their low byte: SQLITE_CONSTRAINT_PRIMARYKEY, 1555,
    // masks to 19, SQLITE_CONSTRAINT.
    switch (rc & 0xff) {
        case SQLITE_OK:
        case SQLITE_DONE:
        case SQLITE_ROW: return kSuccess;
        case SQLITE_READONLY: return kWritePermission;
        // This is how CreateFromContent reports an existing item: the primary key on service and
        // account refuses the second row.
        case SQLITE_CONSTRAINT: return kDuplicateItem;
        case SQLITE_FULL: return -34;  // disk full
        case SQLITE_NOMEM: return -108;
        case SQLITE_BUSY:
        case SQLITE_LOCKED: return -25293;  // the store stays held by another process
        default: return kInvalidKeychain;
    }
}

// Runs sql, waiting out a store another connection holds. SQLite answers
// busy at once, without its busy handler, where waiting could deadlock two
// connections (a new store's set-up, a read turning into a write); an open
// transaction is rolled back before the next try.
int ExecWaiting(sqlite3* db, const char* sql) {
    // The deadline is looked at after an attempt, so there is at least one. An attempt may itself
    // wait in the connection's busy handler, so the whole can last longer than five seconds.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        const int primary = rc & 0xff;
        if ((primary != SQLITE_BUSY && primary != SQLITE_LOCKED) || std::chrono::steady_clock::now() >= until)
            return rc;
        // Autocommit is off while a transaction is open. Left open, it would make the next try's
        // BEGIN fail with an error that is not a busy one.
        if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Makes each missing folder from the top down. For "/a/b" the search from index 2 finds the second
// slash and makes "/a"; the next finds none, so substr takes the whole path, makes "/a/b" and the
// loop ends. Folders that exist already are passed over.
bool MakeFolders(const std::string& folder) {
    for (size_t at = 1; at != std::string::npos;) {
        at = folder.find('/', at + 1);
        const std::string part = folder.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

// Opens the store of a domain. Without create, a store that does not exist
// answers kItemNotFound. The folder must be the expected owner's alone and
// reached without links; the file is a regular 0600 file of that owner.
OSStatus OpenStore(Domain domain, bool create, Store& store) {
    store.domain = domain;
    store.folder = FolderOf(domain);
    store.path = StorePath(domain);
    // The user keychain belongs to the console user, the system keychain to
    // root; only its owner makes one (a root process never makes a user's).
    store.owner = domain == DomainSystem ? 0 : PlatformSettings::get().consoleUid();
    // The comparison is with the effective user, because that user will own the new files, and the
    // checks further down refuse a store with another owner.
    const bool mayCreate = create && ::geteuid() == store.owner;
    struct stat st;
    if (::lstat(store.folder.c_str(), &st) != 0) {
        // The two answers serve two kinds of caller: one that wants to write learns that there is
        // no keychain, one that searches sees a plain miss and goes on to the next domain.
        if (!mayCreate) return create ? kNoDefaultKeychain : kItemNotFound;
        if (!MakeFolders(store.folder)) return kInvalidKeychain;
    }
    const uid_t owner = store.owner;
    std::string error;
    OwnedFd dir(OpenWithoutLinks(store.folder, O_RDONLY | O_DIRECTORY, error, [owner](const struct stat& s, bool last) {
        // The strict test applies to the last component only. The mask 077 covers all rights of
        // group and others: 0700 passes, while 0750 leaves 050 and is refused.
        return !last || (S_ISDIR(s.st_mode) && s.st_uid == owner && (s.st_mode & 077) == 0);
    }));
    if (dir.get() < 0) return kInvalidKeychain;
    // Points into store.path just behind the folder and its slash, giving for example
    // "trv-user.db". It relies on StorePath beginning with the same folder.
    const char* name = store.path.c_str() + store.folder.size() + 1;
    if (::fstatat(dir.get(), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) return kInvalidKeychain;
        if (!mayCreate) return create ? kNoDefaultKeychain : kItemNotFound;
        // O_EXCL makes sure that this call creates the file. If another process was quicker,
        // EEXIST is accepted and its file goes through the same checks below as any existing one.
        OwnedFd made(::openat(dir.get(), name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (made.get() < 0 && errno != EEXIST) return kInvalidKeychain;
        if (::fstatat(dir.get(), name, &st, AT_SYMLINK_NOFOLLOW) != 0) return kInvalidKeychain;
    }
    if (!S_ISREG(st.st_mode) || st.st_uid != owner || (st.st_mode & 077) != 0) return kInvalidKeychain;
    // The path is part of the identity too, in the form path@dev:ino. A store file replaced by one
    // with a new inode therefore does not get the old file's cached key.
    store.identity = store.path + "@" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    if (sqlite3_open_v2(store.path.c_str(), &store.db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
        return kInvalidKeychain;
    }
    sqlite3_busy_timeout(store.db, 5000);
    // SQLite may fall back to a read-only connection although writing was asked for. The set-up is
    // then skipped, and lookups work only if the tables exist already, which the probe below finds
    // out.
    store.readOnly = sqlite3_db_readonly(store.db, "main") == 1;
    if (!store.readOnly) {
        // In WAL mode readers and a writer do not block each other.
        int rc = ExecWaiting(store.db, "PRAGMA journal_mode=WAL");
        // This runs at every writable open, so the tables are made only where they are missing.
        // BEGIN IMMEDIATE takes the write lock first, which lines up processes opening a new store
        // at the same moment.
        if (rc == SQLITE_OK)
            rc = ExecWaiting(store.db,
                             "BEGIN IMMEDIATE;"
                             "CREATE TABLE IF NOT EXISTS genp(service TEXT NOT NULL, account TEXT NOT NULL,"
                             " type INTEGER NOT NULL, data BLOB NOT NULL, cdate INTEGER NOT NULL,"
                             " mdate INTEGER NOT NULL, acl BLOB NOT NULL, PRIMARY KEY(service, account));"
                             "CREATE TABLE IF NOT EXISTS meta(name TEXT PRIMARY KEY, value TEXT NOT NULL);"
                             "COMMIT;");
        if (rc != SQLITE_OK) {
            // The batch stops at its first failing statement, which can leave the transaction
            // open.
            if (!sqlite3_get_autocommit(store.db)) sqlite3_exec(store.db, "ROLLBACK", nullptr, nullptr, nullptr);
            return SqliteStatus(rc);
        }
    }
    // A damaged file shows itself on the first read.
    Statement probe(store.db, "SELECT count(*) FROM genp");
    // A count yields a row even for an empty table, so anything else means that the table is
    // missing or cannot be read.
    if (!probe.ok() || probe.step() != SQLITE_ROW) return kInvalidKeychain;
    return kSuccess;
}

}  // namespace

// Stays outside the unnamed namespace because it belongs to the unit's interface; OpenStore above
// already calls it through its declaration.
std::string StorePath(Domain domain) {
    return FolderOf(domain) + (domain == DomainSystem ? "/trv-system.db" : "/trv-user.db");
}

namespace {

// An empty result means that no key is recorded, but a failed read gives the same. StoreKey
// therefore asks again under the write lock before it makes a key.
std::string Holder(Store& store) {
    Statement s(store.db, "SELECT value FROM meta WHERE name = 'keyholder'");
    return s.step() == SQLITE_ROW ? s.column(0) : "";
}

std::string KeyFilePath(const Store& store) {
    return store.folder + (store.domain == DomainSystem ? "/trv-system.key" : "/trv-user.key");
}

// The limit of 33 bytes, one more than a key, keeps a longer file from passing as a 32-byte key.
// Owner and mode are tested as for the store file, against the store's owner and not the current
// user, so root can read a user's key.
bool ReadKeyFile(const Store& store, std::string& key) {
    std::string error;
    const uid_t owner = store.owner;
    OwnedFd fd(OpenWithoutLinks(KeyFilePath(store), O_RDONLY, error, [owner](const struct stat& s, bool last) {
        return !last || (S_ISREG(s.st_mode) && s.st_uid == owner && (s.st_mode & 077) == 0);
    }));
    return fd.get() >= 0 && ReadAll(fd.get(), key, kKeySize + 1) && key.size() == kKeySize;
}

// O_EXCL means that an existing key file is never overwritten, as its key may be the only one that
// opens the items. The fsync comes before StoreKey records the holder, so the record does not
// reach the database ahead of the key.
bool WriteKeyFile(const Store& store, const std::string& key) {
    OwnedFd fd(::open(KeyFilePath(store).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    return fd.get() >= 0 && WriteAll(fd.get(), key.data(), key.size()) && ::fsync(fd.get()) == 0;
}

// The store's key. Without create, a store that has none yet answers
// kItemNotFound (it holds no item). A key that the store records but this
// process cannot reach answers kInteractionNotAllowed; no second key is
// ever made for one store.
OSStatus StoreKey(Store& store, bool create, std::string& key) {
    // Held to the end, slow Secret Service calls included, so that two threads cannot both ask for
    // or make the key of one store.
    std::lock_guard<std::mutex> lock(g_keyMutex);
    auto known = g_keys.find(store.identity);
    if (known != g_keys.end()) {
        key = known->second;
        return kSuccess;
    }
    std::string holder = Holder(store);
    if (holder.empty()) {
        if (!create) return kItemNotFound;
        if (store.readOnly) return kWritePermission;
        // A key made by another user would lock its owner out of the store.
        if (::geteuid() != store.owner) return kInteractionNotAllowed;
        // The write lock makes one process the maker; the others see its record.
        const int rc = ExecWaiting(store.db, "BEGIN IMMEDIATE");
        if (rc != SQLITE_OK) return SqliteStatus(rc);
        // Another process may have recorded its key between the first look and the lock. The
        // second look notices that, and the code goes on to fetch that key.
        holder = Holder(store);
        if (holder.empty()) {
            CryptoPP::AutoSeededRandomPool rng;
            std::string made(kKeySize, '\0');
            rng.GenerateBlock(reinterpret_cast<CryptoPP::byte*>(&made[0]), made.size());
            // The key is put away before the record is written, so the record never names a holder
            // without a key. A system store always uses a file; a user store does so when the
            // Secret Service does not take the key.
            if (store.domain == DomainUser && SecretStore(store.path, made)) {
                holder = kHolderSecretService;
            } else if (WriteKeyFile(store, made)) {
                holder = kHolderFile;
            } else {
                sqlite3_exec(store.db, "ROLLBACK", nullptr, nullptr, nullptr);
                return kInvalidKeychain;
            }
            Statement record(store.db, "INSERT INTO meta(name, value) VALUES('keyholder', ?)");
            if (record.bind(1, holder).step() != SQLITE_DONE ||
                sqlite3_exec(store.db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
                sqlite3_exec(store.db, "ROLLBACK", nullptr, nullptr, nullptr);
                // A key file left behind would make the next attempt fail, since WriteKeyFile
                // refuses an existing one. A Secret Service entry needs no such step: storing
                // again under the same attributes replaces it.
                if (holder == kHolderFile) ::unlink(KeyFilePath(store).c_str());
                return kInvalidKeychain;
            }
            // Cached only after the commit, so the cache holds no key that the store does not
            // record.
            g_keys[store.identity] = made;
            key = made;
            return kSuccess;
        }
        // Nothing was written on this path; the commit just gives up the write lock before the key
        // is fetched.
        sqlite3_exec(store.db, "COMMIT", nullptr, nullptr, nullptr);
    }
    const bool reached = holder == kHolderSecretService ? SecretLookup(store.path, key)
                         : holder == kHolderFile        ? ReadKeyFile(store, key)
                                                        : false;
    if (!reached) return kInteractionNotAllowed;
    g_keys[store.identity] = key;
    return kSuccess;
}

// The zero byte marks where the service ends: "ab" with "c" and "a" with "bc" would otherwise both
// give "abc". The result is authenticated but not stored, so sealed data copied to another item's
// row fails to open there.
std::string AssociatedData(const std::string& service, const std::string& account) {
    return service + std::string(1, '\0') + account;
}

// The layout is nonce, ciphertext, tag: 5 bytes of plain text give 12 + 5 + 16 = 33. Each call
// draws a new random nonce, even for the same item, because GCM loses its protection when a nonce
// is used twice with one key.
std::string Seal(const std::string& key, const std::string& service, const std::string& account,
                 const std::string& plain) {
    CryptoPP::AutoSeededRandomPool rng;
    std::string out(kNonceSize + plain.size() + kTagSize, '\0');
    auto* bytes = reinterpret_cast<CryptoPP::byte*>(&out[0]);
    rng.GenerateBlock(bytes, kNonceSize);
    CryptoPP::GCM<CryptoPP::AES>::Encryption gcm;
    gcm.SetKeyWithIV(reinterpret_cast<const CryptoPP::byte*>(key.data()), key.size(), bytes, kNonceSize);
    const std::string aad = AssociatedData(service, account);
    gcm.EncryptAndAuthenticate(bytes + kNonceSize, bytes + kNonceSize + plain.size(), kTagSize, bytes, kNonceSize,
                               reinterpret_cast<const CryptoPP::byte*>(aad.data()), aad.size(),
                               reinterpret_cast<const CryptoPP::byte*>(plain.data()), plain.size());
    return out;
}

bool Open(const std::string& key, const std::string& service, const std::string& account,
          const std::string& sealed, std::string& plain) {
    // Keeps the subtraction below from wrapping around. 28 bytes is the shortest valid input and
    // stands for empty data; 33 bytes leave 5.
    if (sealed.size() < kNonceSize + kTagSize) return false;
    const auto* bytes = reinterpret_cast<const CryptoPP::byte*>(sealed.data());
    const size_t size = sealed.size() - kNonceSize - kTagSize;
    plain.assign(size, '\0');
    CryptoPP::GCM<CryptoPP::AES>::Decryption gcm;
    gcm.SetKeyWithIV(reinterpret_cast<const CryptoPP::byte*>(key.data()), key.size(), bytes, kNonceSize);
    const std::string aad = AssociatedData(service, account);
    // plain is filled while the tag is being checked, so its content counts only when this returns
    // true.
    return gcm.DecryptAndVerify(reinterpret_cast<CryptoPP::byte*>(&plain[0]), bytes + kNonceSize + size, kTagSize,
                                bytes, kNonceSize, reinterpret_cast<const CryptoPP::byte*>(aad.data()), aad.size(),
                                bytes + kNonceSize, size);
}

long long NowMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// An access list as stored with an item: one line per entry, its fields and
// application paths separated by tabs (a path holding a tab or a line feed
// is not kept).
std::string SerialiseAcl(const std::vector<Acl>& entries) {
    std::string out;
    for (const Acl& acl : entries) {
        // An entry with selector 3, description "x" and one application becomes "3", tab, "x",
        // tab, the path and a line feed. ParseAcl depends on this order.
        out += std::to_string(acl.promptSelector) + "\t" + acl.description;
        for (const std::string& app : acl.applications) {
            if (app.find_first_of("\t\n") == std::string::npos) out += "\t" + app;
        }
        out += "\n";
    }
    return out;
}

std::vector<Acl> ParseAcl(const std::string& text) {
    std::vector<Acl> entries;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, '\t');) fields.push_back(field);
        // Also guards the begin() + 2 below. Exactly two fields make an entry without
        // applications.
        if (fields.size() < 2) continue;
        Acl acl;
        acl.promptSelector = uint32_t(std::strtoul(fields[0].c_str(), nullptr, 10));
        acl.description = fields[1];
        acl.applications.assign(fields.begin() + 2, fields.end());
        entries.push_back(acl);
    }
    return entries;
}

// The order decides: an item in the user's store hides one of the same names in the system store,
// for reading and for deleting.
const Domain kSearchList[] = {DomainUser, DomainSystem};

}  // namespace

// Callers hand back through these what the functions below allocate with new; null is allowed. The
// Acl pointers from AccessCopyAclList are not among them, as they point into their Access.
void Release(Keychain* keychain) { delete keychain; }
void Release(ItemRef* item) { delete item; }
void Release(Access* access) { delete access; }

OSStatus CopyMatching(const std::string& service, const std::string& account, std::string* data,
                      ItemAttributes* attributes, ItemRef** item) {
    OSStatus status = kSuccess;
    if (Injected(Op::CopyMatching, status)) return status;
    // Remembers why the user's store could not be searched. The system store is still tried, and a
    // hit there wins; only when it has no match either does the caller get this failure instead of
    // a plain miss.
    OSStatus userFailure = kSuccess;
    for (Domain domain : kSearchList) {
        Store store;
        status = OpenStore(domain, false, store);
        // A system keychain this process cannot open is not on its search list.
        if (status != kSuccess) {
            if (domain == DomainUser && status != kItemNotFound) userFailure = status;
            continue;
        }
        Statement s(store.db, "SELECT type, data, cdate, mdate FROM genp WHERE service = ? AND account = ?");
        const int rc = s.bind(1, service).bind(2, account).step();
        if (rc != SQLITE_ROW) {
            if (rc != SQLITE_DONE && domain == DomainUser) userFailure = SqliteStatus(rc);
            continue;
        }
        // The key is fetched only when the data is wanted, so attributes and references can be had
        // even while the key is out of reach.
        if (data) {
            std::string key;
            status = StoreKey(store, false, key);
            // Here the item exists but its store records no key, so "not found" would mislead; the
            // data simply cannot be decrypted. The search does not go on to the system store after
            // such a failure.
            if (status != kSuccess) return status == kItemNotFound ? kDecode : status;
            if (!Open(key, service, account, s.column(1), *data)) return kDecode;
        }
        if (attributes) {
            attributes->type = uint32_t(s.integer(0));
            attributes->created = std::chrono::microseconds(s.integer(2));
            attributes->modified = std::chrono::microseconds(s.integer(3));
        }
        if (item) *item = new ItemRef{domain, service, account};
        return kSuccess;
    }
    return userFailure != kSuccess ? userFailure : kItemNotFound;
}

OSStatus Delete(const std::string& service, const std::string& account) {
    OSStatus status = kSuccess;
    if (Injected(Op::Delete, status)) return status;
    OSStatus userFailure = kSuccess;
    for (Domain domain : kSearchList) {
        Store store;
        status = OpenStore(domain, false, store);
        if (status != kSuccess) {
            if (domain == DomainUser && status != kItemNotFound) userFailure = status;
            continue;
        }
        Statement s(store.db, "DELETE FROM genp WHERE service = ? AND account = ?");
        const int rc = s.bind(1, service).bind(2, account).step();
        if (rc != SQLITE_DONE) return SqliteStatus(rc);
        // A DELETE that matches nothing succeeds too, so the row count decides whether to try the
        // next store. At most one store is changed per call: with the item in both, the first call
        // removes the user's and a second one the system's.
        if (sqlite3_changes(store.db) > 0) return kSuccess;
    }
    return userFailure != kSuccess ? userFailure : kItemNotFound;
}

// Makes the store and its key on first use where the process may. An item that already exists is
// left as it was and answers kDuplicateItem.
OSStatus CreateFromContent(const Keychain* keychain, const std::string& service, const std::string& account,
                           uint32_t type, const std::string& data, const Access* access) {
    OSStatus status = kSuccess;
    if (Injected(Op::Create, status)) return status;
    if (!keychain) return kParam;
    Store store;
    status = OpenStore(keychain->domain, true, store);
    if (status != kSuccess) return status;
    if (store.readOnly) return kWritePermission;
    std::string key;
    status = StoreKey(store, true, key);
    if (status != kSuccess) return status;
    const long long now = NowMicros();
    Statement s(store.db, "INSERT INTO genp(service, account, type, data, cdate, mdate, acl) VALUES(?, ?, ?, ?, ?, ?, ?)");
    s.bind(1, service).bind(2, account).bind(3, (long long)type).bindBlob(4, Seal(key, service, account, data));
    // Both dates start out equal; a later modification moves only mdate.
    s.bind(5, now).bind(6, now).bindBlob(7, access ? SerialiseAcl(access->entries) : std::string());
    return SqliteStatus(s.step());
}

// Replaces type and data in the one store the reference names, without a search. The creation date
// and the access list stay. The data is sealed anew for the item's names, which must be those in
// the WHERE clause or it could not be opened again.
OSStatus ModifyAttributesAndData(const ItemRef* item, uint32_t type, const std::string& data) {
    OSStatus status = kSuccess;
    if (Injected(Op::Modify, status)) return status;
    if (!item) return kParam;
    Store store;
    status = OpenStore(item->domain, false, store);
    if (status != kSuccess) return status;
    if (store.readOnly) return kWritePermission;
    std::string key;
    status = StoreKey(store, true, key);
    if (status != kSuccess) return status;
    Statement s(store.db, "UPDATE genp SET type = ?, data = ?, mdate = ? WHERE service = ? AND account = ?");
    s.bind(1, (long long)type).bindBlob(2, Seal(key, item->service, item->account, data)).bind(3, NowMicros());
    const int rc = s.bind(4, item->service).bind(5, item->account).step();
    if (rc != SQLITE_DONE) return SqliteStatus(rc);
    // The reference holds names, not a row, so the item may have been deleted since it was looked
    // up; the UPDATE then changes nothing.
    return sqlite3_changes(store.db) > 0 ? kSuccess : kItemNotFound;
}

// The result carries the item along with its list, which is how AclSetContents later knows the row
// to update. An empty stored list gives an Access without entries.
OSStatus CopyAccess(const ItemRef* item, Access** access) {
    OSStatus status = kSuccess;
    if (Injected(Op::CopyAccess, status)) return status;
    if (!item || !access) return kParam;
    Store store;
    status = OpenStore(item->domain, false, store);
    if (status != kSuccess) return status;
    Statement s(store.db, "SELECT acl FROM genp WHERE service = ? AND account = ?");
    const int rc = s.bind(1, item->service).bind(2, item->account).step();
    if (rc == SQLITE_DONE) return kItemNotFound;
    if (rc != SQLITE_ROW) return SqliteStatus(rc);
    *access = new Access{"", ParseAcl(s.column(0)), *item};
    return kSuccess;
}

OSStatus AccessCreate(const std::string& descriptor, Access** access) {
    OSStatus status = kSuccess;
    if (Injected(Op::AccessCreate, status)) return status;
    if (!access) return kParam;
    Acl owner;
    // The new Access gets this single entry, with no applications added. Its item has an empty
    // service name, which marks the list as belonging to no stored item.
    owner.description = descriptor;
    *access = new Access{descriptor, {owner}, ItemRef{DomainUser, "", ""}};
    return kSuccess;
}

OSStatus AccessCopyAclList(const Access* access, std::vector<Acl*>& entries) {
    OSStatus status = kSuccess;
    if (Injected(Op::AclList, status)) return status;
    if (!access) return kParam;
    entries.clear();
    // The pointers lead into access->entries itself, so that AclSetContents can change an entry in
    // place. They are valid only while the Access lives and its vector is not resized.
    for (const Acl& acl : access->entries) entries.push_back(const_cast<Acl*>(&acl));
    return kSuccess;
}

OSStatus AclCopyContents(const Acl* acl, std::vector<std::string>& applications, std::string& description,
                         uint32_t& promptSelector) {
    OSStatus status = kSuccess;
    if (Injected(Op::AclContents, status)) return status;
    if (!acl) return kParam;
    applications = acl->applications;
    description = acl->description;
    promptSelector = acl->promptSelector;
    return kSuccess;
}

// Changes the entry in memory first, then writes the item's whole list again. The acl must
// therefore be one of this access's own entries, or the change would be missing from what is
// stored.
OSStatus AclSetContents(Access* access, Acl* acl, const std::vector<std::string>& applications,
                        const std::string& description, uint32_t promptSelector) {
    OSStatus status = kSuccess;
    if (Injected(Op::AclSet, status)) return status;
    if (!access || !acl) return kParam;
    acl->applications = applications;
    acl->description = description;
    acl->promptSelector = promptSelector;
    // A list from AccessCreate has no row to update, so the change in memory is all there is to
    // do.
    if (access->item.service.empty()) return kSuccess;
    // Recording the list is best effort, as the call always succeeds.
    Store store;
    if (OpenStore(access->item.domain, false, store) == kSuccess && !store.readOnly) {
        Statement s(store.db, "UPDATE genp SET acl = ? WHERE service = ? AND account = ?");
        s.bindBlob(1, SerialiseAcl(access->entries)).bind(2, access->item.service).bind(3, access->item.account).step();
    }
    return kSuccess;
}

OSStatus CopyDomainDefault(Domain domain, Keychain** keychain) {
    OSStatus status = kSuccess;
    if (Injected(Op::DomainDefault, status)) return status;
    if (!keychain || (domain != DomainUser && domain != DomainSystem)) return kParam;
    Store store;
    // Opening with create set up makes the store if this process is its owner; another user gets
    // kNoDefaultKeychain when it is missing. The connection closes on return and the handle keeps
    // only the domain.
    status = OpenStore(domain, true, store);
    if (status != kSuccess) return status;
    *keychain = new Keychain{domain};
    return kSuccess;
}

OSStatus Unlock(const Keychain*) {
    OSStatus status = kSuccess;
    // The store has no locked state, so only an injected status makes this fail; otherwise status
    // keeps kSuccess.
    Injected(Op::Unlock, status);
    return status;
}

// Empty both when the store cannot be opened and when no key has been made yet. It neither creates
// a store nor touches the key.
std::string KeyHolder(Domain domain) {
    Store store;
    return OpenStore(domain, false, store) == kSuccess ? Holder(store) : "";
}

// Replaces what was set before instead of adding to it: with times 2 the next two calls get the
// status and the third runs normally, and 0 cancels a pending injection.
void InjectStatus(Op op, OSStatus status, int times) {
    std::lock_guard<std::mutex> lock(g_faultMutex);
    g_faults[size_t(op)].status = status;
    g_faults[size_t(op)].times = times;
}

void InjectDelay(Op op, std::chrono::milliseconds delay) {
    std::lock_guard<std::mutex> lock(g_faultMutex);
    g_faults[size_t(op)].delay = delay;
}

// Includes the calls that were answered by an injected status.
unsigned CallCount(Op op) {
    std::lock_guard<std::mutex> lock(g_faultMutex);
    return g_faults[size_t(op)].calls;
}

// Forgets only what this process holds in memory; stores and keys on disk remain, so the next use
// of a key has to fetch it from its holder again. The first lock is released before the second is
// taken, so the two are never held together.
void ResetForTesting() {
    {
        std::lock_guard<std::mutex> lock(g_faultMutex);
        g_faults = {};
    }
    std::lock_guard<std::mutex> lock(g_keyMutex);
    g_keys.clear();
}

}  // namespace platform::keychain
