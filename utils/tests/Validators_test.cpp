/*
 * Exercises the segment validators from end to end: a signature XML is written for a data file or
 * assembled as text, loaded into a validator, and then used to judge files and memory blocks.
 * Signature and Segment build the XML by hand, so a test can vary one field at a time, while
 * SystemDigest supplies digests computed outside the library. Segment numbers in the XML start at
 * 1, whereas the validator calls take indexes from 0, so number 2 is checked as index 1. Several
 * tests also compare logged messages word for word, so rewording a message in the library breaks
 * them.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "testing/support/ScratchDir.h"
#include "utils/XMLParser1.h"
#include "utils/tests/LogCapture.h"
#include "utils/validators/MD5Validator.h"
#include "utils/validators/SHA256Validator.h"
#include "utils/validators/ValidatorFactory.h"

namespace {

// Digest of a file as the system's md5sum/sha256sum print it.
std::string SystemDigest(const char* tool, const std::string& path) {
    // The path sits between single quotes for the shell, so it may contain spaces but not a single
    // quote.
    std::string cmd = std::string(tool) + " '" + path + "'";
    // The deleter is pclose because a popen stream must not be closed with fclose. unique_ptr
    // skips the deleter for a null pointer, so a failed popen needs no extra handling.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
    char buf[256] = {0};
    if (!pipe || !fgets(buf, sizeof buf, pipe.get())) return "";
    std::string line(buf);
    // The tools print the digest, then a space and the file name, so cutting at the first space
    // leaves the hex digits. An empty result means that nothing could be read, and callers have to
    // check for it.
    return line.substr(0, line.find(' '));
}

// Sizes and counts are strings rather than integers so that tests can insert text such as "-4" or
// "x". Nothing is escaped, so the arguments must already be valid as XML content.
std::string Signature(const std::string& segmentSize, const std::string& count, const std::string& last,
                      const std::string& segments, const char* algorithm = "TYPE1") {
    return "<validationInfo><segmentSize>" + segmentSize + "</segmentSize><version>1.0</version><algorithm>" +
           algorithm + "</algorithm><segmentCount>" + count + "</segmentCount><lastSegmentSize>" + last +
           "</lastSegmentSize><segments>" + segments + "</segments></validationInfo>";
}

std::string Segment(int number, const std::string& digest) {
    return "<segment segmentNumber=\"" + std::to_string(number) + "\">" + digest + "</segment>";
}

// Returns a view into the string's own buffer; it is valid while the string lives and is not
// modified.
const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// With a segment size of 4, ten bytes split into 4 + 4 + 2, giving three segments with a last size
// of 2. Eight bytes split evenly into two, and the last size is then 4, not 0.
TEST(Validators, SignatureFileRoundTrip) {
    lftest::ScratchDir dir;
    struct Case {
        const char* data;
        uint32_t last;
        int count;
    };
    for (const Case& c : {Case{"0123456789", 2, 3}, Case{"01234567", 4, 2}}) {
        for (const char* type : {"TYPE1", "TYPE2"}) {
            SCOPED_TRACE(std::string(c.data) + " " + type);
            lftest::WriteFile(dir / "data", c.data);
            ValidatorFactory factory;
            std::unique_ptr<ValidatorBase> writer(factory.createFromType(type));
            ASSERT_TRUE(writer);
            ASSERT_TRUE(writer->createSignatureFile(dir / "data", dir / "data.sig", 4));
            EXPECT_EQ(writer->getSegmentCount(), 0u);  // written, not read

            AMBRELUtils::XMLParser1 xml;
            ASSERT_TRUE(xml.initWithXMLPath(dir / "data.sig"));
            std::string text;
            ASSERT_TRUE(xml.stringValueForXQuery("/validationInfo/segmentCount", text));
            EXPECT_EQ(text, std::to_string(c.count));
            ASSERT_TRUE(xml.stringValueForXQuery("/validationInfo/lastSegmentSize", text));
            EXPECT_EQ(text, std::to_string(c.last));
            ASSERT_TRUE(xml.stringValueForXQuery("/validationInfo/algorithm", text));
            EXPECT_EQ(text, type);
            // Numbered from 1, in file order.
            for (int n = 1; n <= c.count; ++n) {
                ASSERT_TRUE(xml.stringValueForXQuery(
                    "/validationInfo/segments/segment[" + std::to_string(n) + "]/@segmentNumber", text));
                EXPECT_EQ(text, std::to_string(n));
            }
            // Asking for one segment past the expected count proves that the writer added no
            // extra, for example no empty segment after the evenly divided eight bytes.
            EXPECT_FALSE(xml.stringValueForXQuery(
                "/validationInfo/segments/segment[" + std::to_string(c.count + 1) + "]/@segmentNumber", text));

            // The reader learns everything from the signature file. Its file size has to follow
            // from the segment fields: two full segments of 4 plus a last one of 2 give 10.
            std::unique_ptr<ValidatorBase> reader(factory.createFromPath(dir / "data.sig"));
            ASSERT_TRUE(reader);
            EXPECT_EQ(reader->getFileSize(), std::string(c.data).size());
            EXPECT_EQ(reader->getSegmentCount(), static_cast<uint32_t>(c.count));
            EXPECT_TRUE(reader->isAssetValid(dir / "data"));
            // Replacing the character at index 5 keeps the length and changes a byte of the second
            // segment, so the size still fits and the digest has to expose the change.
            lftest::WriteFile(dir / "data", std::string(c.data).replace(5, 1, "x"));
            EXPECT_FALSE(reader->isAssetValid(dir / "data"));
            lftest::WriteFile(dir / "data", std::string(c.data) + "!");
            EXPECT_FALSE(reader->isAssetValid(dir / "data"));  // size differs
            EXPECT_FALSE(reader->isAssetValid(dir / "missing"));
        }
    }
}

TEST(Validators, DigestsMatchTheSystemTools) {
    lftest::ScratchDir dir;
    std::string data(100000, '\0');
    // The pattern is repeatable and takes the values 0 to 250, starting 0, 138, so the data
    // includes zero bytes and bytes above 127. Code that treated it as a C string would stop at
    // the first byte.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 7919) % 251);
    lftest::WriteFile(dir / "blob", data);
    struct Case {
        const char* type;
        const char* tool;
    };
    for (const Case& c : {Case{"TYPE1", "md5sum"}, Case{"TYPE2", "sha256sum"}}) {
        SCOPED_TRACE(c.type);
        std::string expected = SystemDigest(c.tool, dir / "blob");
        // Stops here when the tool is not available or gives no output, instead of building a
        // signature around an empty digest.
        ASSERT_FALSE(expected.empty());
        // One segment covers all 100000 bytes, which makes the segment's digest equal to the
        // whole-file digest that the system tool prints.
        std::unique_ptr<ValidatorBase> validator(
            ValidatorFactory().createFromString(Signature("100000", "1", "100000", Segment(1, expected), c.type)));
        ASSERT_TRUE(validator);
        EXPECT_TRUE(validator->isSegmentValid(Bytes(data), static_cast<uint32_t>(data.size()), 0));
        EXPECT_TRUE(validator->isAssetValid(dir / "blob"));
    }
}

TEST(Validators, SignatureTextIsChecked) {
    struct Case {
        std::string text;
        const char* log;  // null: accepted
    };
    // No data is hashed in this test; the digest merely fills the segment elements.
    const std::string d = "00000000000000000000000000000000";
    // The rows with absent elements also fix the order of the checks: segment size first, then
    // last segment size, then count. A text holding just the segment size lacks two fields, yet
    // the last segment size is the one reported.
    const Case cases[] = {
        {Signature("4", "1", "4", Segment(1, d)), nullptr},
        {Signature("4", "1", "5", Segment(1, d)), "Last segment size is more than segment size"},
        {Signature("4", "3", "2", Segment(1, d) + Segment(2, d)),
         "Segment count mismatch in the validation information"},
        {Signature("4", "1", "2", ""), "Segment count mismatch in the validation information"},
        {Signature("0", "1", "2", Segment(1, d)), "Invalid segment size (0) specified"},
        {Signature("-4", "1", "2", Segment(1, d)), "Invalid segment size (-4) specified"},
        {Signature("4", "1", "x", Segment(1, d)), "Invalid Last segment size (x) specified"},
        {Signature("4", "0", "2", Segment(1, d)), "Segment count is invalid"},
        {"<validationInfo><lastSegmentSize>1</lastSegmentSize></validationInfo>", "Segment size not specified"},
        {"<validationInfo><segmentSize>1</segmentSize></validationInfo>", "Last segment size not specified"},
        {"<validationInfo><segmentSize>4</segmentSize><lastSegmentSize>1</lastSegmentSize></validationInfo>",
         "Segment count not specified"},
        {"not xml", "Signature file could not be initialized"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The capture is created inside the loop so that the expected single message belongs to
        // the current row.
        lftest::LogCapture log;
        MD5Validator validator;
        EXPECT_EQ(validator.initializeWithSignatureString(c.text), c.log == nullptr);
        if (c.log) {
            EXPECT_EQ(log.count(std::string("50|AMBRELUtils|Validator|") + c.log), 1u);
        }
    }
}

TEST(Validators, SegmentNumbersAndDigests) {
    lftest::LogCapture log;
    const std::string seg0 = "abcd", seg1 = "efgh", seg2 = "ij";
    // Digests can be computed without loading a signature, so this validator serves to produce the
    // expected values.
    MD5Validator probe;
    std::string d0, d1, d2;
    ASSERT_TRUE(probe.getSignatureStringOfData(Bytes(seg0), 4, d0));
    ASSERT_TRUE(probe.getSignatureStringOfData(Bytes(seg1), 4, d1));
    ASSERT_TRUE(probe.getSignatureStringOfData(Bytes(seg2), 2, d2));
    std::string upper = d1;
    // Digits stay as they are, so the two forms differ in the letters a to f.
    for (char& ch : upper) ch = static_cast<char>(toupper(ch));

    // Number 0 is ignored, the third has no number, a duplicate replaces the first.
    std::string segments = "<segment segmentNumber=\"0\">" + d0 + "</segment>" + Segment(2, upper) + "<segment>" +
                           d2 + "</segment>" + Segment(2, d1);
    // The count of 4 matches the number of segment elements, including those that give no usable
    // number. Number 2 is the one that remains, and it answers for index 1.
    MD5Validator validator;
    ASSERT_TRUE(validator.initializeWithSignatureString(Signature("4", "4", "2", segments)));
    EXPECT_FALSE(validator.isSegmentValid(Bytes(seg0), 4, 0));
    EXPECT_EQ(log.count("SegmentID 0 is not present in validationXML MAP structure"), 1u);
    // Passes because the later lower-case digest took the place of the upper-case one; the
    // comparison respects case, as the next validator shows.
    EXPECT_TRUE(validator.isSegmentValid(Bytes(seg1), 4, 1));
    EXPECT_FALSE(validator.isSegmentValid(Bytes(seg2), 2, 2));

    MD5Validator upperCase;
    ASSERT_TRUE(upperCase.initializeWithSignatureString(Signature("4", "1", "4", Segment(1, upper))));
    EXPECT_FALSE(upperCase.isSegmentValid(Bytes(seg1), 4, 0));  // computed digests are lower case
    EXPECT_EQ(log.count("Signature MISMATCH of segmentID 0 Download Data Signature = " + d1 +
                        " and Signature from ValidationXML = " + upper),
              1u);
}

TEST(Validators, SegmentSizeExpectations) {
    lftest::LogCapture log;
    const std::string d = "00000000000000000000000000000000";
    MD5Validator validator;
    // The signature describes 4 + 4 + 2 bytes, so index 2 is the last segment and expects 2, while
    // indexes 0 and 1 expect 4.
    ASSERT_TRUE(validator.initializeWithSignatureString(
        Signature("4", "3", "2", Segment(1, d) + Segment(2, d) + Segment(3, d))));
    EXPECT_TRUE(validator.isSegmentSizeValid(4, 0));
    EXPECT_TRUE(validator.isSegmentSizeValid(4, 1));
    EXPECT_TRUE(validator.isSegmentSizeValid(2, 2));
    EXPECT_FALSE(validator.isSegmentSizeValid(4, 2));
    EXPECT_FALSE(validator.isSegmentSizeValid(2, 1));
    EXPECT_TRUE(validator.isSegmentSizeValid(4, 3));  // beyond the count: the segment size
    EXPECT_TRUE(validator.isSegmentSizeValid(4, 100));
    EXPECT_EQ(log.count("Downloaded Size=4 of segmentID=2 does match Validator Size=2"), 1u);
}

TEST(Validators, FactoryAndEmptyValidators) {
    lftest::LogCapture log;
    ValidatorFactory factory;
    // Type names are matched with regard to case, so "type1" is not accepted for "TYPE1".
    EXPECT_EQ(factory.createFromType("type1"), nullptr);
    EXPECT_EQ(log.count("Validator type (type1) is not defined"), 1u);
    std::unique_ptr<ValidatorBase> md5(factory.createFromType("TYPE1"));
    std::unique_ptr<ValidatorBase> sha(factory.createFromType("TYPE2"));
    ASSERT_TRUE(md5 && sha);
    EXPECT_EQ(md5->type(), kValidatorTypeMD5);
    EXPECT_EQ(sha->algorithmName(), "TYPE2");

    // Nothing held: no size, and no file passes.
    lftest::ScratchDir dir;
    lftest::WriteFile(dir / "empty", "");
    EXPECT_EQ(md5->getFileSize(), 0u);
    // The file's size of 0 equals the size the validator reports, so comparing sizes alone would
    // let it pass.
    EXPECT_FALSE(md5->isAssetValid(dir / "empty"));
    EXPECT_FALSE(md5->createSignatureFile(dir / "missing", dir / "sig", 4));
    EXPECT_EQ(log.count("Data file could not be opened at path " + (dir / "missing")), 1u);
    // The data file exists here, so the refusal comes from the segment size of 0.
    EXPECT_FALSE(md5->createSignatureFile(dir / "empty", dir / "sig", 0));

    const std::string d = "00000000000000000000000000000000";
    // The count says 2 but one segment is given. The factory returns null instead of handing out a
    // validator that failed to initialize.
    EXPECT_EQ(factory.createFromString(Signature("4", "2", "2", Segment(1, d))), nullptr);
    EXPECT_EQ(log.count("Validator could not be initialized"), 1u);
    EXPECT_EQ(factory.createFromString(Signature("4", "1", "2", Segment(1, d), "TYPE3")), nullptr);
    EXPECT_EQ(factory.createFromString("<validationInfo/>"), nullptr);
    EXPECT_EQ(factory.createFromPath(dir / "missing.sig"), nullptr);

    // Two bytes need four hex digits and a terminating zero, five characters in all. A buffer of 4
    // is refused and one of 5 is just enough.
    char small[4];
    const uint8_t bytes[] = {0xAB, 0x01};
    EXPECT_FALSE(md5->getHashValueInHex(bytes, 2, small, sizeof small));
    char room[5];
    ASSERT_TRUE(md5->getHashValueInHex(bytes, 2, room, sizeof room));
    // Digits are lower case and 0x01 keeps its leading zero.
    EXPECT_STREQ(room, "ab01");
}

}  // namespace
