#include <gtest/gtest.h>

#include "core/MessageData.h"
#include "workflow/HelperRequests.h"

namespace {

TEST(HelperRequests, ProductFields) {
    const std::string driver = "<DriverInfo><ProductInfo><KORRCode>A&amp;B</KORRCode></ProductInfo></DriverInfo>";
    ProductRequest r;
    ASSERT_TRUE(readProductRequest(
        getMessageXMLForData({{"driverXMLData", driver}, {"installLocation", "/Apps/A"}, {"kovMode", "1"}}), r));
    EXPECT_EQ(r.driverText, driver);
    EXPECT_EQ(r.installLocation, "/Apps/A");
    EXPECT_EQ(r.installLanguage, "");
    EXPECT_EQ(r.kovMode, "1");
    // The element form carries the driver as the element's escaped text.
    std::string back;
    ASSERT_TRUE(getMessageFieldValue("<messageData>" + r.driverElement + "</messageData>",
                                     "/messageData/driverXMLData", back));
    EXPECT_EQ(back, driver);

    // A value that XML cannot carry as text arrives decoded.
    ASSERT_TRUE(readProductRequest(getMessageXMLForData({{"driverXMLData", std::string("a\x01", 2)}}), r));
    EXPECT_EQ(r.driverText, std::string("a\x01", 2));
}

TEST(HelperRequests, RefusedData) {
    const struct {
        const char* data;
        bool product, driver, conflicting, launchSelf;
    } cases[] = {
        {"not xml", false, false, false, false},
        {"", false, false, false, false},
        {"<messageData><installLocation>/x</installLocation></messageData>", false, false, true, true},
        {"<messageData><driverXMLData/></messageData>", true, true, true, true},
        {"<ConflictingProcesses/>", false, false, true, true},
    };
    for (const auto& c : cases) {
        ProductRequest product;
        UpdateCheckRequest update;
        std::string driver;
        LaunchSelfRequest self;
        EXPECT_EQ(readProductRequest(c.data, product), c.product) << c.data;
        EXPECT_EQ(readDriverRequest(c.data, driver), c.driver) << c.data;
        EXPECT_EQ(readUpdateCheckRequest(c.data, update), c.product) << c.data;
        EXPECT_EQ(readConflictingProcessRequest(c.data), c.conflicting) << c.data;
        EXPECT_EQ(readLaunchSelfRequest(c.data, self), c.launchSelf) << c.data;
    }
}

TEST(HelperRequests, LaunchSelfFlagIsExactlyTrue) {
    for (const char* flag : {"true", "TRUE", "1", ""}) {
        LaunchSelfRequest r;
        ASSERT_TRUE(readLaunchSelfRequest(getMessageXMLForData({{"pipename", "p"}, {"isNonZQ", flag}}), r));
        EXPECT_EQ(r.nonZQ, std::string(flag) == "true") << flag;
        EXPECT_EQ(r.pipeName, "p");
    }
    EXPECT_EQ(describeRequestData("<ProxyPassword>s3cret</ProxyPassword>"), "<37 bytes>");
}

}  // namespace
