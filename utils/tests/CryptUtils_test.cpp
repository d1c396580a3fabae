/*
 * Tests file sampling, digests, RSA signature checks and the reading of certificate chains from a
 * code-signing tool. Signatures are made on the spot with a generated key pair or the build's
 * metadata key, and the tests then change one input at a time and expect a particular result code.
 * FileData assembles the input for a file check, with MakeFile and FlipByte supplying and altering
 * the content. The chain tests replace the real tool by a shell script named in an environment
 * variable and collect log lines in g_lines.
 */
#include "utils/CryptUtils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <vector>

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <cryptopp/integer.h>

#include "standins/signing/PssrSigner.h"
#include "testing/support/ScratchDir.h"
#include "utils/LibraryLog.h"
#include "utils/SecureHashUtils.h"

using AMBRELUtils::CryptUtils;

namespace {

// Both keys are kept as Base64 text, the form in which the signing helpers and GetRSAKeyFromString
// take them.
struct KeyPair {
    std::string privateText;
    std::string publicText;
};

// One throw-away key pair for the whole suite: generating keys is slow.
const KeyPair& ThrowAwayKey() {
    // The lambda runs once, on first use; later calls return the same pair, so signatures from
    // different helpers match one key.
    static KeyPair pair = [] {
        KeyPair p;
        lfsign::MakeKeyPair(2048, p.privateText, p.publicText);
        return p;
    }();
    return pair;
}

std::string MakeFile(const lftest::ScratchDir& dir, const std::string& name, size_t size) {
    std::string content(size, '\0');
    // The content is reproducible and repeats every 251 bytes, starting 7, 138, 18. As 102400 is
    // not a multiple of 251, samples taken at different steps differ, and a sample from the wrong
    // offset is noticed.
    for (size_t i = 0; i < size; ++i) content[i] = static_cast<char>((i * 131 + 7) % 251);
    std::string path = dir / name;
    lftest::WriteFile(path, content);
    return path;
}

void FlipByte(const std::string& path, long offset) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(offset);
    char c = 0;
    f.read(&c, 1);
    // XOR with a nonzero constant always changes the byte, and a second flip at the same offset
    // would restore it.
    c = static_cast<char>(c ^ 0x5A);
    // The read moved the file position on by one, so it has to be set back, and a file stream
    // needs a seek between reading and writing anyway.
    f.seekp(offset);
    f.write(&c, 1);
}

std::string FileDigest(const std::string& path, CryptUtils::CryptType type) {
    std::unique_ptr<unsigned char[]> digest;
    uint32_t length = 0;
    uint64_t size = 0;
    EXPECT_EQ(CryptUtils::getFileHash(path, size, digest, length, type), 0);
    // The length is passed explicitly because a digest may contain zero bytes, where a plain C
    // string would end.
    return std::string(reinterpret_cast<const char*>(digest.get()), length);
}

CryptUtils::CryptData FileData(const std::string& path, CryptUtils::CryptType type, const std::string& signature) {
    CryptUtils::CryptData data;
    EXPECT_EQ(CryptUtils::GetRSAKeyFromString(data.key, ThrowAwayKey().publicText, false), 0);
    data.type = type;
    data.filePath = path;
    struct stat st;
    // The size comes from the file itself, so a check passes the size comparison unless a test
    // changes it. A file that cannot be examined gets 0.
    data.size = ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    data.signature = signature;
    return data;
}

std::vector<std::string> g_lines;
void CaptureLog(int level, const char*, const char* component, const char*, const char*, const char* format, ...) {
    char buf[8192];
    va_list args;
    va_start(args, format);
    vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    // Stores one line as level, component and text joined by bars, which lets a test compare all
    // three with one string.
    g_lines.push_back(std::to_string(level) + "|" + component + "|" + buf);
}

}  // namespace

TEST(CryptUtilsSampling, SampleCountsAndSizes) {
    lftest::ScratchDir dir;
    struct {
        size_t size;
        uint64_t contentLength;
    } cases[] = {
        {1048575, 1048575},         // below 1 MiB: whole file
        {1048576, 11 * 4096},       // 11 samples of 4096, step 102400
        {10485759, 103 * 4096},     // still the 102400 step
        {10485760, 11 * 4096},      // the 1024000 step
        {1, 1},
    };
    for (const auto& c : cases) {
        std::string path = MakeFile(dir, "f" + std::to_string(c.size), c.size);
        std::unique_ptr<unsigned char[]> buffer;
        uint64_t fileSize = 0;
        uint64_t length = 0;
        ASSERT_EQ(CryptUtils::getFilebuffer(path, fileSize, buffer, length), 0) << c.size;
        EXPECT_EQ(fileSize, c.size);
        // The sample count is the size divided by the step, rounded up: 1048576 / 102400 is 10.24
        // and gives 11, 10485759 / 102400 is about 102.4 and gives 103, and 10485760 / 1024000 is
        // 10.24 and gives 11 again.
        EXPECT_EQ(length, c.contentLength) << c.size;
        // The buffer is one byte longer than the reported length, and that byte is zero.
        EXPECT_EQ(buffer[length], 0) << "terminating byte";
        ::remove(path.c_str());
    }
}

TEST(CryptUtilsSampling, SamplesComeFromTheirOffsets) {
    lftest::ScratchDir dir;
    std::string path = MakeFile(dir, "m", 1048576);
    std::string content = lftest::ReadFile(path);
    std::unique_ptr<unsigned char[]> buffer;
    uint64_t fileSize = 0;
    uint64_t length = 0;
    ASSERT_EQ(CryptUtils::getFilebuffer(path, fileSize, buffer, length), 0);
    for (uint64_t i = 0; i < 11; ++i) {
        std::string sample(reinterpret_cast<const char*>(buffer.get()) + i * 4096, 4096);
        // Samples lie back to back in the buffer but 102400 bytes apart in the file: sample 2 is
        // at 8192 in the one and at 204800 in the other.
        EXPECT_EQ(sample, content.substr(i * 102400, 4096)) << i;
    }
}

TEST(CryptUtilsSampling, LastSampleIsZeroPadded) {
    lftest::ScratchDir dir;
    // 1126400 = 11 * 102400: the 12th sample starts 2048 bytes before the end.
    std::string path = MakeFile(dir, "p", 1126400 + 2048);
    std::unique_ptr<unsigned char[]> buffer;
    uint64_t fileSize = 0;
    uint64_t length = 0;
    ASSERT_EQ(CryptUtils::getFilebuffer(path, fileSize, buffer, length), 0);
    // The length counts the last sample as a full 4096 bytes although the file has only 2048 left
    // for it; the rest must be zeros.
    ASSERT_EQ(length, 12u * 4096);
    std::string tail(reinterpret_cast<const char*>(buffer.get()) + 11 * 4096 + 2048, 2048);
    EXPECT_EQ(tail, std::string(2048, '\0'));
}

TEST(CryptUtilsSampling, BytesBetweenSamplesDoNotChangeTheDigest) {
    lftest::ScratchDir dir;
    std::string path = MakeFile(dir, "big", 2 * 1048576);
    const std::string before = FileDigest(path, CryptUtils::kSHA256FileSamples);
    // Offset 5000 lies between the first sample, bytes 0 to 4095, and the second, which starts at
    // 102400, so the digest cannot notice the change.
    FlipByte(path, 5000);
    EXPECT_EQ(FileDigest(path, CryptUtils::kSHA256FileSamples), before);
    // Offset 0 is inside the first sample. The earlier flip is still in place but was just shown
    // to have no effect.
    FlipByte(path, 0);
    EXPECT_NE(FileDigest(path, CryptUtils::kSHA256FileSamples), before);
}

TEST(CryptUtilsSampling, MissingOrEmptyFileGives4) {
    lftest::ScratchDir dir;
    lftest::WriteFile(dir / "empty", "");
    std::unique_ptr<unsigned char[]> buffer;
    uint64_t fileSize = 0;
    uint64_t length = 0;
    EXPECT_EQ(CryptUtils::getFilebuffer(dir / "empty", fileSize, buffer, length), 4);
    EXPECT_EQ(CryptUtils::getFilebuffer(dir / "missing", fileSize, buffer, length), 4);
    // A directory is refused with the same code as a missing or an empty file.
    EXPECT_EQ(CryptUtils::getFilebuffer(dir.path(), fileSize, buffer, length), 4);
}

TEST(CryptUtilsDigest, KnownDigestsAndBufferLayout) {
    const std::string abc = "abc";
    const auto* bytes = reinterpret_cast<const unsigned char*>(abc.data());
    std::unique_ptr<unsigned char[]> digest;
    uint32_t length = 0;
    ASSERT_EQ(CryptUtils::getHash(bytes, 3, digest, length), 0);
    // getHash gives MD5, 16 bytes, and getSHAHash gives SHA-256, 32 bytes. The first and last
    // bytes are compared with the known digests of "abc", and one zero byte has to follow each
    // digest.
    ASSERT_EQ(length, 16u);
    EXPECT_EQ(digest[0], 0x90);
    EXPECT_EQ(digest[15], 0x72);
    EXPECT_EQ(digest[16], 0);
    ASSERT_EQ(CryptUtils::getSHAHash(bytes, 3, digest, length), 0);
    ASSERT_EQ(length, 32u);
    EXPECT_EQ(digest[0], 0xba);
    EXPECT_EQ(digest[31], 0xad);
    EXPECT_EQ(digest[32], 0);
}

TEST(CryptUtilsDigest, ByteArrayIsMinimalBigEndian) {
    auto part = CryptUtils::getByteArray(CryptoPP::Integer(65537L));
    // 65537 is 0x010001 and needs exactly three bytes; neither padding nor a leading zero may be
    // added.
    ASSERT_EQ(part.length, 3u);
    EXPECT_EQ(part.bytes[0], 0x01);
    EXPECT_EQ(part.bytes[1], 0x00);
    EXPECT_EQ(part.bytes[2], 0x01);
}

TEST(Signature, FileSignatureResults) {
    lftest::ScratchDir dir;
    const std::string path = MakeFile(dir, "signed.bin", 3 * 1048576 + 17);
    const std::string other = MakeFile(dir, "other.bin", 4000);
    // The last argument selects the digest to sign and goes with the CryptType used in the check:
    // 4 with kSHA256FileSamples, 0 with kMD5FileSamples.
    const std::string sig = lfsign::SignFileSamples(ThrowAwayKey().privateText, path, 4);
    ASSERT_FALSE(sig.empty());

    EXPECT_EQ(CryptUtils::CheckSignature(FileData(path, CryptUtils::kSHA256FileSamples, sig)), 0);

    auto bigger = FileData(path, CryptUtils::kSHA256FileSamples, sig);
    bigger.size += 1;
    // The stated size is one more than the real one, so the check fails with 5 although content
    // and signature are right.
    EXPECT_EQ(CryptUtils::CheckSignature(bigger), 5);
    // Size is checked before the signature: even garbage signatures give 5.
    bigger.signature = "not a signature";
    EXPECT_EQ(CryptUtils::CheckSignature(bigger), 5);

    // The signature of another file's digest.
    auto otherData = FileData(other, CryptUtils::kSHA256FileSamples, sig);
    // Result 6 means that the signature opens with this key but carries a digest other than the
    // file's. A signature made with a different key gives 3 instead, as the next test shows.
    EXPECT_EQ(CryptUtils::CheckSignature(otherData), 6);

    // MD5 of the same samples is another message.
    EXPECT_EQ(CryptUtils::CheckSignature(FileData(path, CryptUtils::kMD5FileSamples, sig)), 6);
    const std::string md5sig = lfsign::SignFileSamples(ThrowAwayKey().privateText, path, 0);
    EXPECT_EQ(CryptUtils::CheckSignature(FileData(path, CryptUtils::kMD5FileSamples, md5sig)), 0);

    EXPECT_EQ(CryptUtils::CheckSignature(FileData(path, CryptUtils::kSHA256FileSamples, "")), 2);

    auto emptyFile = FileData(MakeFile(dir, "empty", 0), CryptUtils::kSHA256FileSamples, sig);
    // FileData leaves a size of 0 for an empty file, which would be refused with 2 before the file
    // matters. Any nonzero size lets the check get as far as reading it.
    emptyFile.size = 10;
    EXPECT_EQ(CryptUtils::CheckSignature(emptyFile), 4);
}

TEST(Signature, MalformedSignaturesAndKeys) {
    lftest::ScratchDir dir;
    const std::string path = MakeFile(dir, "f", 1000);
    const std::string sig = lfsign::SignFileSamples(ThrowAwayKey().privateText, path, 4);

    // None of these can decode to the 256 bytes of a 2048-bit signature: the first has no Base64
    // characters, four letters give 3 bytes and 400 give 300. Either code, 1 or 3, is accepted.
    for (const std::string& garbage : std::vector<std::string>{"!!!!", "QUJD", "AAAA", std::string(400, 'A')}) {
        int rc = CryptUtils::CheckSignature(FileData(path, CryptUtils::kSHA256FileSamples, garbage));
        EXPECT_TRUE(rc == 1 || rc == 3) << garbage.substr(0, 10) << " -> " << rc;
    }

    // Characters outside the Base64 alphabet are skipped.
    std::string noisy;
    for (size_t i = 0; i < sig.size(); ++i) {
        noisy += sig[i];
        // Inserts a line break and a star after characters 0, 10, 20 and so on, so that the noise
        // falls inside the text and not just at its end.
        if (i % 10 == 0) noisy += "\n*";
    }
    EXPECT_EQ(CryptUtils::CheckSignature(FileData(path, CryptUtils::kSHA256FileSamples, noisy)), 0);

    auto noKey = FileData(path, CryptUtils::kSHA256FileSamples, sig);
    noKey.key.publicExponent.clear();
    // Result 2 stands for unusable input: a missing key part, a zero size, an undefined type or,
    // in the test above, an empty signature.
    EXPECT_EQ(CryptUtils::CheckSignature(noKey), 2);
    auto zero = FileData(path, CryptUtils::kSHA256FileSamples, sig);
    zero.size = 0;
    EXPECT_EQ(CryptUtils::CheckSignature(zero), 2);
    auto undefinedType = FileData(path, static_cast<CryptUtils::CryptType>(2), sig);
    EXPECT_EQ(CryptUtils::CheckSignature(undefinedType), 2);

    // Signed by another key.
    std::string otherPriv, otherPub;
    lfsign::MakeKeyPair(2048, otherPriv, otherPub);
    auto foreign = FileData(path, CryptUtils::kSHA256FileSamples, lfsign::SignFileSamples(otherPriv, path, 4));
    // The signature is valid in itself but belongs to another key, so it cannot be opened and no
    // digest comparison takes place.
    EXPECT_EQ(CryptUtils::CheckSignature(foreign), 3);
}

TEST(Signature, DataSignatures) {
    CryptUtils::CryptData data;
    ASSERT_EQ(CryptUtils::GetRSAKeyFromString(data.key, ThrowAwayKey().publicText, false), 0);
    data.type = CryptUtils::kSHA256Data;
    data.data = "payload and trailing bytes";
    // Only the first seven bytes are covered by the signature; the text after them must not enter
    // the digest.
    data.size = 7;  // "payload"
    std::unique_ptr<unsigned char[]> digest;
    uint32_t length = 0;
    CryptUtils::getSHAHash(reinterpret_cast<const unsigned char*>("payload"), 7, digest, length);
    std::string d(reinterpret_cast<const char*>(digest.get()), length);
    data.signature = lfsign::SignWithRecovery(ThrowAwayKey().privateText, d);
    EXPECT_EQ(CryptUtils::CheckSignature(data), 0);

    // A carried digest that matches only in its first bytes.
    std::string partial = d;
    // Changes one bit in the last byte, so a comparison that stopped early would wrongly accept
    // it.
    partial[length - 1] = static_cast<char>(partial[length - 1] ^ 1);
    data.signature = lfsign::SignWithRecovery(ThrowAwayKey().privateText, partial);
    EXPECT_EQ(CryptUtils::CheckSignature(data), 6);
    // A correct but shortened digest, 16 of 32 bytes, must fail as well, which means the length
    // counts too.
    data.signature = lfsign::SignWithRecovery(ThrowAwayKey().privateText, d.substr(0, 16));
    EXPECT_EQ(CryptUtils::CheckSignature(data), 6);

    // More bytes asked for than the data holds is refused, not read past the end.
    data.size = 1000;
    EXPECT_EQ(CryptUtils::CheckSignature(data), 2);
}

TEST(Signature, KeyTextResults) {
    CryptUtils::RSAKeyParts key;
    ASSERT_EQ(CryptUtils::GetRSAKeyFromString(key, ThrowAwayKey().publicText, false), 0);
    // A 2048-bit modulus takes 2048 / 8 = 256 bytes, without a leading zero.
    EXPECT_EQ(key.modulus.length, 256u);
    EXPECT_EQ(key.publicExponent.length, 3u);
    EXPECT_TRUE(key.privateExponent.empty());

    // One extra byte after the key.
    std::string der;
    // Crypto++ filters own the filter attached to them, so the objects made with new are deleted
    // along with the source. The same holds for the other pipelines in this test.
    CryptoPP::StringSource(ThrowAwayKey().publicText, true,
                           new CryptoPP::Base64Decoder(new CryptoPP::StringSink(der)));
    std::string extended;
    CryptoPP::StringSource(der + std::string(1, '\x01'), true,
                           new CryptoPP::Base64Encoder(new CryptoPP::StringSink(extended), false));
    CryptUtils::RSAKeyParts k2;
    // The key itself is intact, but data left over after it is reported with a code of its own, 7.
    EXPECT_EQ(CryptUtils::GetRSAKeyFromString(k2, extended, false), 7);

    CryptUtils::RSAKeyParts priv;
    ASSERT_EQ(CryptUtils::GetRSAKeyFromString(priv, ThrowAwayKey().privateText, true), 0);
    EXPECT_EQ(priv.modulus.length, 256u);
    EXPECT_FALSE(priv.privateExponent.empty());

    // A private key whose modulus was altered still decodes but fails validation.
    std::string privDer;
    CryptoPP::StringSource(ThrowAwayKey().privateText, true,
                           new CryptoPP::Base64Decoder(new CryptoPP::StringSink(privDer)));
    // Alters bits of a value byte and leaves the length fields alone, which is why the result is 3
    // and not the decoding failure 1.
    privDer[20] = static_cast<char>(privDer[20] ^ 0x10);
    std::string tampered;
    CryptoPP::StringSource(privDer, true, new CryptoPP::Base64Encoder(new CryptoPP::StringSink(tampered), false));
    CryptUtils::RSAKeyParts k3;
    EXPECT_EQ(CryptUtils::GetRSAKeyFromString(k3, tampered, true), 3);

    CryptUtils::RSAKeyParts k4;
    EXPECT_EQ(CryptUtils::GetRSAKeyFromString(k4, "bm90IGEga2V5", false), 1);
    EXPECT_EQ(CryptUtils::GetRSAKeyFromString(k4, "", true), 1);
    // A public key read as private is not a private key.
    EXPECT_EQ(CryptUtils::GetRSAKeyFromString(k4, ThrowAwayKey().publicText, true), 1);
}

TEST(Signature, BuildMetadataKeyIsTheExpectedShape) {
    std::string pub, priv;
    ASSERT_TRUE(lfsign::ReadTextFile(std::string(LF_BINARY_DIR) + "/keys/metadata.pub", pub));
    ASSERT_TRUE(lfsign::ReadTextFile(std::string(LF_BINARY_DIR) + "/keys/metadata.key", priv));
    EXPECT_EQ(pub.size(), 564u);
    CryptUtils::RSAKeyParts key;
    ASSERT_EQ(CryptUtils::GetRSAKeyFromString(key, pub, false), 0);
    // 384 bytes are 3072 bits, so this key is larger than the 2048-bit throw-away one.
    EXPECT_EQ(key.modulus.length, 384u);

    lftest::ScratchDir dir;
    const std::string path = MakeFile(dir, "Driver.xml", 2500);
    SecureHashUtils verifier(pub, false);
    const std::string sig = lfsign::SignFileSamples(priv, path, 4);
    EXPECT_TRUE(verifier.verifyEncryptedHash(path, sig));
    // verifyEncryptedHash answers only yes or no: a missing file, a changed file and an unreadable
    // key all come out as false.
    EXPECT_FALSE(verifier.verifyEncryptedHash(dir / "missing", sig));
    // At 2500 bytes the file is below 1 MiB and hashed as a whole, so a flip at any offset counts,
    // unlike in the large sampled file above.
    FlipByte(path, 100);
    EXPECT_FALSE(verifier.verifyEncryptedHash(path, sig));

    // Constructing the verifier with bad key text must not throw; the failure shows when a file is
    // checked.
    SecureHashUtils broken("not a key", false);
    EXPECT_FALSE(broken.verifyEncryptedHash(path, sig));
}

TEST(Signature, ThrowAwaySecureHash) {
    lftest::ScratchDir dir;
    const std::string path = MakeFile(dir, "Application.json", 300);
    SecureHashUtils verifier(ThrowAwayKey().publicText, false);
    EXPECT_TRUE(verifier.verifyEncryptedHash(path, lfsign::SignFileSamples(ThrowAwayKey().privateText, path, 4)));
    // Type 0 signatures are not what this check accepts.
    EXPECT_FALSE(verifier.verifyEncryptedHash(path, lfsign::SignFileSamples(ThrowAwayKey().privateText, path, 0)));
}

TEST(CodeSignChain, MakerNameTable) {
    struct {
        const char* chain;
        bool accepted;
    } cases[] = {
        {"Tarvo Inc.", true},
        {"TARVO SYSTEMS, INCORPORATED", true},
        {"Developer ID Application: Tarvo Systems, Incorporated (X){|}Mid CA{|}Root", true},
        {"Tarvo Systems Inc", true},
        {"", false},
        {"Tarvo", false},
        {"Tarvo Systems", false},
        {"Mid CA{|}Root", false},
    };
    // Capital letters and text around the maker's name do not matter, and neither does its place
    // before other {|}-separated entries. The name without its Inc or Incorporated ending is
    // refused, as are an empty chain and one that lacks the name.
    for (const auto& c : cases) EXPECT_EQ(CryptUtils::VerifyTarvoChainCertificate(c.chain), c.accepted) << c.chain;
}

namespace {

// A stand-in for the code-signing tool that prints canned output.
std::string FakeTool(const lftest::ScratchDir& dir, const std::string& verifyOutput, const std::string& displayOutput) {
    std::string path = dir / "fake-codesign";
    // A first argument of -dvv prints the display text to standard error, and any other prints the
    // verify text to standard output. The quoted 'OUT' keeps the shell from expanding the text.
    // Each text must end in a newline, because the closing OUT has to stand on a line of its own.
    lftest::WriteFile(path, "#!/bin/sh\n"
                            "case \"$1\" in\n"
                            "  -dvv) cat <<'OUT' >&2\n" +
                                displayOutput +
                                "OUT\n"
                                "  ;;\n"
                                "  *) cat <<'OUT'\n" +
                                verifyOutput +
                                "OUT\n"
                                "  ;;\n"
                                "esac\n");
    ::chmod(path.c_str(), 0755);
    return path;
}

// Collects log lines for as long as it lives. It empties g_lines first, so a test sees only its
// own lines, and the destructor takes the logger out again even when an assertion leaves the test
// early.
struct LogCapture {
    LogCapture() {
        g_lines.clear();
        AMBRELUtils::SetLogger(CaptureLog, nullptr);
    }
    ~LogCapture() { AMBRELUtils::SetLogger(nullptr, nullptr); }
};

}  // namespace

TEST(CodeSignChain, ChainFromToolOutput) {
    lftest::ScratchDir dir;
    const std::string target = MakeFile(dir, "Install", 100);
    const std::string display =
        "Executable=" + target + "\nIdentifier=com.example\nAuthority=Tarvo Systems, Incorporated (X)\n"
        "Authority=Mid CA\nAuthority=Root\nTeamIdentifier=X\n";
    const std::string passed = target + ": valid on disk\n" + target + ": satisfies its Designated Requirement\n" +
                               target + ": Explicit requirement satisfied\n";
    // Names the script as the tool to run, for this scope only.
    lftest::ScopedEnv tool("TRV_TOOL_CODESIGN", FakeTool(dir, passed, display));
    LogCapture log;

    std::string chain = "kept";
    CryptUtils::GetCANameChain(target, chain);
    // GetCANameChain appends to what the string already holds, whereas GetFileDSCANameChain below
    // replaces it.
    EXPECT_EQ(chain, "keptTarvo Systems, Incorporated (X){|}Mid CA{|}Root");
    EXPECT_EQ(CryptUtils::GetFileDSCANameChain(target, chain), 0);
    EXPECT_EQ(chain, "Tarvo Systems, Incorporated (X){|}Mid CA{|}Root");
    EXPECT_TRUE(g_lines.empty());
}

TEST(CodeSignChain, FailedVerificationGivesNoChainAndIsLogged) {
    lftest::ScratchDir dir;
    const std::string target = MakeFile(dir, "Install", 100);
    // The display text does contain an authority, so an empty chain can only come from the failed
    // verification.
    const std::string display = "Authority=Tarvo Inc.\n";
    // Valid on disk but not anchored: no chain.
    const std::string failed = target + ": valid on disk\n" + target +
                               ": test-requirement: code failed to satisfy specified code requirement(s)\n";
    lftest::ScopedEnv tool("TRV_TOOL_CODESIGN", FakeTool(dir, failed, display));
    LogCapture log;

    std::string chain = "previous";
    EXPECT_EQ(CryptUtils::GetFileDSCANameChain(target, chain), 1);
    // The caller's earlier content has to go as well; a chain from a previous file must not pass
    // for this one's.
    EXPECT_EQ(chain, "");
    ASSERT_EQ(g_lines.size(), 1u);
    // The logged tool output has the target's path removed from each line and the lines joined
    // with {|}, without a separator at the end.
    EXPECT_EQ(g_lines[0], "50|CryptUtils|Certificate validation failed. CodeSign verify output: : valid on disk{|}: "
                          "test-requirement: code failed to satisfy specified code requirement(s)");
}

TEST(CodeSignChain, MissingFileOrToolGivesNothing) {
    lftest::ScratchDir dir;
    const std::string target = MakeFile(dir, "Install", 100);
    LogCapture log;
    std::string chain;
    {
        // This tool would report success and an authority, so the failure has to come from the
        // missing file.
        lftest::ScopedEnv tool("TRV_TOOL_CODESIGN", FakeTool(dir, target + ": explicit requirement satisfied\n",
                                                             "Authority=Tarvo Inc.\n"));
        EXPECT_EQ(CryptUtils::GetFileDSCANameChain(dir / "absent", chain), 1);
        EXPECT_TRUE(g_lines.empty()) << "no tool run for a missing file";
    }
    {
        lftest::ScopedEnv tool("TRV_TOOL_CODESIGN", dir / "no-such-tool");
        EXPECT_EQ(CryptUtils::GetFileDSCANameChain(target, chain), 1);
    }
    {
        // A directory exists but cannot be executed, which is a different failure from the absent
        // tool above with the same result.
        lftest::ScopedEnv tool("TRV_TOOL_CODESIGN", dir.path());
        EXPECT_EQ(CryptUtils::GetFileDSCANameChain(target, chain), 1);
    }
    EXPECT_EQ(chain, "");
}
