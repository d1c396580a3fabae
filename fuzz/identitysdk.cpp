// Identity SDK readers: a device token's claims, the helper executable's
// answer, the header lines of a server's answer, a workflow descriptor, the
// environment override files and a stored value to decrypt.
// Entry points: tarvo::ryx::internal DeviceTokenParser::ParseDeviceToken,
// ParseHelperAnswer, HttpResponseHeaderReader::AddLine, WorkflowEntity::
// Deserialize (and Serialize of what it read), DiscoverEnvironment with
// GenericUtils::ReadEnvironmentFromTempDir and ReadEnvironmentFromCommonLocation,
// DecryptDataWithKeyV2 / EncryptDataWithKeyV2 with both ciphers.
// Input: [mode byte] then, by mode % 6: 0 the token; 1 the helper's output;
// 2 the header lines ("\n" ends each); 3 the descriptor's JSON text; 4 the
// temporary folder's override file NUL the common location's; 5 [key length
// byte] key, then the stored bytes.
// The SDK's log and the override files lie under the scratch folder, and
// nothing else appears there.

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "fuzz/support/FuzzSupport.h"
#include "identity/frame/DeviceTokenParser.h"
#include "identity/frame/GenericUtils.h"
#include "identity/frame/TarvoEndpointConfig.h"
#include "identity/frame/WorkflowEntity.h"
#include "identity/net/HttpResponseHeaderReader.h"
#include "identity/platform/DataEncryption.h"
#include "identity/platform/HelperProcess.h"
#include "identity/platform/StringUtils.h"

using namespace tarvo::ryx;
using namespace tarvo::ryx::internal;

namespace {

std::string& root() {
    static std::string folder;
    return folder;
}

void deviceToken(const std::string& token) {
    std::string first = "old", user = "old", third = "old", client = "old";
    const bool read = DeviceTokenParser().ParseDeviceToken(token, first, user, third, client);
    if (!read && token.find('.') == std::string::npos)
        LF_FUZZ_CHECK(first == "old" && user == "old" && third == "old" && client == "old");
}

void helperAnswer(const std::string& output) {
    SecureStorageStatus status = SecureStorageSuccess;
    std::string value;
    HelperAnswerPairs pairs;
    const uint32_t rc = ParseHelperAnswer(output, status, value, &pairs);
    LF_FUZZ_CHECK(rc <= 1);
    for (const auto& [name, pairValue] : pairs) LF_FUZZ_CHECK(!name.empty() && !pairValue.empty());
    SecureStorageStatus again = SecureStorageSuccess;
    std::string alone;
    LF_FUZZ_CHECK(ParseHelperAnswer(output, again, alone, nullptr) == rc);
    LF_FUZZ_CHECK(again == status);
}

void headerLines(const std::string& text) {
    HttpResponseHeaderReader reader;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        reader.AddLine(text.data() + at, end - at);
        at = end;
    }
    LF_FUZZ_CHECK(reader.StatusCode() <= 999);
    for (const auto& [name, value] : reader.Headers()) {
        LF_FUZZ_CHECK(!name.empty() && name[0] != ' ' && name[0] != '\t' && name.find(':') == std::string::npos);
        LF_FUZZ_CHECK(value.find('\n') == std::string::npos);
    }
}

void descriptor(const std::string& text) {
    bool ok = true;
    const std::unique_ptr<WorkflowEntity> entity = WorkflowEntity::Deserialize(text, ok);
    LF_FUZZ_CHECK(ok == (entity != nullptr));
    if (!entity) return;
    entity->IsJumpUrlRequired();
    // What was read is written and read again as the installer's facade does.
    std::string written;
    if (!entity->Serialize(written)) return;
    bool again = false;
    const std::unique_ptr<WorkflowEntity> reread = WorkflowEntity::Deserialize(written, again);
    LF_FUZZ_CHECK(again && reread);
    // The writer replaces what is not UTF-8; everything else comes back.
    if (!StringUtils::IsValidUTF8(text)) return;
    LF_FUZZ_CHECK(reread->GetType() == entity->GetType() && reread->GetId() == entity->GetId() &&
                  reread->GetEntryUrl() == entity->GetEntryUrl() &&
                  reread->GetInterceptUrl() == entity->GetInterceptUrl());
}

void overrideFiles(const uint8_t* data, size_t size) {
    const std::vector<std::string> files = lffuzz::SplitFields(data, size, 2);
    const std::string name = kRyxEnvironmentDiscoveryName;
    const std::string common = root() + "/Library/Application Support/Tarvo/";
    lffuzz::WriteFileAt(root() + "/tmp/" + name, files[0]);
    lffuzz::WriteFileAt(common + name, files[1]);
    chmod((root() + "/tmp/" + name).c_str(), 0600);
    chmod((common + name).c_str(), 0600);

    for (size_t i = 0; i < 2; ++i) {
        std::string value = "old";
        const bool read = i == 0 ? GenericUtils::ReadEnvironmentFromTempDir(name, value)
                                 : GenericUtils::ReadEnvironmentFromCommonLocation(name, value);
        if (!read) continue;
        // The first line only, never the whole of a big file.
        LF_FUZZ_CHECK(value.find('\n') == std::string::npos && value.size() <= files[i].size());
        LF_FUZZ_CHECK(files[i].compare(0, value.size(), value) == 0);
    }
    TarvoEnvironment environment = TarvoEnvironmentDiscover;
    if (DiscoverEnvironment(environment)) {
        LF_FUZZ_CHECK(environment >= TarvoEnvironmentDevelopment && environment <= TarvoEnvironmentProduction);
    } else {
        LF_FUZZ_CHECK(environment == TarvoEnvironmentDiscover);
    }
}

void storedValue(const uint8_t* data, size_t size) {
    if (size < 1) return;
    const size_t keyLength = std::min<size_t>(data[0], size - 1);
    const std::string key(reinterpret_cast<const char*>(data) + 1, keyLength);
    const std::string stored(reinterpret_cast<const char*>(data) + 1 + keyLength, size - 1 - keyLength);
    for (RYXEncryptionAlgorithm algorithm : {RYXEncryptionAES, RYXEncryptionRC4}) {
        std::string plain = "kept";
        if (DecryptDataWithKeyV2(stored, key, false, plain, algorithm) != 0) {
            LF_FUZZ_CHECK(plain == "kept");
        } else {
            // Both ciphers are deterministic: the value encrypts to what was stored.
            std::string back;
            LF_FUZZ_CHECK(EncryptDataWithKeyV2(plain, key, false, back, algorithm) == 0 && back == stored);
        }
        std::string sealed, opened;
        if (EncryptDataWithKeyV2(stored, key, false, sealed, algorithm) == 0)
            LF_FUZZ_CHECK(DecryptDataWithKey(sealed, key, false, opened, algorithm) == 0 && opened == stored);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    lffuzz::QuietLog();
    root() = lffuzz::ScratchFolder() + "/root";
    std::filesystem::create_directories(root() + "/tmp");
    std::filesystem::create_directories(root() + "/Library/Application Support/Tarvo");
    setenv("TRV_ROOT", root().c_str(), 1);
    setenv("TRV_CONSOLE_HOME", (lffuzz::ScratchFolder() + "/home").c_str(), 1);
    unsetenv(kRyxEnvironmentDiscoveryName);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 6) {
        case 0: deviceToken(rest); break;
        case 1: helperAnswer(rest); break;
        case 2: headerLines(rest); break;
        case 3: descriptor(rest); break;
        case 4: overrideFiles(data + 1, size - 1); break;
        default: storedValue(data + 1, size - 1); break;
    }
    const std::string tarvo = "root/Library/Application Support/Tarvo/";
    lffuzz::CheckScratchHoldsOnly({"root/", "root/tmp/", "root/tmp/RYX_SERVICES_ENV", "root/Library/",
                                   "root/Library/Application Support/", tarvo, tarvo + "RYX_SERVICES_ENV"},
                                  {"home/"});
    return 0;
}
