/*
 * Feeds small property lists to the parser as text and as files, and checks the resulting tree of
 * values as well as what gets refused. Dictionaries keep their members as an ordered list of
 * pairs, arrays keep items, and scalars are compared through their text.
 */
#include "platform/PropertyList.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testing/support/ScratchDir.h"

namespace {

using platform::PlistValue;
using platform::PropertyList;

TEST(PropertyList, NestedValuesInOrder) {
    PlistValue v;
    ASSERT_TRUE(
        PropertyList::parse("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                            "<key>b</key><array><string>x</string><integer>7</integer><true/></array>"
                            "<key>a</key><dict><key>k</key><string>v &amp; w</string></dict>"
                            "<key>b</key><string>second</string></dict></plist>",
                            v));
    ASSERT_TRUE(v.isDictionary());
    // The repeated key is kept: the members are b, a, b, in document order. get("b") answers the
    // first of them, the array and not "second".
    ASSERT_EQ(v.members.size(), 3u);
    EXPECT_EQ(v.members[0].first, "b");
    const PlistValue* b = v.get("b");
    ASSERT_TRUE(b && b->isArray());
    ASSERT_EQ(b->items.size(), 3u);
    EXPECT_EQ(b->items[1].text, "7");
    EXPECT_EQ(b->items[2].text, "true");
    EXPECT_EQ(v.get("a")->get("k")->text, "v & w");
    EXPECT_EQ(v.get("missing"), nullptr);
}

TEST(PropertyList, RejectsWhatItCannotRead) {
    PlistValue v;
    // In turn: no input, the binary format, a value without a key, a foreign root element, a key
    // without a value, and an unknown element.
    for (const char* bad : {"", "bplist00\x01\x02", "<plist><dict><string>no key</string></dict></plist>",
                            "<notplist><dict/></notplist>", "<plist><dict><key>k</key></dict></plist>",
                            "<plist><dict><key>k</key><bogus/></dict></plist>"})
        EXPECT_FALSE(PropertyList::parse(bad, v)) << bad;
    // External entities are never loaded.
    ASSERT_TRUE(PropertyList::parse(
        "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>"
        "<plist><string>&e;</string></plist>",
        v));
    // The document itself parses; only the entity's content must be absent. "root" would appear in
    // the text had /etc/passwd been pulled in.
    EXPECT_EQ(v.text.find("root"), std::string::npos);
}

TEST(PropertyListFile, OnlyRegularFilesAreRead) {
    lftest::ScratchDir dir;
    PlistValue v;
    lftest::WriteFile(dir / "ok.plist", "<plist version=\"1.0\"><string>x</string></plist>");
    ASSERT_TRUE(PropertyList::readFile(dir / "ok.plist", v));
    EXPECT_EQ(v.text, "x");
    // A FIFO would block the reader; a folder or a missing file has nothing to read.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    // Nobody holds the writing end, so a plain blocking open would hang the test here instead of
    // failing it.
    EXPECT_FALSE(PropertyList::readFile(dir / "fifo", v));
    EXPECT_FALSE(PropertyList::readFile(dir.path(), v));
    EXPECT_FALSE(PropertyList::readFile(dir / "missing", v));
}

}  // namespace
