#include "platform/PropertyList.h"

#include <gtest/gtest.h>

namespace {

using platform::PlistValue;
using platform::PropertyList;

TEST(PropertyList, NestedValuesInOrder) {
    PlistValue v;
    ASSERT_TRUE(PropertyList::parse("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                                    "<key>b</key><array><string>x</string><integer>7</integer><true/></array>"
                                    "<key>a</key><dict><key>k</key><string>v &amp; w</string></dict>"
                                    "<key>b</key><string>second</string></dict></plist>",
                                    v));
    ASSERT_TRUE(v.isDictionary());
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
    for (const char* bad : {"", "bplist00\x01\x02", "<plist><dict><string>no key</string></dict></plist>",
                            "<notplist><dict/></notplist>", "<plist><dict><key>k</key></dict></plist>",
                            "<plist><dict><key>k</key><bogus/></dict></plist>"})
        EXPECT_FALSE(PropertyList::parse(bad, v)) << bad;
    // External entities are never loaded.
    ASSERT_TRUE(PropertyList::parse("<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>"
                                    "<plist><string>&e;</string></plist>",
                                    v));
    EXPECT_EQ(v.text.find("root"), std::string::npos);
}

}  // namespace
