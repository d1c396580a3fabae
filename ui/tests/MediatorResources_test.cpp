/*
 * Checks what extractAndMapResources prepares before a page is shown: the resource folder and its
 * key map, the content address, the locale's dictionary and the window title made from it. Most
 * tests set up the configuration, metadata or dictionary first, then build a view, extract and
 * read the results back through its getters. Two work on Dictionary directly, with bytes made by
 * hand and with the files of the built bundle.
 */
#include <gtest/gtest.h>

#include <exception>
#include <string>

#include "core/QVBSException.h"
#include "ui/Dictionary.h"
#include "ui/tests/UiTestKit.h"

using namespace uitest;

namespace {

class MediatorResources : public UiTest {
protected:
    // Asked for anew on each call: the location belongs to the class and not to a view, and some
    // tests build several views.
    std::string temp() { return ViewMediatorBase::getTempLocation(); }
};

TEST_F(MediatorResources, ContentAddressByMode) {
    metadata_.name = metadata_.displayName = "Lumen Pro 2";
    config_.setValueForKey("carouselType", "");
    HeadlessShell shell;
    {
        // An "&" in the package name would end its value unencoded.
        metadata_.displayName = "A&B";
        ViewMediatorUI view(recorder_.gateway(), &config_, kModeNimboPackageDownload, nullptr, &metadata_, &shell);
        view.extractAndMapResources();
        // The ampersand becomes %26. Left as it is, the page would read the package name as "A"
        // and take "B" for another parameter.
        EXPECT_EQ(view.getContentURLWithParams(),
                  temp() + "/content.html?locale=en_US&isHighDpi=false&packageName=A%26B");
        // The metadata is passed by pointer and shared by both views, so the plain name is put
        // back before the second one is built.
        metadata_.displayName = metadata_.name;
    }
    ViewMediatorUI view(recorder_.gateway(), &config_, kModeProductInstall, nullptr, &metadata_, &shell);
    view.extractAndMapResources();
    const std::string address = view.getContentURLWithParams();
    EXPECT_EQ(address.rfind(temp() + "/content.html?korrCode=LFPRO&locale=en_US&isHighDpi=false&hideVersion=", 0),
              0u)
        << address;
    EXPECT_NE(address.find("&productName=Lumen%20Pro%202&productVersion=2.0.1&carouselType="), std::string::npos)
        << address;
}

TEST_F(MediatorResources, MissingLocaleFallsBackToEnglish) {
    config_.setAppLocale("fr_FR");
    HeadlessShell shell;
    ViewMediatorUI view(recorder_.gateway(), &config_, kModeNimboPackageDownload, nullptr, &metadata_, &shell);
    view.extractAndMapResources();
    // The fallback is written back to the configuration, so later readers see the locale that is
    // really in use.
    EXPECT_EQ(config_.getAppLocale(), "en_US");
    EXPECT_NE(view.getContentURLWithParams().find("?locale=en_US&"), std::string::npos);
    // Keys are found without regard to case: the dictionary has "WindowTitle".
    EXPECT_EQ(view.getLocalizationStringForKey("windowtitle"), "{0} Setup for {0}");
    EXPECT_EQ(view.getLocalizationStringForKey("NoSuchKey"), "");
    EXPECT_TRUE(has(Log(), "Dictionary for fr_FR locale doesn't exist. Using en_US as fallback."));
}

TEST_F(MediatorResources, HighResolutionScreenMapsLargeImages) {
    HeadlessShell shell(2.0);
    ViewMediatorUI view(recorder_.gateway(), &config_, kModeNimboPackageDownload, nullptr, &metadata_, &shell);
    EXPECT_TRUE(view.isHighDpiScreen());
    view.extractAndMapResources();
    // At a scale of 2 the key stays the same and the file changes to the 2x variant. The
    // transparent image and the HTML page below keep their plain names, and an unknown key gives
    // an empty text.
    EXPECT_EQ(view.getHtmlResourceforKey("appIcon"), temp() + "/images/appIcon2x.png");
    EXPECT_EQ(view.getHtmlResourceforKey("APPICON"), temp() + "/images/appIcon2x.png");
    EXPECT_EQ(view.getHtmlResourceforKey("transparent"), temp() + "/images/transparent.gif");
    EXPECT_EQ(view.getHtmlResourceforKey("mainhtml"), temp() + "/main.html");
    EXPECT_EQ(view.getHtmlResourceforKey("none"), "");
    EXPECT_NE(view.getContentURLWithParams().find("isHighDpi=true"), std::string::npos);
}

TEST_F(MediatorResources, WindowTitleByModeAndDictionaryText) {
    struct Case {
        ApplicationMode mode;
        std::string dictionary;
        std::string title;
    } cases[] = {
        {kModeProductInstall, "{\"WindowTitle\":{\"message\":\"{0} Setup for {0}\"}}", "Lumen Pro 2 Setup for Lumen Pro 2"},
        {kModeProductInstall, "{\"WindowTitle\":{\"message\":\"\"}}", "Lumen Pro 2"},
        {kModeProductInstall, "{\"WindowTitle\":{\"other\":\"x\"}}", "Lumen Pro 2"},
        {kModeUninstall, "{\"WindowTitleUninstaller\":{\"message\":\"Remove {0}\"}}", "Remove Lumen Pro 2"},
        {kModeUpdate, "{\"WindowTitleUpdater\":{\"message\":\"Update {0}\"}}", "Update Lumen Pro 2"},
        {kModeNimboPackageDownload, "{\"WindowTitlePackageDownloader\":{\"message\":\"Get {0}\"}}",
         "Get Lumen Pro 2"},
    };
    // Each mode reads a key of its own. An empty message, or an entry without one, must leave the
    // bare product name as the title and not an empty window title.
    for (const Case& c : cases) {
        writeDictionary("en_US", Utf16(c.dictionary, "be"));
        HeadlessShell shell;
        ViewMediatorUI view(recorder_.gateway(), &config_, c.mode, nullptr, &metadata_, &shell);
        view.extractAndMapResources();
        EXPECT_EQ(view.getMainWindowTitle(), c.title) << c.dictionary;
        // The next row writes another dictionary, so its view must extract afresh and not find
        // this row's folder.
        ViewMediatorBase::deleteTempLocation();
    }
}

TEST_F(MediatorResources, DictionaryBytes) {
    const std::string json = "/* c */ {\"Select\": {\"message\": \"Auswählen\"}}";
    struct Case {
        std::string bytes;
        bool loads;
    } cases[] = {
        {Utf16(json, "le"), true},
        {Utf16(json, "be"), true},
        {Utf16(json, "none"), true},  // no mark: big-endian
        {Utf16(json, "le").substr(0, 11), false},  // odd byte count
        {std::string("\xFE\xFF\xD8\x00\x00\x41", 6), false},  // lone high surrogate
        {std::string("\xFE\xFF\xDC\x00", 4), false},  // lone low surrogate
        {json, false},  // UTF-8 read as UTF-16
        {"", false},
    };
    for (const Case& c : cases) {
        CiJson::Value dictionary;
        EXPECT_EQ(Dictionary::parse(c.bytes, dictionary), c.loads) << c.bytes.size();
        if (c.loads) {
            // The umlaut shows that characters beyond ASCII survive the decoding in either byte
            // order.
            EXPECT_EQ(Dictionary::message(dictionary, "select"), "Auswählen");
        }
    }
    // A pair beyond the basic plane decodes to four bytes.
    EXPECT_EQ(Dictionary::utf16ToUtf8(std::string("\xD8\x3D\xDE\x00", 4)), "\xF0\x9F\x98\x80");
}

TEST_F(MediatorResources, GarbageDictionaryStopsThePreparation) {
    writeDictionary("en_US", Utf16("this is { not json", "le"));
    HeadlessShell shell;
    ViewMediatorUI view(recorder_.gateway(), &config_, kModeNimboPackageDownload, nullptr, &metadata_, &shell);
    // The narrower handler comes first, as handlers are tried in order and the general one could
    // otherwise take a QVBSException too. Just a different standard exception passes.
    try {
        view.extractAndMapResources();
        ADD_FAILURE() << "no exception";
    } catch (const QVBSException&) {
        ADD_FAILURE() << "a QVBSException would not show the damaged-installer message";
    } catch (const std::exception&) {
    }
    EXPECT_TRUE(has(Log(), "Failed to parse locale string file at: " + temp() + "/Dictionary/en_US.json"));
}

// The dictionaries the build lays into the bundle, one of each byte order.
TEST_F(MediatorResources, BuiltDictionariesLoad) {
    for (const char* locale : {"en_US", "de_DE"}) {
        const std::string path = std::string(LF_BINARY_DIR) + "/bundle/Install.app/Contents/Resources/Dictionary/" +
                                 locale + ".json";
        const std::string bytes = lftest::ReadFile(path);
        // Stops here for a missing or empty file, as the mark compared next takes up two bytes.
        ASSERT_GE(bytes.size(), 2u) << path;
        EXPECT_EQ(bytes.substr(0, 2), std::string(locale) == "en_US" ? "\xFF\xFE" : "\xFE\xFF") << locale;
        CiJson::Value dictionary;
        ASSERT_TRUE(Dictionary::parse(bytes, dictionary)) << locale;
        // A key that is not found gives an empty text, so these checks require each key to be
        // present and filled in both languages.
        for (const char* key : {"WindowTitle", "WindowTitleUninstaller", "WindowTitleUpdater",
                                "WindowTitlePackageDownloader", "Type3WindowTitle", "ConnectingTo", "Select"})
            EXPECT_NE(Dictionary::message(dictionary, key), "") << locale << " " << key;
    }
}

}  // namespace
