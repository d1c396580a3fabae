// Writes the binary seed inputs of the fuzz targets, made by the build from
// the project's own formats (no opaque blobs in the repository):
//
//   make_seeds OUTPUT_FOLDER KEY_FOLDER SOURCE_FOLDER
//
// OUTPUT_FOLDER/<target>/<name> for lzma2, macho, dmg, crypt, http, pipe,
// cmdline, appledouble and products. KEY_FOLDER is the build's key folder: the metadata
// key signs the crypt target's file seed, as the bundle's AppInfo.json
// entries are signed. SOURCE_FOLDER is the project's, whose bundle fixtures
// become the products target's documents (behind its mode byte).

#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <lzma.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <cryptopp/aes.h>
#include <cryptopp/filters.h>
#include <cryptopp/md5.h>
#include <cryptopp/modes.h>
#include <cryptopp/sha.h>

#include "standins/signing/PssrSigner.h"
#include "testing/support/ElfImage.h"

namespace fs = std::filesystem;

namespace {

// Set by main before the first seed function runs; put and cryptSeeds build their paths from it.
std::string gOut;
// Counts seeds that failed without stopping the run; main turns a count above zero into exit
// status 1.
int gFailures = 0;

// Opening the file truncates it, so a second run replaces the seeds. Binary mode keeps the bytes
// as they are.
void put(const std::string& target, const std::string& name, const std::string& bytes) {
    fs::create_directories(gOut + "/" + target);
    std::ofstream(gOut + "/" + target + "/" + name, std::ios::binary) << bytes;
}

// The same size and seed give the same bytes on every run: the standard fixes the output of
// mt19937, and the plain remainders avoid the library's distributions, whose results may differ.
// About one round in eight adds an arbitrary byte, the others a word, so the text compresses well
// but not perfectly.
std::string sampleText(size_t size, unsigned seed) {
    static const char* words[] = {"installer ", "payload ", "<key>", "</key>", "Contents/", "\n", "0x7f3a "};
    std::mt19937 random(seed);
    std::string s;
    while (s.size() < size) {
        if (random() % 8 == 0) s += static_cast<char>(random());
        else s += words[random() % 7];
    }
    // The last word may overshoot, so the text is cut to the exact size.
    s.resize(size);
    return s;
}

// ---- LZMA2: [property][piece-size byte][output-size byte][raw LZMA2 stream]
void lzma2Seeds() {
    struct Case {
        const char* name;
        size_t size;
        uint32_t dictionary;
        unsigned pieceByte;
    };
    // The sizes run from an empty stream, which holds just the LZMA2 end mark, to data spanning
    // several chunks. The last number is the piece-size byte copied into the seed.
    for (const Case& c : {Case{"text_1k", 1000, 4096, 0}, Case{"text_40k", 40000, 65536, 255},
                          Case{"mixed_150k", 150000, 1 << 20, 3}, Case{"empty", 0, 4096, 1}}) {
        const std::string data = sampleText(c.size, static_cast<unsigned>(c.size));
        lzma_options_lzma options;
        // The preset fills in every option, so it has to run before the dictionary size is
        // replaced.
        lzma_lzma_preset(&options, 6);
        options.dict_size = c.dictionary;
        lzma_filter filters[2] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
        uint8_t property = 0;
        lzma_filter one = filters[0];
        // For LZMA2 the encoded property is a single byte that stands for the dictionary size. A
        // decoder of the raw stream needs it, since the stream itself does not carry it.
        if (lzma_properties_encode(&one, &property) != LZMA_OK) ++gFailures;
        // Half as much again plus 1024 bytes leaves room for data that does not shrink and for the
        // empty case.
        std::vector<uint8_t> out(data.size() + data.size() / 2 + 1024);
        size_t used = 0;
        if (lzma_raw_buffer_encode(filters, nullptr, reinterpret_cast<const uint8_t*>(data.data()), data.size(),
                                   out.data(), &used, out.size()) != LZMA_OK) {
            ++gFailures;
            continue;
        }
        std::string seed;
        seed += static_cast<char>(property);
        seed += static_cast<char>(c.pieceByte);
        // The size in KiB rounded up, plus one, capped at 255 to fit the byte: 0 gives 1, 1000
        // gives 2, 40000 gives 41 and 150000 gives 148.
        seed += static_cast<char>((c.size + 1023) / 1024 < 255 ? (c.size + 1023) / 1024 + 1 : 255);
        seed.append(reinterpret_cast<const char*>(out.data()), used);
        put("lzma2", c.name, seed);
    }
}

// ---- Mach-O: a thin 64-bit image with __TEXT,__info_plist, and a universal file around it.
void put32le(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
// Like put32le, this overwrites four bytes that must already exist, so callers size the string
// first. 0xCAFEBABE is stored here as CA FE BA BE; put32le would store it reversed.
void put32be(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * (3 - i))) & 0xFF);
}

const char* const kInfoPlist =
    "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleVersion</key><string>7.2.0.38</string>"
    "</dict></plist>";

// Lays out a 32-byte header, a 24-byte command and a segment command of 72 bytes with two 80-byte
// section headers, 288 bytes in all. The property list follows directly behind them.
std::string thinImage() {
    const std::string info = kInfoPlist;
    const size_t segment = 72 + 2 * 80;
    std::string s(32 + 24 + segment, '\0');
    put32le(s, 0, 0xFEEDFACF);
    put32le(s, 16, 2);
    // Total size of both commands: 24 + 232 = 256 bytes.
    put32le(s, 20, static_cast<uint32_t>(24 + segment));
    // This first command is zero beyond its type and size, so a reader has to step over it by its
    // size to reach the segment.
    put32le(s, 32, 0x2);
    put32le(s, 36, 24);
    const size_t seg = 32 + 24;
    put32le(s, seg, 0x19);
    put32le(s, seg + 4, static_cast<uint32_t>(segment));
    // The name fields are 16 bytes wide. Replacing exactly as many bytes as the name has keeps the
    // string's length and leaves the zero padding.
    s.replace(seg + 8, 6, "__TEXT");
    put32le(s, seg + 64, 2);
    s.replace(seg + 72, 6, "__text");
    // The second section header, 80 bytes after the first, is the one that leads to the property
    // list.
    const size_t sect = seg + 72 + 80;
    s.replace(sect, 12, "__info_plist");
    put32le(s, sect + 40, static_cast<uint32_t>(info.size()));
    // s has not grown yet, so its size, 288, is the file offset at which the appended list will
    // start.
    put32le(s, sect + 48, static_cast<uint32_t>(s.size()));
    return s + info;
}

void machoSeeds() {
    const std::string thin = thinImage();
    put("macho", "thin.dylib", thin);
    // The universal header is big-endian although the image inside is little-endian. The padding
    // to 512 bytes makes the image start exactly at the offset written below.
    std::string fat(512, '\0');
    put32be(fat, 0, 0xCAFEBABE);
    put32be(fat, 4, 1);
    put32be(fat, 8, 0x01000007);
    put32be(fat, 16, 512);
    put32be(fat, 20, static_cast<uint32_t>(thin.size()));
    put("macho", "universal.dylib", fat + thin);
}

// ---- ELF: the shared libraries' ".info_plist" section, 32/64-bit, either byte order.
void elfSeeds() {
    // Makes le64.so, be64.so, le32.so and be32.so; the two big-endian ones also carry three zero
    // bytes behind the list.
    for (bool wide : {true, false}) {
        for (bool big : {false, true}) {
            lftest::ElfLayout layout;
            layout.wide = wide;
            layout.big = big;
            // Trailing zero bytes are not part of the plist.
            const std::string plist = std::string(kInfoPlist) + (big ? std::string(3, '\0') : "");
            put("elf", std::string(big ? "be" : "le") + (wide ? "64" : "32") + ".so", lftest::elfImage(plist, layout));
        }
    }
}

// ---- Disk images: data, then a 512-byte "koly" trailer naming its embedded range.
void dmgSeeds() {
    const std::string plist = kInfoPlist;
    // The list starts after exactly 300 bytes of filler, the offset that the trailer names below.
    std::string body = sampleText(300, 7) + plist;
    auto be64 = [](uint64_t v) {
        std::string s(8, '\0');
        for (int i = 0; i < 8; ++i) s[i] = static_cast<char>(v >> (8 * (7 - i)));
        return s;
    };
    std::string trailer(512, '\0');
    trailer.replace(0, 4, "koly");
    trailer.replace(216, 8, be64(300));
    trailer.replace(224, 8, be64(plist.size()));
    put("dmg", "embedded_plist.dmg", body + trailer);
    // Offset 300 plus this length is UINT64_MAX - 100: the sum does not wrap round, yet it lies
    // far beyond the end of the file.
    trailer.replace(224, 8, be64(UINT64_MAX - 400));
    put("dmg", "length_to_end.dmg", body + trailer);
}

// ---- Signatures: [mode] key NUL signature NUL data
std::string digestOf(const std::string& data, bool md5) {
    // Both branches return the raw digest, 16 bytes for MD5 and 32 for SHA-256, not hex text.
    if (md5) {
        CryptoPP::Weak::MD5 h;
        std::string d(h.DIGESTSIZE, '\0');
        h.CalculateDigest(reinterpret_cast<CryptoPP::byte*>(d.data()), reinterpret_cast<const CryptoPP::byte*>(data.data()),
                          data.size());
        return d;
    }
    CryptoPP::SHA256 h;
    std::string d(h.DIGESTSIZE, '\0');
    h.CalculateDigest(reinterpret_cast<CryptoPP::byte*>(d.data()), reinterpret_cast<const CryptoPP::byte*>(data.data()),
                      data.size());
    return d;
}

// The separators are built by count, because appending the literal "\0" would add nothing. A zero
// byte inside the key or signature would move the split; the data comes last and may hold any
// bytes.
std::string field(char mode, const std::string& key, const std::string& signature, const std::string& data) {
    return std::string(1, mode) + key + std::string(1, '\0') + signature + std::string(1, '\0') + data;
}

void cryptSeeds(const std::string& keyFolder) {
    std::string privateKey, publicKey;
    lfsign::MakeKeyPair(1024, privateKey, publicKey);
    const std::string data = "{\"MemberGUIDS\":[{\"MemberPath\":\"products/driver.xml\"}]}";
    // What gets signed is the digest, not the document, so the mode byte of a seed has to go with
    // the digest used: 0 with SHA-256 and 2 with MD5.
    const std::string sha = lfsign::SignWithRecovery(privateKey, digestOf(data, false));
    const std::string md5 = lfsign::SignWithRecovery(privateKey, digestOf(data, true));
    if (sha.empty() || md5.empty()) ++gFailures;
    put("crypt", "public_sha256", field(0, publicKey, sha, data));
    put("crypt", "public_md5", field(2, publicKey, md5, data));
    put("crypt", "private_key", field(1, privateKey, sha, data));
    // One byte more than was signed, so the signature does not belong to this data.
    put("crypt", "wrong_data", field(0, publicKey, sha, data + "x"));

    // A file signed with the build's metadata key, checked with the built-in key.
    std::string metadataKey;
    // Without the key just this last seed is left out; the four above are already written.
    if (!lfsign::ReadTextFile(keyFolder + "/metadata.key", metadataKey)) {
        ++gFailures;
        return;
    }
    const std::string path = gOut + "/signed.tmp";
    const std::string content = sampleText(2000, 11);
    // The unnamed stream closes at the end of this statement, so the content is on disk before
    // SignFileSamples opens the path.
    std::ofstream(path, std::ios::binary) << content;
    const std::string fileSignature = lfsign::SignFileSamples(metadataKey, path, 4);
    // The file was needed for signing alone and must not stay among the target folders.
    fs::remove(path);
    if (fileSignature.empty()) ++gFailures;
    put("crypt", "file_build_key", field(4, publicKey, fileSignature, content));
}

// ---- HTTP answers: header block, empty line, body (gzip where the header says so)
std::string gzip(const std::string& data) {
    z_stream z{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
    if (deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return "";
    // Room for the worst case lets the one deflate call with Z_FINISH complete the stream; the
    // string is then cut to what was written.
    std::string out(deflateBound(&z, data.size()) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

void httpSeeds() {
    const std::string xml = "<feature-response><feature-entry id='F1' state='true'><data>x</data></feature-entry>"
                            "</feature-response>";
    put("http", "ok_gzip",
        "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Encoding: gzip\r\nContent-Length: 80\r\n\r\n" + gzip(xml));
    put("http", "ok_plain", "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n{\"a\":1}");
    // The same header name appears twice with different schemes, and there is no body.
    put("http", "proxy_407",
        "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: NTLM\r\nProxy-Authenticate: Basic "
        "realm=\"x\"\r\n\r\n");
    // Two header blocks back to back: the final status stands in the second one.
    put("http", "interim_then_404", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 404 Not Found\r\nX-A: b\r\n\r\nmissing");
    const std::string gz = gzip(sampleText(5000, 3));
    // Half of the stream is missing, its end and trailer included, so decoding runs out of input
    // midway.
    put("http", "truncated_gzip", "HTTP/1.1 200 OK\r\nContent-Encoding: x-gzip\r\n\r\n" + gz.substr(0, gz.size() / 2));
}

// ---- Download engine: [mode] then a resume file (0) or a gzip body (2).
void downloadSeeds() {
    std::string zebd = "Tarvo_Download_001";
    // Each number is right-aligned in 20 columns and ends in a newline, 21 bytes in all: "2097152"
    // gets 13 spaces in front.
    for (const char* bytes : {"2097152", "1048576", "0"}) zebd += std::string(20 - std::strlen(bytes), ' ') + bytes + "\n";
    // Zero bytes filling the space of one more such line.
    zebd += std::string(21, '\0');
    // A file of 5242880 bytes in segments of 2097152 makes two full segments and one of half the
    // size.
    zebd += "<headers>@START@ETAG{|}\"e1\"@END@@START@FILE_SIZE{|}5242880@END@@START@SEGMENT_SIZE{|}2097152@END@"
            "</headers>";
    put("download", "resume_file", std::string(1, '\0') + zebd);
    put("download", "gzip_body", std::string(1, '\2') + gzip(sampleText(3000, 5)));
    // A complete gzip member followed by bytes that do not belong to it.
    put("download", "gzip_then_more", std::string(1, '\2') + gzip("x") + "trailing");
}

// ---- Identity SDK: [mode 5][key length] key, then a value the SDK stored
// with AES (CBC, zero IV, PKCS#7).
void identitySeeds() {
    // Sixteen bytes select AES-128; the length also goes into the seed as one byte.
    const std::string key(16, 'k');
    std::string sealed;
    const CryptoPP::byte iv[CryptoPP::AES::BLOCKSIZE] = {};
    CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption aes(reinterpret_cast<const CryptoPP::byte*>(key.data()), key.size(),
                                                      iv);
    // Passing true runs all the data through inside the constructor, so sealed is complete after
    // this statement. Each stage owns the one attached to it, so nothing here needs deleting. The
    // 12 characters are padded to one 16-byte block.
    CryptoPP::StringSource(std::string("stored value"), true,
                           new CryptoPP::StreamTransformationFilter(aes, new CryptoPP::StringSink(sealed)));
    put("identitysdk", "aes_value", std::string(1, '\5') + static_cast<char>(key.size()) + key + sealed);
}

// ---- Pipe packets: header (type, tag, body length; host order), body with its zero byte
std::string packet(uint32_t type, uint32_t tag, const std::string& text, uint32_t declared = 0) {
    // The length counts the closing zero byte, so the text "x" declares 2. A nonzero declared
    // value replaces it and lets a header disagree with its body; 0 means measure the text.
    std::string s(12, '\0');
    const uint32_t length = declared ? declared : static_cast<uint32_t>(text.size() + 1);
    std::memcpy(&s[0], &type, 4);
    std::memcpy(&s[4], &tag, 4);
    std::memcpy(&s[8], &length, 4);
    return s + text + std::string(1, '\0');
}

void pipeSeeds() {
    const std::string message =
        "<BootStrapMsg><MsgName>progress</MsgName><MsgData>&lt;messageData&gt;&lt;a&gt;1&lt;/a&gt;&lt;/messageData&gt;"
        "</MsgData></BootStrapMsg>";
    put("pipe", "one_message", packet(10, 0xFFFF, message));
    put("pipe", "two_messages", packet(10, 0xFFFF, message) + packet(10, 0xFFFF, "<BootStrapMsg><MsgName>quit</MsgName></BootStrapMsg>"));
    // The explicit length 7 keeps the zero byte and what follows it; a plain literal would end at
    // "abc".
    put("pipe", "inner_zero", packet(10, 0xFFFF, std::string("abc\0def", 7)));
    // Declares 409601 bytes, one more than 400 KiB, with just two behind the header.
    put("pipe", "too_long", packet(10, 0xFFFF, "x", 409601));
    // Here the declared 4000 bytes are more than the message holds, so a reader meets the end of
    // input inside the body.
    put("pipe", "short_body", packet(10, 0xFFFF, message, 4000));
}

// ---- Command lines: arguments separated by NUL bytes (also read as a hand-off file)
void cmdlineSeeds() {
    // Every argument gets its zero byte, the last one too, so the list ends with a separator.
    auto join = [](std::initializer_list<const char*> args) {
        std::string s;
        for (const char* a : args) s += std::string(a) + std::string(1, '\0');
        return s;
    };
    put("cmdline", "relaunch", join({"--silent=1", "--uninstall=true", "--korrCode=CODA", "--verrinVersion=7.2.0",
                                     "--productPlatform=osx10", "--proxyCredentialsFolder=/tmp/trv-proxy-x"}));
    // Mixes in irregular forms: a single dash, a second equals sign inside a value, an empty name,
    // no dashes at all, and one option given twice with different values.
    put("cmdline", "helper", join({"--pipename=QVPipe42", "-psn_0_1234", "--installLanguage=de_DE", "--a=b=c",
                                   "--=empty", "no-dashes", "--silent=1", "--silent=0"}));
    put("cmdline", "credentials", join({"proxyUserName", "DOMAIN\\user", "proxyPassword", "p@ss w0rd"}));
}

// ---- AppleDouble: many Finder information entries that all lead to one
// attribute block of many records, a walk of entries times records when
// every entry is followed (kept here: 94 KiB is easier made than committed).

void appleDoubleSeeds() {
    const uint32_t entries = 4000, records = 4000;
    // The block starts behind the 26-byte header and the 12-byte entries, at 48026. With its 48070
    // bytes the file comes to 96096, while following every entry through every record would take
    // 16 million steps.
    const uint32_t block = 26 + 12 * entries;
    const uint32_t blockLength = 32 + 2 + 36 + 12 * records;
    std::string file(block + blockLength, '\0');
    put32be(file, 0, 0x00051607);
    put32be(file, 4, 0x00020000);
    // The count is stored big-endian in two bytes: 4000 becomes 0F A0.
    file[24] = static_cast<char>(entries >> 8);
    file[25] = static_cast<char>(entries & 0xff);
    for (uint32_t i = 0; i < entries; ++i) {
        // Every entry names the same offset and length, so the file stays small however often the
        // block is reached.
        put32be(file, 26 + 12 * i, 9);
        put32be(file, 26 + 12 * i + 4, block);
        put32be(file, 26 + 12 * i + 8, blockLength);
    }
    file[block] = 'T';  // Finder information that is not all zero
    // The attribute header follows the 32 bytes of Finder information and 2 more bytes; its
    // records begin 36 bytes further on.
    const uint32_t header = block + 34;
    file.replace(header, 4, "ATTR");
    file[header + 34] = static_cast<char>(records >> 8);
    file[header + 35] = static_cast<char>(records & 0xff);
    for (uint32_t r = 0; r < records; ++r) {
        const uint32_t at = header + 36 + 12 * r;  // value offset and length 0, flags 0
        // With a one-byte name a record fills exactly 12 bytes, so the next one starts right
        // behind it.
        file[at + 10] = 1;                          // a one-byte name
        file[at + 11] = 'n';
    }
    put("appledouble", "regress_repeated_finder_info", file);
}

// ---- Product descriptions: [mode] document, from the bundle fixtures.

void productsSeeds(const std::string& source) {
    // The suite document is used twice, under mode 0 and mode 1, so both ways of reading it have a
    // seed.
    const struct {
        const char* name;
        const char* file;
        char mode;
    } fixtures[] = {
        {"driver", "testing/bundles/product/products/driver.xml", 0},
        {"suite", "testing/bundles/suite/products/SuiteInfo.xml", 0},
        {"suite_kov", "testing/bundles/suite/products/SuiteInfo.xml", 1},
        {"ui_config", "testing/bundles/product/resources/config.xml", 0},
    };
    for (const auto& f : fixtures) {
        std::string text;
        // A fixture that cannot be read is counted and passed over, and the others are still made.
        if (!lfsign::ReadTextFile(source + "/" + f.file, text)) {
            ++gFailures;
            continue;
        }
        put("products", f.name, std::string(1, f.mode) + text);
    }
    // The second property has no name attribute, so the document also holds a value without a
    // name.
    put("products", "j5config",
        std::string(1, 0) + "<J5Config><config><namespace name='kov.bootstrapper'>"
                            "<property name='environment'>stage</property><property>x</property>"
                            "</namespace></config></J5Config>");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_seeds OUTPUT_FOLDER KEY_FOLDER SOURCE_FOLDER\n");
        // Status 2 marks a wrong call, apart from 1 for seeds that could not be made.
        return 2;
    }
    gOut = argv[1];
    // cryptSeeds puts its temporary file straight into this folder, so it has to exist before put
    // creates any target folder.
    fs::create_directories(gOut);
    lzma2Seeds();
    machoSeeds();
    dmgSeeds();
    cryptSeeds(argv[2]);
    httpSeeds();
    downloadSeeds();
    identitySeeds();
    elfSeeds();
    pipeSeeds();
    cmdlineSeeds();
    productsSeeds(argv[3]);
    appleDoubleSeeds();
    if (gFailures) std::fprintf(stderr, "make_seeds: %d seeds could not be made\n", gFailures);
    return gFailures ? 1 : 0;
}
