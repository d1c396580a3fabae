/*
 * Pins down how XMLParser1 loads, queries, edits and writes XML, and how URLUtils percent-encodes
 * text. A parser accepts one document; queries then hand out nodes and lists as void pointers that
 * go back into the parser's other calls. Much of what is checked concerns the failure side: which
 * outputs stay untouched, which are reset, and what is logged. Edited trees are compared through
 * canonical, which parses the result again, and the file-writing tests use a scratch directory.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "testing/support/ScratchDir.h"
#include "utils/URLUtils.h"
#include "utils/XMLParser1.h"
#include "utils/tests/LogCapture.h"

using AMBRELUtils::XMLParser1;

namespace {

// Reads the same markup back through a fresh document, so comparisons do not
// depend on indentation.
std::string canonical(const std::string& xml) {
    // Serializing from the root element leaves out the XML declaration, so the expected strings
    // can begin with the root tag.
    XMLParser1 p;
    EXPECT_TRUE(p.initWithXMLString(xml)) << xml;
    void* root = nullptr;
    p.getRootNode(root);
    std::string out;
    p.getXMLStringOfNode(root, out);
    return out;
}

// A parser is bound to the first document that loads successfully. A failed parse does not use up
// that one chance, but after a success further loads are refused and the held document keeps
// answering queries.
TEST(XmlDocument, LoadsOnceAndKeepsFirstDocument) {
    lftest::LogCapture log;
    XMLParser1 p;
    EXPECT_FALSE(p.initWithXMLString("<a><b>"));
    EXPECT_EQ(log.count("20|AMBRELUtils|XMLParser|Error in initWithXMLString, error description - "), 1u);
    ASSERT_TRUE(p.initWithXMLString("<first>1</first>"));  // a failed attempt may be retried
    EXPECT_FALSE(p.initWithXMLString("<second>2</second>"));
    EXPECT_EQ(log.count("40|AMBRELUtils|XMLParser|Error Description : XML is already initialized, tring to "
                        "initilize again."),
              1u);
    std::string value;
    EXPECT_TRUE(p.stringValueForXQuery("/first", value));
    EXPECT_EQ(value, "1");

    lftest::ScratchDir dir;
    XMLParser1 missing;
    // An unreadable path and a readable file with broken XML are told apart by their messages:
    // this one reports the path, while the unclosed element in bad.xml below reports a parse
    // error.
    EXPECT_FALSE(missing.initWithXMLPath(dir / "none.xml"));
    EXPECT_EQ(log.count("40|AMBRELUtils|XMLParser|ERROR invalid xml file path. Could not read data from path "), 1u);
    lftest::WriteFile(dir / "a.xml", "<doc><v>x</v></doc>");
    XMLParser1 fromFile;
    ASSERT_TRUE(fromFile.initWithXMLPath(dir / "a.xml"));
    EXPECT_FALSE(fromFile.initWithXMLPath(dir / "a.xml"));
    EXPECT_TRUE(fromFile.stringValueForXQuery("//v", value));
    EXPECT_EQ(value, "x");
    lftest::WriteFile(dir / "bad.xml", "<doc>");
    XMLParser1 broken;
    EXPECT_FALSE(broken.initWithXMLPath(dir / "bad.xml"));
    EXPECT_EQ(log.count("Error in initWithXMLPath "), 1u);
}

TEST(XmlDocument, QueriesRefuseWithoutDocument) {
    lftest::LogCapture log;
    XMLParser1 p;
    std::string value = "kept";
    std::vector<std::string> list;
    int count = 7;
    // The address of count is just a recognizable non-null value, used to show that getRootNode
    // leaves its output alone when it fails.
    void* root = &count;
    EXPECT_TRUE(p.isInvalidAccess());
    EXPECT_FALSE(p.stringValueForXQuery("//a", value));
    EXPECT_FALSE(p.stringValueListForXQuery("//a", list, &count));
    EXPECT_EQ(p.getNodeForXQuery("//a"), nullptr);
    EXPECT_EQ(p.getNodeListForXQuery("//a", &count), nullptr);
    // The list calls reset the count from 7 to 0 even though they fail, unlike the string and
    // pointer outputs, which keep their values.
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(p.getRootNode(root));
    EXPECT_FALSE(p.getXMLString(value));
    EXPECT_FALSE(p.setValueForXQuery("//a", "x"));
    EXPECT_EQ(value, "kept");
    EXPECT_EQ(root, &count);
    EXPECT_EQ(log.count("Error in stringValueForXQuery for query - //a"), 1u);
    EXPECT_EQ(log.count("40|AMBRELUtils|XMLParser|setValueForXQuery...XMLParser not initialized"), 1u);
}

TEST(XmlDocument, StringValues) {
    lftest::LogCapture log;
    XMLParser1 p;
    ASSERT_TRUE(p.initWithXMLString("<r><i k=\"v&amp;w\">one<x>two</x></i><i>three</i><e/></r>"));
    std::string value = "kept";
    // Two elements match, and the first in document order supplies the value.
    EXPECT_TRUE(p.stringValueForXQuery("//i", value));
    EXPECT_EQ(value, "onetwo");  // descendant text
    EXPECT_TRUE(p.stringValueForXQuery("//i/@k", value));
    EXPECT_EQ(value, "v&w");
    EXPECT_TRUE(p.stringValueForXQuery("//e", value));
    EXPECT_EQ(value, "");
    value = "kept";
    EXPECT_FALSE(p.stringValueForXQuery("//none", value));
    // "//[" is not valid XPath. For a single value, a broken query and a query without a match
    // both return false and leave the output as it was.
    EXPECT_FALSE(p.stringValueForXQuery("//[", value));
    EXPECT_EQ(value, "kept");
    EXPECT_EQ(log.count("Node count < 0 in stringValueForXQuery for query - //none"), 1u);

    std::vector<std::string> list = {"old"};
    int count = 9;
    // For lists, finding nothing counts as success with a count of 0, in contrast to the
    // single-value call above.
    EXPECT_TRUE(p.stringValueListForXQuery("//none", list, &count));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(list, std::vector<std::string>{"old"});
    // The count may be passed by reference or by pointer, and a null pointer is accepted when it
    // is not wanted. Results are appended, so a caller who reuses a list must clear it first:
    // after both calls "old" is still in front.
    EXPECT_TRUE(p.stringValueListForXQuery("//i", list, count));
    EXPECT_EQ(count, 2);
    EXPECT_TRUE(p.stringValueListForXQuery("//x", list, nullptr));
    EXPECT_EQ(list, (std::vector<std::string>{"old", "onetwo", "three", "two"}));
    EXPECT_FALSE(p.stringValueListForXQuery("//[", list, &count));
    EXPECT_EQ(log.count("40|AMBRELUtils|XMLParser|Node count < 0 in getNodeForXQuery for query - //[. or got error"),
              1u);
}

TEST(XmlDocument, RelativeQueriesStartAtTheDocument) {
    XMLParser1 p;
    ASSERT_TRUE(p.initWithXMLString("<DriverInfo><ProductInfo><V>1.2</V></ProductInfo></DriverInfo>"));
    std::string value;
    EXPECT_TRUE(p.stringValueForXQuery("DriverInfo/ProductInfo/V", value));
    EXPECT_EQ(value, "1.2");
    value.clear();
    // A relative query starts at the document node, whose child is DriverInfo. ProductInfo lies
    // one level deeper, so the path has to begin with the root element's name.
    EXPECT_FALSE(p.stringValueForXQuery("ProductInfo/V", value));  // not a child of the document
    EXPECT_EQ(value, "");
}

TEST(XmlDocument, NodeLists) {
    lftest::LogCapture log;
    XMLParser1 p;
    ASSERT_TRUE(p.initWithXMLString("<r><i>1</i><i>2</i><i/></r>"));
    int count = 5;
    EXPECT_EQ(p.getNodeListForXQuery("//none", &count), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(log.lines().empty());  // no match is not an error
    // A null list has two meanings, no match or an invalid query; of the two, the invalid query is
    // the one logged.
    EXPECT_EQ(p.getNodeListForXQuery("//[", count), nullptr);
    EXPECT_EQ(log.count("Node Not found in getNodeListForXQuery for query - //["), 1u);

    void* list = p.getNodeListForXQuery("//i", &count);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(p.getNodeAtIndexFromNodeList(list, -1), nullptr);
    EXPECT_EQ(p.getNodeAtIndexFromNodeList(list, 3), nullptr);
    EXPECT_EQ(p.getNodeAtIndexFromNodeList(nullptr, 0), nullptr);
    // Checked before index 3 is used again further down, so that the count covers a single lookup.
    EXPECT_EQ(log.count("invalid index - 3 "), 1u);
    EXPECT_EQ(log.count("ADNodeList is NULL"), 1u);
    std::string value;
    EXPECT_TRUE(p.getNodeValueAtIndexFromNodeList(list, 1, value));
    EXPECT_EQ(value, "2");
    // True does not mean that the output was written. Here "2" is left over from the previous
    // call, so a caller going through a list should clear the string before each lookup.
    EXPECT_TRUE(p.getNodeValueAtIndexFromNodeList(list, 2, value));  // a node without text: out unchanged
    EXPECT_EQ(value, "2");
    EXPECT_FALSE(p.getNodeValueAtIndexFromNodeList(list, 3, value));
    EXPECT_EQ(value, "2");
    std::string tag;
    EXPECT_TRUE(p.getNodeTag(p.getNodeAtIndexFromNodeList(list, 0), tag));
    EXPECT_EQ(tag, "i");
    // XPath positions start at 1 and list indexes at 0, so i[2] is index 1. Both routes give the
    // same pointer, so handles can be compared directly.
    EXPECT_EQ(p.getNodeForXQuery("//i[2]"), p.getNodeAtIndexFromNodeList(list, 1));
}

TEST(XmlDocument, NodeMarkupSkipsComments) {
    XMLParser1 p;
    ASSERT_TRUE(p.initWithXMLString("<a>\n  <!--c-->\n  <b>1</b><c/></a>"));
    void* root = nullptr;
    ASSERT_TRUE(p.getRootNode(root));
    std::string text;
    ASSERT_TRUE(p.getNodeXMLString(root, text));
    // The result is the markup of the first child element alone: the whitespace and comment before
    // it and the sibling c after it are all absent.
    EXPECT_EQ(text, "<b>1</b>");

    XMLParser1 q;
    ASSERT_TRUE(q.initWithXMLString("<a><!--only--></a>"));
    q.getRootNode(root);
    text = "kept";
    EXPECT_FALSE(q.getNodeXMLString(root, text));
    EXPECT_FALSE(q.getNodeXMLString(q.getNodeForXQuery("//a/comment()"), text));  // no children
    EXPECT_FALSE(q.getNodeXMLString(nullptr, text));
    EXPECT_EQ(text, "kept");
    // In contrast to getNodeXMLString, this call writes the node itself, with its tag and the
    // comment inside it.
    ASSERT_TRUE(q.getXMLStringOfNode(root, text));
    EXPECT_EQ(text, "<a><!--only--></a>");
}

TEST(XmlDocument, MapsOfChildrenAndAttributes) {
    XMLParser1 p;
    ASSERT_TRUE(p.initWithXMLString("<r a=\"1\" b=\"x&lt;y\"><k>first</k><k>second</k><m><n>t</n></m>txt</r>"));
    void* root = nullptr;
    p.getRootNode(root);
    // For repeated child names the first one wins, so "second" is dropped. A nested element
    // contributes its descendant text under its own name, and the loose text "txt" gets no entry.
    EXPECT_EQ(p.getMapFromNode(root), (std::map<std::string, std::string>{{"k", "first"}, {"m", "t"}}));
    EXPECT_EQ(p.getAttrsMapOfNode(root), (std::map<std::string, std::string>{{"a", "1"}, {"b", "x<y"}}));
    // Nodes without child elements, and null, give an empty map rather than an error.
    EXPECT_TRUE(p.getMapFromNode(p.getNodeForXQuery("//n/text()")).empty());
    EXPECT_TRUE(p.getMapFromNode(nullptr).empty());
}

TEST(XmlDocument, ChildrenListCountsTextNotComments) {
    XMLParser1 p;
    ASSERT_TRUE(p.initWithXMLString("<r>t<!--c--><e/><f/></r>"));
    void* root = nullptr;
    p.getRootNode(root);
    int count = -1;
    void* list = p.getChildrenNodeList(root, &count);
    ASSERT_NE(list, nullptr);
    // The text "t" and the elements e and f are counted, which puts e at index 1 even though the
    // comment precedes it in the markup.
    EXPECT_EQ(count, 3);
    std::string tag;
    p.getNodeTag(p.getNodeAtIndexFromNodeList(list, 1), tag);
    EXPECT_EQ(tag, "e");

    void* empty = p.getChildrenNodeList(p.getNodeForXQuery("//e"), &count);
    // A node without children still gives a non-null list with a count of 0, whereas a query
    // without a match gives null. Null here means a bad argument.
    EXPECT_NE(empty, nullptr);
    EXPECT_EQ(count, 0);
    count = 4;
    EXPECT_EQ(p.getChildrenNodeList(nullptr, &count), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(p.getChildrenNodeList(root, nullptr), nullptr);
}

TEST(XmlDocument, BuildingWithoutLoadedDocument) {
    XMLParser1 builder;
    void* element = nullptr;
    // Values are passed as plain text and escaped on output: "a & b" appears as "a &amp; b" in the
    // final markup.
    ASSERT_TRUE(builder.createNodeWithNameAndValue("item", "a & b", element));
    EXPECT_TRUE(builder.addAttributeToNode(element, "id", "7\"8"));
    EXPECT_TRUE(builder.addAttributeToNode(element, "id", "9"));  // same name: new value
    void* child = nullptr;
    EXPECT_TRUE(builder.addChildToNode("sub", "", element, child));
    EXPECT_NE(child, nullptr);
    // A space is not allowed in an XML name, so no element is created.
    EXPECT_FALSE(builder.addChildToNode("bad name", "x", element));
    EXPECT_FALSE(builder.addChildToNode("x", "y", nullptr));
    EXPECT_FALSE(builder.addAttributeToNode(nullptr, "a", "b"));
    // The child already hangs below the element, so this move would turn the tree into a cycle.
    EXPECT_FALSE(builder.addChildToNode(element, child));  // not below itself

    // The built element moves into a loaded document of another holder, which
    // outlives the builder.
    auto target = std::make_unique<XMLParser1>();
    ASSERT_TRUE(target->initWithXMLString("<root><old/></root>"));
    void* root = nullptr;
    target->getRootNode(root);
    EXPECT_TRUE(target->addChildToNode(element, root));
    XMLParser1* survivor = target.get();
    {
        // This parser goes out of scope with a node that was never attached to a tree. The target
        // is serialized afterwards to show that its own tree is still intact.
        XMLParser1 gone;
        void* floating = nullptr;
        gone.createNodeWithNameAndValue("never", "used", floating);
    }
    std::string xml;
    ASSERT_TRUE(survivor->getXMLString(xml));
    // The repeated attribute holds its last value, 9, and the child created with an empty value is
    // written as an empty element.
    EXPECT_EQ(canonical(xml), "<root><old/><item id=\"9\">a &amp; b<sub/></item></root>");
}

TEST(XmlDocument, DeleteAndMoveKeepHandlesAlive) {
    XMLParser1 p;
    ASSERT_TRUE(p.initWithXMLString("<r><a>1</a><b>2</b></r>"));
    void* a = p.getNodeForXQuery("//a");
    void* root = nullptr;
    p.getRootNode(root);
    // Deleting null counts as success, so callers need no check of their own.
    EXPECT_TRUE(p.deleteNode(nullptr));
    EXPECT_TRUE(p.deleteNode(a));
    std::string tag;
    EXPECT_TRUE(p.getNodeTag(a, tag));  // still alive after deletion
    EXPECT_EQ(tag, "a");
    std::string xml;
    p.getXMLString(xml);
    EXPECT_EQ(canonical(xml), "<r><b>2</b></r>");
    // The node is appended as the last child, so a, which used to come first, now follows b.
    EXPECT_TRUE(p.addChildToNode(a, root));  // deleted nodes may come back
    p.getXMLString(xml);
    EXPECT_EQ(canonical(xml), "<r><b>2</b><a>1</a></r>");

    // Moving a text node beside another text node must not merge (and free) it.
    XMLParser1 q;
    ASSERT_TRUE(q.initWithXMLString("<r><x>left</x><y>right</y></r>"));
    void* text = q.getNodeForXQuery("//y/text()");
    EXPECT_TRUE(q.addChildToNode(text, q.getNodeForXQuery("//x")));
    EXPECT_TRUE(q.getNodeTag(text, tag));
    std::string value;
    q.stringValueForXQuery("//x", value);
    // Both texts are read together as one value, although they remain separate nodes and the moved
    // handle still answers getNodeTag.
    EXPECT_EQ(value, "leftright");
}

TEST(XmlDocument, SetValueReplacesChildren) {
    XMLParser1 p;
    ASSERT_TRUE(p.initWithXMLString("<r><t a=\"1\"><c>1</c><d/>x</t></r>"));
    void* c = p.getNodeForXQuery("//c");
    // The value is taken as text, not markup, so the angle brackets come out escaped. It replaces
    // the elements c and d and the text x, but leaves the attributes of t in place.
    EXPECT_TRUE(p.setValueForXQuery("//t", "<new> & text"));
    EXPECT_TRUE(p.setValueForXQuery("//t/@a", "2&3"));
    // A query without a match fails and creates nothing.
    EXPECT_FALSE(p.setValueForXQuery("//none", "x"));
    EXPECT_FALSE(p.setValueForXQuery("", "x"));
    std::string xml;
    p.getXMLString(xml);
    EXPECT_EQ(canonical(xml), "<r><t a=\"2&amp;3\">&lt;new&gt; &amp; text</t></r>");
    std::string tag;
    EXPECT_TRUE(p.getNodeTag(c, tag));  // replaced children stay valid handles
}

TEST(XmlDocument, NoExternalEntitiesOrNetwork) {
    lftest::ScratchDir dir;
    lftest::WriteFile(dir / "secret.txt", "TOPSECRET");
    XMLParser1 p;
    // The entity points at a file that does exist, so its text being absent shows that the file
    // was not read in, not that it could not be found.
    const std::string xml = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"file://" + (dir / "secret.txt") +
                            "\">]><r>&x;</r>";
    ASSERT_TRUE(p.initWithXMLString(xml));  // the reference stays unresolved
    std::string value;
    // The return value is ignored because either outcome is acceptable; what counts is that the
    // file's text does not appear.
    p.stringValueForXQuery("/r", value);
    EXPECT_EQ(value.find("TOPSECRET"), std::string::npos);
    p.getXMLString(value);
    EXPECT_EQ(value.find("TOPSECRET"), std::string::npos);
}

TEST(XmlDocument, WritesUtf8AndKeepsDeclaredEncoding) {
    lftest::ScratchDir dir;
    XMLParser1 p;
    // Byte E9 is the letter é in ISO-8859-1; in UTF-8 the same letter takes the two bytes C3 A9,
    // which are expected in the written file.
    ASSERT_TRUE(p.initWithXMLString("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>caf\xe9</r>"));
    EXPECT_EQ(p.declaredEncoding(), "ISO-8859-1");
    const std::string path = dir / "out.xml";
    ASSERT_TRUE(p.writeXMLToFilePathInUTF8(path, true));
    EXPECT_EQ(p.declaredEncoding(), "ISO-8859-1");
    // iconv exits with a nonzero status when it meets bytes that are not valid UTF-8, which makes
    // it an independent check of the whole file.
    EXPECT_EQ(std::system(("iconv -f UTF-8 -t UTF-8 '" + path + "' >/dev/null 2>&1").c_str()), 0);
    const std::string written = lftest::ReadFile(path);
    EXPECT_NE(written.find("caf\xc3\xa9"), std::string::npos);
    XMLParser1 back;
    ASSERT_TRUE(back.initWithXMLPath(path));
    std::string value;
    back.stringValueForXQuery("/r", value);
    EXPECT_EQ(value, "caf\xc3\xa9");
    EXPECT_FALSE(p.writeXMLToFilePathInUTF8("", true));
    // The folders in the path must already exist; writing does not create them.
    EXPECT_FALSE(p.writeXMLToFilePathInUTF8(dir / "no/such/folder/x.xml", true));
}

TEST(XmlDocument, WriteNeverFollowsLinksUnlessAllowed) {
    lftest::ScratchDir dir;
    XMLParser1 p;
    ASSERT_TRUE(p.initWithXMLString("<r/>"));
    lftest::WriteFile(dir / "victim", "original");
    ASSERT_EQ(symlink((dir / "victim").c_str(), (dir / "link.xml").c_str()), 0);
    // With links disallowed, a link at the target name is not an error: it is replaced by a
    // regular file, and the file it pointed to keeps its content.
    ASSERT_TRUE(p.writeXMLToFilePathInUTF8(dir / "link.xml", false));
    struct stat st;
    // lstat describes the entry itself, whereas stat would follow a link and report on its target.
    ASSERT_EQ(lstat((dir / "link.xml").c_str(), &st), 0);
    EXPECT_FALSE(S_ISLNK(st.st_mode));
    EXPECT_EQ(lftest::ReadFile(dir / "victim"), "original");

    ASSERT_EQ(mkdir((dir / "real").c_str(), 0755), 0);
    ASSERT_EQ(symlink((dir / "real").c_str(), (dir / "linked").c_str()), 0);
    // A link among the parent folders cannot be replaced in the same way, so the write is refused
    // unless links are allowed.
    EXPECT_FALSE(p.writeXMLToFilePathInUTF8(dir / "linked/x.xml", false));
    EXPECT_TRUE(p.writeXMLToFilePathInUTF8(dir / "linked/x.xml", true));
}

TEST(XmlDocument, EncodeUrl) {
    std::string out = "kept";
    // Input is treated as raw text, so an existing escape is encoded again: "%41" becomes "%2541",
    // not "A". Encoding twice therefore changes the result.
    ASSERT_TRUE(AMBRELUtils::URLUtils::encodeURL("a b/%41", out));
    EXPECT_EQ(out, "a%20b%2F%2541");
    ASSERT_TRUE(AMBRELUtils::URLUtils::encodeURL("!*'();:@&=+$,/?%#[]-._~Az9\xc3\xa9", out));
    // Letters, digits and the characters - . _ ~ stay as they are. Everything else in the input is
    // encoded byte by byte with upper-case hex digits, so the two bytes of é become %C3%A9.
    EXPECT_EQ(out, "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D-._~Az9%C3%A9");
    out = "kept";
    // Byte FF cannot occur in UTF-8, so the whole input is refused and the output is not partly
    // filled.
    EXPECT_FALSE(AMBRELUtils::URLUtils::encodeURL("bad\xff", out));
    EXPECT_FALSE(AMBRELUtils::URLUtils::encodeURL(nullptr, out));
    EXPECT_EQ(out, "kept");
}

}  // namespace
