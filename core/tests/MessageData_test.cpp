#include "core/MessageData.h"

#include <gtest/gtest.h>

#include "utils/XMLParser1.h"

namespace {

// The fields of a message data document as (name, text) in document order.
std::vector<std::pair<std::string, std::string>> fields(const std::string& xml, const char* root = "/messageData") {
    AMBRELUtils::XMLParser1 p;
    EXPECT_TRUE(p.initWithXMLString(xml)) << xml;
    std::vector<std::pair<std::string, std::string>> out;
    int count = 0;
    void* list = p.getChildrenNodeList(p.getNodeForXQuery(root), &count);
    for (int i = 0; i < count; ++i) {
        void* node = p.getNodeAtIndexFromNodeList(list, i);
        std::string name, text;
        p.getNodeTag(node, name);
        p.getNodeValueAtIndexFromNodeList(list, i, text);
        out.emplace_back(name, text);
    }
    return out;
}

using Fields = std::vector<std::pair<std::string, std::string>>;

TEST(MessageData, Builders) {
    std::string out = "stale";
    getMessageXMLForData(out, "status", "");
    EXPECT_EQ(fields(out), (Fields{{"status", ""}}));

    getMessageXMLForData(out, {{"b", "2"}, {"a", "x<y"}});
    EXPECT_EQ(fields(out), (Fields{{"a", "x<y"}, {"b", "2"}}));

    getMessageXMLForError(out, -5, true, "http://help", "disk full");
    EXPECT_EQ(fields(out, "/messageData/errorData"),
              (Fields{{"errorCode", "-5"}, {"isResumable", "true"}, {"moreInfoLink", "http://help"},
                      {"errorDetail", "disk full"}}));
    getMessageXMLForError(out, 118, false, "", "");
    EXPECT_EQ(fields(out), (Fields{{"errorData", "118false"}}));
    EXPECT_EQ(fields(out, "/messageData/errorData"), (Fields{{"errorCode", "118"}, {"isResumable", "false"}}));

    EXPECT_EQ(getMessageXMLForError(118, false, "", ""), out);
    EXPECT_EQ(fields(getMessageXMLForData("k", "v")), (Fields{{"k", "v"}}));
    EXPECT_EQ(fields(getMessageXMLForData({{"z", "1"}})), (Fields{{"z", "1"}}));

    getMessageXMLForProgress(out, 100.0f, "");
    EXPECT_EQ(fields(out), (Fields{{"progressPercentage", "100.000000"}}));
    getMessageXMLForProgress(out, 42.5f, "<extra id=\"1\"><n>v</n></extra>");
    EXPECT_EQ(fields(out), (Fields{{"progressPercentage", "42.500000"}, {"extra", "v"}}));
    EXPECT_NE(out.find("<extra id=\"1\">"), std::string::npos);
    getMessageXMLForProgress(out, 1.0f, "<broken>");
    EXPECT_EQ(fields(out), (Fields{{"progressPercentage", "1.000000"}}));
}

TEST(MessageData, JsonToXml) {
    std::string text = "{\"b\":2,\"a\":\"x\",\"c\":[1],\"d\":{},\"f\":null,\"g\":1.25,\"h\":true}";
    getMessageXMLForJson(text);
    EXPECT_EQ(fields(text), (Fields{{"a", "x"}, {"b", "2"}, {"f", ""}, {"g", "1.250"}, {"h", "true"}}));

    text = "[1,2]";
    getMessageXMLForJson(text);
    EXPECT_EQ(fields(text), Fields{});
    EXPECT_NE(text.find("messageData"), std::string::npos);

    text = "{oops";
    getMessageXMLForJson(text);
    EXPECT_EQ(text, "{oops");

    text = "{\"Key\":\"1\",\"KEY\":\"2\",\"a&b\":\"<&>\"}";  // one field per name; no field for a bad name
    getMessageXMLForJson(text);
    EXPECT_EQ(fields(text), (Fields{{"Key", "2"}}));
}

TEST(MessageData, XmlToJson) {
    std::string text = "<messageData><a>1</a><!--note--><B>x&amp;y</B></messageData>";
    getMessageJsonForXml(text);
    EXPECT_EQ(text, "{\"a\":\"1\",\"B\":\"x&amp;y\"}\n");

    text = "<messageData><v>1</v><V>2</V><empty/></messageData>";
    getMessageJsonForXml(text);
    EXPECT_EQ(text, "{\"empty\":\"\",\"v\":\"2\"}\n");

    getMessageXMLForError(text, 118, false, "", "");
    getMessageJsonForXml(text);
    EXPECT_EQ(text, "{\"errorData\":\"<errorCode>118</errorCode>\"}\n");

    text = "<messageData/>";
    getMessageJsonForXml(text);
    EXPECT_EQ(text, "null\n");

    text = "not xml";
    getMessageJsonForXml(text);
    EXPECT_EQ(text, "not xml");
}

}  // namespace

namespace {

// Every byte from 0 to 255 once.
std::string allBytes() {
    std::string s;
    for (int b = 0; b < 256; ++b) s.push_back(static_cast<char>(b));
    return s;
}

const char* const kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<messageData>\n  ";

}  // namespace

TEST(MessageData, EveryValueIsReadBackByteForByte) {
    struct Case {
        std::string value;
        bool plain;  // written as text, without the encoding attribute
    } cases[] = {
        {"", true},
        {"caf\xc3\xa9 <a&b> \"q\" ]]>", true},
        {" ", true},
        {"a\r\nb\tc\rd\n", true},
        {"\x7f\xc2\x85\xef\xbf\xbd\xf0\x9f\x98\x80", true},  // DEL, C1, U+FFFD, U+1F600 are XML characters
        {"caf\xe9", false},                                  // Latin-1
        {"path /home/u/caf\xe9", false},
        {"detail\x01", false},
        {std::string("nul\0byte", 8), false},
        {"\xef\xbf\xbe", false},  // U+FFFE
        {"\xef\xbf\xbf", false},  // U+FFFF
        {"\xed\xa0\x80", false},  // a surrogate
        {"\xc0\xaf", false},      // overlong "/"
        {allBytes(), false},
        {allBytes().substr(1), false},
    };
    for (const Case& c : cases) {
        const std::string shown = ::testing::PrintToString(c.value);
        EXPECT_EQ(isPlainMessageValue(c.value), c.plain) << shown;
        std::string out;
        getMessageXMLForData(out, "path", c.value);
        EXPECT_EQ(out.find("encoding=\"base64\"") == std::string::npos, c.plain) << out;
        std::string back = "unchanged";
        ASSERT_TRUE(getMessageFieldValue(out, "/messageData/path", back)) << shown;
        EXPECT_EQ(back, c.value) << shown;

        // The map builder and the error builder apply the same rule to each value.
        getMessageXMLForData(out, {{"a", c.value}, {"b", "plain"}});
        back.clear();
        EXPECT_TRUE(getMessageFieldValue(out, "/messageData/a", back) && back == c.value) << shown;
        EXPECT_TRUE(getMessageFieldValue(out, "/messageData/b", back) && back == "plain") << shown;
        getMessageXMLForError(out, 7, false, c.value, c.value);
        for (const char* field : {"moreInfoLink", "errorDetail"}) {
            back.clear();
            EXPECT_EQ(getMessageFieldValue(out, std::string("/messageData/errorData/") + field, back),
                      !c.value.empty());
            EXPECT_EQ(back, c.value) << field << " " << shown;
        }
    }

    // The plain form is the one of old, and an encoded value is ASCII text.
    EXPECT_EQ(getMessageXMLForData("path", "caf\xc3\xa9 <a>"),
              std::string(kHead) + "<path>caf\xc3\xa9 &lt;a&gt;</path>\n</messageData>\n");
    EXPECT_EQ(getMessageXMLForData("path", "caf\xe9"),
              std::string(kHead) + "<path encoding=\"base64\">Y2Fm6Q==</path>\n</messageData>\n");
}

TEST(MessageData, FieldReaderRefusesWhatItCannotRead) {
    struct Case {
        const char* data;
        const char* xpath;
        bool ok;
        std::string value;
    } cases[] = {
        {"<messageData><a>x&amp;y</a></messageData>", "/messageData/a", true, "x&y"},
        {"<messageData><a encoding=\"base64\">Y2Fm6Q==</a></messageData>", "/messageData/a", true, "caf\xe9"},
        {"<messageData><a encoding=\"base64\"/></messageData>", "/messageData/a", true, ""},
        {"<messageData><a encoding=\"base64\">QQ=</a></messageData>", "/messageData/a", false, ""},
        {"<messageData><a encoding=\"gzip\">QQ==</a></messageData>", "/messageData/a", true,
         "QQ=="},  // not ours
        {"<messageData><a>1</a><a>2</a></messageData>", "/messageData/a", true, "1"},
        {"<messageData><a>1</a></messageData>", "count(/messageData/*)", true, "1"},
        {"<messageData><a>1</a></messageData>", "/messageData/b", false, ""},
        {"<messageData><a>1</a></messageData>", "/messageData/[", false, ""},
        {"not xml", "/messageData/a", false, ""},
    };
    for (const Case& c : cases) {
        std::string out = "unchanged";
        EXPECT_EQ(getMessageFieldValue(c.data, c.xpath, out), c.ok) << c.data << " " << c.xpath;
        EXPECT_EQ(out, c.ok ? c.value : "unchanged") << c.data << " " << c.xpath;
    }
}

TEST(MessageData, JsonFormsDecode) {
    // From the page: a string with a control character becomes an encoded field.
    std::string text = "{\"d\":\"detail\\u0001\",\"p\":\"caf\\u00e9\"}";
    getMessageXMLForJson(text);
    std::string value;
    EXPECT_TRUE(getMessageFieldValue(text, "/messageData/d", value));
    EXPECT_EQ(value, "detail\x01");
    EXPECT_TRUE(getMessageFieldValue(text, "/messageData/p", value));
    EXPECT_EQ(value, "caf\xc3\xa9");
    EXPECT_NE(text.find("<p>caf\xc3\xa9</p>"), std::string::npos);

    // To the page: decoded, markup written as for a plain field, bytes that
    // are not UTF-8 as U+FFFD.
    getMessageXMLForData(text, {{"a", "caf\xe9"}, {"b", "x<&>\x01\r"}, {"c", "x<&>\r"}});
    getMessageJsonForXml(text);
    EXPECT_EQ(text,
              "{\"a\":\"caf\\ufffd\",\"b\":\"x&lt;&amp;&gt;\\u0001&#13;\",\"c\":\"x&lt;&amp;&gt;&#13;\"}\n");
    text = "<messageData><a encoding=\"base64\">QQ=</a><b>1</b></messageData>";
    getMessageJsonForXml(text);
    EXPECT_EQ(text, "{\"a\":\"\",\"b\":\"1\"}\n");
}
