/*
 * Tests a parser for --name=value arguments by checking both the options it stores and the lines
 * it logs. The helper Parse installs record as the library's logger for one call and clears the
 * earlier lines first, so logged describes the latest Parse alone, and Errors counts its lines at
 * level 50. Options, by contrast, stay in the parser from one call to the next. The last test
 * turns the options into an XML document and reads that back with the XML parser.
 */
#include "utils/CommandLineParser.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <string>
#include <vector>

#include "utils/LibraryLog.h"

namespace {

std::vector<std::pair<int, std::string>> logged;
void record(int level, const char*, const char*, const char*, const char*, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    char buf[512];
    // Formatting into the buffer cuts a message after 511 characters, so expected texts have to be
    // shorter than that.
    vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    logged.emplace_back(level, buf);
}

int Errors() {
    int n = 0;
    for (const auto& l : logged) n += l.first == 50;
    return n;
}

// The arguments are taken by value because argv needs writable character pointers; the copies live
// until the parser has returned.
void Parse(AMBRELUtils::CommandLineParser& p, std::vector<std::string> args, bool* result = nullptr) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    logged.clear();
    AMBRELUtils::SetLogger(&record, nullptr);
    bool r = p.parseCommandLineArguments(static_cast<int>(argv.size()), argv.data());
    AMBRELUtils::SetLogger(nullptr, nullptr);
    if (result) *result = r;
}

TEST(CommandLineParser, SplitsNamesAndValues) {
    AMBRELUtils::CommandLineParser p;
    bool ok = false;
    Parse(p, {"/x/Install", "--a=b=c", "--flag", "--installLanguage=fr_FR", "--a=2", "--Empty="}, &ok);
    EXPECT_TRUE(ok);
    std::string v = "untouched";
    EXPECT_TRUE(p.getValueForArgument("a", v));
    // Only the first equals sign splits: --a=b=c gives the name a and the value b=c. The later
    // --a=2 does not replace it.
    EXPECT_EQ(v, "b=c");
    EXPECT_TRUE(p.getValueForArgument("flag", v));
    EXPECT_EQ(v, "");
    EXPECT_TRUE(p.getValueForArgument("Empty", v));
    v = "untouched";
    // Names are case-sensitive, and a failed lookup must leave the caller's string alone.
    EXPECT_FALSE(p.getValueForArgument("empty", v));
    EXPECT_FALSE(p.getValueForArgument("--a", v));
    EXPECT_EQ(v, "untouched");
    // Five options are passed but --a occurs twice, which leaves a, flag, installLanguage and
    // Empty.
    EXPECT_EQ(p.options().size(), 4u);
    ASSERT_EQ(Errors(), 1);
    // The logged count includes the program name, hence 6 for five options.
    EXPECT_EQ(logged[0].second, "Parsing the command line provided. Number of command line arguments is 6");
    bool repeated = false;
    for (const auto& l : logged) repeated |= l.second == "The argument a already sepecified";
    EXPECT_TRUE(repeated);
}

TEST(CommandLineParser, BadArgumentsAreLoggedAndSkipped) {
    // An empty error text means the argument has to be dropped without an error line.
    struct Case {
        std::string arg, error;
    } cases[] = {
        {"-psn_0_12345", ""},
        {"value", "The \"--\" is not there for the argument. Every argument should have \"--\""},
        {"-x=1", "The \"--\" is not there for the argument. Every argument should have \"--\""},
        {"--=x", "The argument key is empty for --=x"},
        {"--", "The argument key is empty for --"},
    };
    for (const auto& c : cases) {
        AMBRELUtils::CommandLineParser p;
        bool ok = false;
        Parse(p, {"prog", c.arg, "--good=1"}, &ok);
        EXPECT_TRUE(ok) << c.arg;
        // The one stored option is --good=1, which shows that parsing went on after the bad
        // argument.
        EXPECT_EQ(p.options().size(), 1u) << c.arg;
        EXPECT_EQ(Errors(), c.error.empty() ? 0 : 1) << c.arg;
        if (!c.error.empty()) {
            bool found = false;
            for (const auto& l : logged) found |= l.first == 50 && l.second == c.error;
            EXPECT_TRUE(found) << c.arg;
        }
    }
}

TEST(CommandLineParser, CredentialsAreNotLogged) {
    AMBRELUtils::CommandLineParser p;
    Parse(p, {"prog", "--proxyPassword=s3cret", "--ProxyUserName=bob", "--silent=1"});
    int masked = 0;
    for (const auto& l : logged) {
        EXPECT_EQ(l.second.find("s3cret"), std::string::npos) << l.second;
        EXPECT_EQ(l.second.find("bob"), std::string::npos) << l.second;
        // The name stays readable in the log and only the value becomes four asterisks. The lookup
        // at the end shows that the stored value is not masked.
        masked += l.second == "Argument specified is --proxyPassword=****" ||
                  l.second == "Argument specified is --ProxyUserName=****";
    }
    EXPECT_EQ(masked, 2);
    std::string v;
    ASSERT_TRUE(p.getValueForArgument("proxyPassword", v));
    EXPECT_EQ(v, "s3cret");
}

TEST(CommandLineParser, CountAndSetRules) {
    AMBRELUtils::CommandLineParser p;
    bool ok = true;
    Parse(p, {}, &ok);
    // An empty argument list is a failure, while the program name alone is a success without
    // options.
    EXPECT_FALSE(ok);
    Parse(p, {"prog"}, &ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(p.options().empty());
    // Setting an empty value by hand is refused, although parsing accepts one, as --flag and
    // --Empty= show above.
    EXPECT_FALSE(p.setValueForArgument("k", ""));
    EXPECT_FALSE(p.setValueForArgument("", "v"));
    EXPECT_TRUE(p.options().empty());
    EXPECT_TRUE(p.setValueForArgument("k", "v"));
    EXPECT_TRUE(p.setValueForArgument("k", "w"));
    // An option set earlier stays when the same name is parsed later.
    Parse(p, {"prog", "--k=parsed"}, &ok);
    std::string v;
    ASSERT_TRUE(p.getValueForArgument("k", v));
    EXPECT_EQ(v, "w");
}

}  // namespace

#include "utils/XMLParser1.h"

namespace {

TEST(CommandLineParser, ArgumentsAsXML) {
    AMBRELUtils::CommandLineParser p;
    Parse(p, {"prog", "--silent=true", "--installLanguage=fr_FR", "--1bad=x", "--amp=a&b"});
    std::string xml;
    EXPECT_TRUE(p.getArgumentsXML(xml));
    AMBRELUtils::XMLParser1 doc;
    ASSERT_TRUE(doc.initWithXMLString(xml)) << xml;
    int count = 0;
    void* root = nullptr;
    ASSERT_TRUE(doc.getRootNode(root));
    void* list = doc.getChildrenNodeList(root, &count);
    // Four options go in but three elements come out: an XML name cannot start with a digit, so
    // 1bad is left out.
    ASSERT_EQ(count, 3);
    std::vector<std::string> tags;
    for (int i = 0; i < count; ++i) {
        std::string tag;
        doc.getNodeTag(doc.getNodeAtIndexFromNodeList(list, i), tag);
        tags.push_back(tag);
    }
    // Elements come in the order of their names and not in that of the command line.
    EXPECT_EQ(tags, (std::vector<std::string>{"amp", "installLanguage", "silent"}));
    std::string v;
    ASSERT_TRUE(doc.stringValueForXQuery("/CommandLineArguments/amp", v));
    EXPECT_EQ(v, "a&b");
    // The option left out of the document is still there.
    EXPECT_TRUE(p.getValueForArgument("1bad", v));

    AMBRELUtils::CommandLineParser empty;
    Parse(empty, {"prog"});
    ASSERT_TRUE(empty.getArgumentsXML(xml));
    AMBRELUtils::XMLParser1 doc2;
    ASSERT_TRUE(doc2.initWithXMLString(xml));
    ASSERT_TRUE(doc2.getRootNode(root));
    doc2.getChildrenNodeList(root, &count);
    // Without options the document still has its root element, only with no children.
    EXPECT_EQ(count, 0);
}

}  // namespace
