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
