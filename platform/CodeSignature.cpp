#include "platform/CodeSignature.h"

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/pssr.h>
#include <cryptopp/queue.h>
#include <cryptopp/rsa.h>
#include <cryptopp/sha.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "platform/FdIO.h"

namespace platform {
namespace codesign {

namespace {

const char* const kSignatureDir = "Contents/_CodeSignature";
const char* const kSignatureName = "trvsig";
// The one entry of a bundle that its seal leaves out: the signature itself.
const std::string kSignatureMember = std::string(kSignatureDir) + "/" + kSignatureName;
const char* const kHeader = "trvsig 1";
// Far above the seal lines of any package the suite ships.
const size_t kMaxSignatureSize = 16u << 20;

bool isDirectory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A bundle's Contents is a folder of its own, never a link to one.
bool holdsContents(const std::string& folder) {
    struct stat st;
    return ::lstat((folder + "/Contents").c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string sha256Hex(const std::string& bytes) {
    std::string hex;
    CryptoPP::SHA256 sha;
    CryptoPP::StringSource(bytes, true,
                           new CryptoPP::HashFilter(sha, new CryptoPP::HexEncoder(new CryptoPP::StringSink(hex), false)));
    return hex;
}

std::string hexOf(const CryptoPP::byte* bytes, size_t size) {
    std::string hex;
    CryptoPP::StringSource(bytes, size, true, new CryptoPP::HexEncoder(new CryptoPP::StringSink(hex), false));
    return hex;
}

// SHA-256 of every byte of the open file, read from offset 0 without moving
// the descriptor's own offset.
bool descriptorSha256Hex(int fd, std::string& hex) {
    CryptoPP::SHA256 sha;
    std::vector<CryptoPP::byte> buf(65536);
    off_t offset = 0;
    for (;;) {
        ssize_t n = ::pread(fd, buf.data(), buf.size(), offset);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        sha.Update(buf.data(), static_cast<size_t>(n));
        offset += n;
    }
    CryptoPP::byte digest[CryptoPP::SHA256::DIGESTSIZE];
    sha.Final(digest);
    hex = hexOf(digest, sizeof digest);
    return true;
}

// The mode field of a seal: the file kind ('f' regular file, 'l' symbolic
// link) and the permission bits with set-uid, set-gid and sticky, in octal.
std::string modeField(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%c%04o", S_ISLNK(mode) ? 'l' : 'f',
                  static_cast<unsigned>(mode & 07777));
    return text;
}

std::string sealLine(const std::string& hex, mode_t mode, const std::string& rel) {
    return hex + " " + modeField(mode) + " " + rel;
}

bool sealableName(const std::string& rel, std::string& error) {
    if (rel.find('\n') != std::string::npos || rel.find('\r') != std::string::npos) {
        error = "file name with a line break: " + rel;
        return false;
    }
    return true;
}

// One seal line for an entry: its digest, its mode and its path; symbolic
// links are sealed by their target text.
bool sealEntry(const std::string& full, const std::string& rel, std::vector<std::string>& seals,
               std::string& error) {
    if (!sealableName(rel, error)) return false;
    struct stat st;
    if (::lstat(full.c_str(), &st) != 0) {
        error = "cannot examine " + full;
        return false;
    }
    std::string hex;
    if (S_ISLNK(st.st_mode)) {
        std::string target(static_cast<size_t>(st.st_size) + 1, '\0');
        ssize_t n = ::readlink(full.c_str(), &target[0], target.size());
        if (n < 0) {
            error = "cannot read link " + full;
            return false;
        }
        target.resize(static_cast<size_t>(n));
        hex = sha256Hex("symlink:" + target);
    } else if (S_ISREG(st.st_mode)) {
        const int fd = ::open(full.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat opened;
        const bool read =
            fd >= 0 && ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && descriptorSha256Hex(fd, hex);
        if (fd >= 0) ::close(fd);
        if (!read) {
            error = "cannot read " + full;
            return false;
        }
        st.st_mode = opened.st_mode;
    } else {
        error = "not a regular file: " + full;
        return false;
    }
    seals.push_back(sealLine(hex, st.st_mode, rel));
    return true;
}

bool walk(const std::string& root, const std::string& rel, std::vector<std::string>& seals, std::string& error) {
    const std::string dirPath = rel.empty() ? root : root + "/" + rel;
    DIR* dir = ::opendir(dirPath.c_str());
    if (!dir) {
        error = "cannot open " + dirPath;
        return false;
    }
    std::vector<std::string> names;
    while (struct dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        const std::string childRel = rel.empty() ? name : rel + "/" + name;
        if (childRel == kSignatureMember) continue;
        const std::string full = root + "/" + childRel;
        struct stat st;
        if (::lstat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            if (!walk(root, childRel, seals, error)) return false;
        } else if (!sealEntry(full, childRel, seals, error)) {
            return false;
        }
    }
    return true;
}

bool readPublicKey(const std::string& text, CryptoPP::RSA::PublicKey& key) {
    try {
        std::string der;
        CryptoPP::StringSource(text, true, new CryptoPP::Base64Decoder(new CryptoPP::StringSink(der)));
        CryptoPP::ByteQueue queue;
        queue.Put(reinterpret_cast<const CryptoPP::byte*>(der.data()), der.size());
        queue.MessageEnd();
        key.BERDecode(queue);
        return queue.MaxRetrievable() == 0;
    } catch (const CryptoPP::Exception&) {
        return false;
    }
}

}  // namespace

std::string SignatureFileFor(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    if (isDirectory(p) && holdsContents(p)) return p + "/" + kSignatureMember;
    return p + ".trvsig";
}

bool ComputeSeals(const std::string& path, std::vector<std::string>& seals, std::string& error) {
    seals.clear();
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    if (isDirectory(p)) return walk(p, "", seals, error);
    return sealEntry(p, ".", seals, error);
}

bool SealOfDescriptor(int fd, const std::string& member, std::string& seal, std::string& error) {
    if (!sealableName(member, error)) return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "not an open regular file: " + member;
        return false;
    }
    std::string hex;
    if (!descriptorSha256Hex(fd, hex)) {
        error = "cannot read " + member;
        return false;
    }
    seal = sealLine(hex, st.st_mode, member);
    return true;
}

Status VerifyDescriptor(const std::string& signedPath, const std::string& member, int fd,
                        SignatureInfo& info) {
    Status status = ReadSignature(signedPath, info);
    if (status != Status::Valid) return status;
    std::string seal, error;
    if (member.empty() || member == kSignatureMember || !SealOfDescriptor(fd, member, seal, error))
        return Status::SealBroken;
    // The very line the signer recorded for the member: same bytes, same mode.
    return std::find(info.seals.begin(), info.seals.end(), seal) != info.seals.end() ? Status::Valid
                                                                                     : Status::SealBroken;
}

bool VerifyPinnedDescriptor(const std::string& signedPath, const std::string& member, int fd,
                            const std::string& pinnedKeyText, SignatureInfo& info) {
    return VerifyDescriptor(signedPath, member, fd, info) == Status::Valid &&
           SameKey(info.keyText, pinnedKeyText);
}

bool VerifyText(const std::string& publicKeyText, const std::string& text, const std::string& signatureBase64) {
    CryptoPP::RSA::PublicKey key;
    if (!readPublicKey(publicKeyText, key)) return false;
    try {
        std::string signature;
        CryptoPP::StringSource(signatureBase64, true,
                               new CryptoPP::Base64Decoder(new CryptoPP::StringSink(signature)));
        CryptoPP::RSASS<CryptoPP::PSS, CryptoPP::SHA256>::Verifier verifier(key);
        if (signature.size() != verifier.SignatureLength()) return false;
        return verifier.VerifyMessage(reinterpret_cast<const CryptoPP::byte*>(text.data()), text.size(),
                                      reinterpret_cast<const CryptoPP::byte*>(signature.data()), signature.size());
    } catch (const CryptoPP::Exception&) {
        return false;
    }
}

Status ReadSignature(const std::string& path, SignatureInfo& info) {
    info = SignatureInfo();
    // A signature is a plain file of bounded size: a link, a device or a
    // FIFO in its place (in a folder someone else controls) is no signature.
    const int fd = ::open(SignatureFileFor(path).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == ELOOP ? Status::InvalidSignature : Status::NotSigned;
    struct stat st;
    std::string content;
    const bool read = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ReadAll(fd, content, kMaxSignatureSize);
    ::close(fd);
    if (!read) return Status::InvalidSignature;

    const std::string marker = "\nSignature=";
    const auto at = content.rfind(marker);
    if (content.compare(0, std::string(kHeader).size() + 1, std::string(kHeader) + "\n") != 0 ||
        at == std::string::npos)
        return Status::InvalidSignature;
    info.signedText = content.substr(0, at + 1);
    std::string rest = content.substr(at + marker.size());
    if (!rest.empty() && rest.back() == '\n') rest.pop_back();
    if (rest.find('\n') != std::string::npos) return Status::InvalidSignature;
    info.signature = rest;

    std::istringstream lines(info.signedText);
    std::string line;
    std::getline(lines, line);  // header
    while (std::getline(lines, line)) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) return Status::InvalidSignature;
        const std::string key = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
        if (key == "Identifier") info.identifier = value;
        else if (key == "Format") info.format = value;
        else if (key == "TeamIdentifier") info.teamIdentifier = value;
        else if (key == "Authority") info.authorities.push_back(value);
        else if (key == "Key") info.keyText = value;
        else if (key == "Seal") info.seals.push_back(value);
        else return Status::InvalidSignature;
    }
    if (info.keyText.empty() || !VerifyText(info.keyText, info.signedText, info.signature))
        return Status::InvalidSignature;
    return Status::Valid;
}

Status Verify(const std::string& path, SignatureInfo& info) {
    Status status = ReadSignature(path, info);
    if (status != Status::Valid) return status;
    std::vector<std::string> seals;
    std::string error;
    if (!ComputeSeals(path, seals, error) || seals != info.seals) return Status::SealBroken;
    return Status::Valid;
}

bool SameKey(const std::string& keyTextA, const std::string& keyTextB) {
    CryptoPP::RSA::PublicKey a;
    CryptoPP::RSA::PublicKey b;
    if (!readPublicKey(keyTextA, a) || !readPublicKey(keyTextB, b)) return false;
    return a.GetModulus() == b.GetModulus() && a.GetPublicExponent() == b.GetPublicExponent();
}

bool VerifyPinned(const std::string& path, const std::string& pinnedKeyText) {
    SignatureInfo info;
    return Verify(path, info) == Status::Valid && SameKey(info.keyText, pinnedKeyText);
}

}  // namespace codesign
}  // namespace platform
