/*
 * Runs the resource operations of ViewMediatorBase on real files and checks the temporary folder,
 * the shared icons folder, the archives, the permissions and the log. The fixture points the root
 * and home folders at scratch directories through environment variables, and the installer and
 * bundle folders through replaceable steps that read globals. Probe then calls extraction and
 * copying without a real view. The temporary folder is remembered for the whole process, so the
 * fixture deletes it and resets steps and globals after each test.
 */
#include <gtest/gtest.h>
#include <minizip/zip.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "core/ApplicationContext.h"
#include "core/ConfigXml.h"
#include "core/ESDMetaData.h"
#include "core/QVBSException.h"
#include "core/StartupConfiguration.h"
#include "core/ViewMediatorBase.h"
#include "testing/support/ScratchDir.h"
#include "utils/CommandLineParser.h"

namespace fs = std::filesystem;

namespace {

// The steps are plain functions without captures, so the fixture hands them its folders through
// these globals and empties them again at the end.
std::string gInstaller;  // the fixture's installer folder
std::string gBundle;     // its Install.app
// Holds the paths asked for in order, failed attempts included.
std::vector<std::string> gTempTries;
bool gFailTemp = false;

bool fixtureInstaller(std::string& path) {
    path = gInstaller;
    // An empty path is reported as a folder that was not found.
    return !path.empty();
}
bool fixtureBundle(std::string& path) {
    path = gBundle;
    return !path.empty();
}
bool recordedTempFolder(const std::string& path) {
    // Recorded before the attempt, so that failures can be counted too. With gFailTemp set the
    // condition stops early and no folder is made.
    gTempTries.push_back(path);
    return !gFailTemp && mkdir(path.c_str(), 0700) == 0;
}

// The resource operations without a view around them.
class Probe : public ViewMediatorBase {
public:
    using ViewMediatorBase::ViewMediatorBase;
    // The three view functions do nothing, so a test sees only the effects of the resource
    // operations it calls itself.
    void loadUI() override {}
    void extractAndMapResources() override {}
    void handleMessage(const std::string&, const std::string&) override {}
    std::string carousel() const {
        // Uses find because the map is const here; an empty result means that no carousel page was
        // mapped.
        auto it = getResourcePathMap().find("carouselHtml");
        return it == getResourcePathMap().end() ? "" : it->second;
    }
    void run() {
        // Extraction goes first: the bundle and the product both supply images/appIcon.png for the
        // temporary folder, and the product's icon has to be the one that stays.
        extractHtmlResources();
        copyProductSpecificResources();
    }
};

std::string modeOf(const std::string& path) {
    struct stat st;
    // lstat describes a link itself and not its target, so a link cannot pass for the file it
    // points to.
    if (lstat(path.c_str(), &st) != 0) return "missing";
    char text[8];
    // The mask keeps the sticky bit as well, so a shared folder reads "1777" and a private one
    // "700". The longest result, four digits and the terminator, fits the buffer.
    snprintf(text, sizeof text, "%o", static_cast<unsigned>(st.st_mode & 07777));
    return text;
}

// Every line of the log that holds all the parts.
size_t countLines(const std::string& log, std::initializer_list<const char*> parts) {
    size_t n = 0;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        // The parts may stand in any order but must share one line; a match adds 1 to the count
        // because bool converts to it.
        bool all = true;
        for (const char* p : parts) all = all && line.find(p) != std::string::npos;
        n += all;
    }
    return n;
}

// A zip of name -> content, written with minizip.
void writeZip(const std::string& path, const std::map<std::string, std::string>& entries) {
    // A failed ASSERT leaves only this function, and the calling test goes on with whatever
    // archive exists by then.
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr);
    for (const auto& [name, content] : entries) {
        zip_fileinfo info{};
        ASSERT_EQ(zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                        Z_DEFAULT_COMPRESSION, 0),
                  ZIP_OK);
        ASSERT_EQ(zipWriteInFileInZip(zip, content.data(), static_cast<unsigned>(content.size())), ZIP_OK);
        zipCloseFileInZip(zip);
    }
    // zipClose writes the central directory; without it the file could not be opened as an
    // archive.
    zipClose(zip, nullptr);
}

// Everything under root but the shared icons folder, with modes and contents.
std::map<std::string, std::string> listing(const std::string& root, const std::string& icons) {
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string path = it->path().string();
        // The slash keeps the match to the folder's own contents: a neighbour such as "Icons2"
        // still appears in the listing.
        if (path == icons || path.rfind(icons + "/", 0) == 0) {
            // Without this the iterator would still go down into the skipped folder.
            it.disable_recursion_pending();
            continue;
        }
        // A folder is recorded by its mode, "755", and a file by mode and content, "644:text". Two
        // equal listings therefore mean that nothing was added, removed, rewritten or given
        // another mode.
        out[path] = modeOf(path) + (it->is_regular_file() ? ":" + lftest::ReadFile(path) : "");
    }
    return out;
}

class UiResourcesTest : public ::testing::Test {
protected:
    // The directories are declared before the variables that take their paths, and config_ before
    // the metadata that receives its address.
    UiResourcesTest()
        : rootEnv_("TRV_ROOT", root_.path()), homeEnv_("TRV_CONSOLE_HOME", home_.path()), metadata_(&config_) {
        fs::create_directories(home_ / "Library/Logs");
        lftest::WriteFile(home_ / "Library/Logs/qup.debug", "");
        // Only Users/Shared is created. Whatever lies below it must come from the code or from the
        // test, which lets a test prove that nothing was copied.
        fs::create_directories(root_ / "Users/Shared");
        ApplicationContext::getInstance();
        gInstaller = installer_.path();
        gBundle = installer_ / "Install.app";
        uiResourceSteps().installerFolder = &fixtureInstaller;
        uiResourceSteps().bundleFolder = &fixtureBundle;
        WriteBundle("main.html", "<html/>");
        WriteBundle("images/appIcon.png", "bundle app icon");
        product_ = metadata_.getNewSingleProductObject();
        // Together these values give the folder names used below: LFSAMPLE_1.0 is the current one,
        // LFSAMPLE_1.0.2_osx10-64 and LFSAMPLE_1.0_osx10-64 are older ones.
        product_->korrCode = "LFSAMPLE";
        product_->baseVersion = "1.0";
        product_->verrinVersion = "1.0.2";
        product_->platform = "osx10-64";
    }
    ~UiResourcesTest() override {
        // The path is cached in static state, so without this the next test would find the files
        // of this one.
        ViewMediatorBase::deleteTempLocation();
        resetUiResourceSteps();
        gInstaller.clear();
        gBundle.clear();
        gTempTries.clear();
        gFailTemp = false;
        if (ApplicationContext::hasInstance()) ApplicationContext::deleteInstance();
    }
    void WriteBundle(const std::string& rel, const std::string& content) {
        fs::create_directories(fs::path(installer_ / ("Install.app/Contents/Resources/" + rel)).parent_path());
        lftest::WriteFile(installer_ / ("Install.app/Contents/Resources/" + rel), content);
    }
    void WriteInstaller(const std::string& rel, const std::string& content) {
        fs::create_directories(fs::path(installer_ / rel).parent_path());
        lftest::WriteFile(installer_ / rel, content);
    }
    std::string Resources() const { return installer_ / "Install.app/Contents/Resources"; }
    std::string Icons() const { return root_ / "Users/Shared/Tarvo/Installer/Icons"; }
    std::string Shared(const std::string& name) const { return Icons() + "/" + name; }
    std::string Temp() const { return ViewMediatorBase::getTempLocation(); }
    // Ends the context, reads the file and starts a new context so that the test can go on. The
    // log is appended to, so counts include earlier runs within the same test.
    std::string Log() {
        if (ApplicationContext::hasInstance()) ApplicationContext::deleteInstance();
        const std::string log = lftest::ReadFile(home_ / "Library/Logs/Lumenfield/Orvel/TarvoDownload/QVInstaller.log");
        ApplicationContext::getInstance();
        return log;
    }

    lftest::ScratchDir root_;
    lftest::ScratchDir home_;
    lftest::ScratchDir installer_;
    lftest::ScopedEnv rootEnv_;
    lftest::ScopedEnv homeEnv_;
    ConfigXml config_;
    ESDMetaData metadata_;
    SingleProductData* product_;
};

TEST_F(UiResourcesTest, TempFolderIsPrivateAndOnePerProcess) {
    // Another process, started before this one made its folder.
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    // Forks before this process asks for its folder; otherwise the child would inherit the cached
    // path and both would report the same one.
    const pid_t child = fork();
    if (child == 0) {
        const std::string path = ViewMediatorBase::getTempLocation();
        (void)!write(pipeFds[1], path.data(), path.size());
        // _exit skips destructors and exit handlers, which would otherwise run the clean-up a
        // second time in the child.
        _exit(0);
    }
    // The parent's copy of the write end has to be closed, or the read loop would never see the
    // end of the data.
    close(pipeFds[1]);
    std::string other;
    char buffer[64];
    // Reads until the end of the pipe, since a single read may return only part of the path.
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) other.append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
    waitpid(child, nullptr, 0);

    const std::string first = Temp();
    EXPECT_EQ(Temp(), first);
    // Groups of 8, 4, 4, 4 and 12 upper-case hex digits with four hyphens make 36 characters, the
    // length the looser pattern for the child's path asks for.
    EXPECT_TRUE(std::regex_match(first, std::regex("^/tmp/[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$"))) << first;
    EXPECT_TRUE(std::regex_match(other, std::regex("^/tmp/[0-9A-F-]{36}$"))) << other;
    EXPECT_NE(other, first);
    // The child left without any clean-up, so its folder is removed here.
    fs::remove_all(other);
    EXPECT_EQ(modeOf(first), "700");

    // The source folder is given a wider mode on purpose: copying its contents must not carry 755
    // over to the private folder.
    chmod(Resources().c_str(), 0755);
    Probe(kModeProductInstall, &metadata_).extractHtmlResources();
    EXPECT_EQ(lftest::ReadFile(first + "/main.html"), "<html/>");
    EXPECT_EQ(modeOf(first), "700");
}

TEST_F(UiResourcesTest, UncreatableTempFolderThrowsAndCachesNothing) {
    uiResourceSteps().makeTempFolder = &recordedTempFolder;
    gFailTemp = true;
    // The failed attempt must not be remembered. The second call has to try again, and under a new
    // name, as the two recorded paths show.
    EXPECT_THROW(ViewMediatorBase::getTempLocation(), std::exception);
    gFailTemp = false;
    const std::string made = ViewMediatorBase::getTempLocation();
    // Checked with ASSERT because the next lines index both entries.
    ASSERT_EQ(gTempTries.size(), 2u);
    EXPECT_EQ(made, gTempTries[1]);
    EXPECT_NE(gTempTries[0], gTempTries[1]);
    EXPECT_EQ(countLines(Log(), {"Failed to create resources directory in temp.", "ViewMediatorBase"}), 1u);
}

TEST_F(UiResourcesTest, ProductInstallKeepsIconsConfigurationAndCarousel) {
    WriteInstaller("resources/content/images/appIcon.png", "product icon");
    WriteInstaller("resources/config.xml", "<Config>first</Config>");
    WriteInstaller("resources/carousel/index.html", "slides");
    {
        Probe probe(kModeProductInstall, &metadata_);
        probe.run();
        EXPECT_EQ(probe.carousel(), installer_ / "resources/carousel/index.html");
    }
    const std::string shared = Shared("LFSAMPLE_1.0");
    // The product's icon replaces the one from the bundle and is stored under a second name as
    // well.
    for (const char* name : {"images/appIcon.png", "images/productIcon.png"})
        EXPECT_EQ(lftest::ReadFile(Temp() + "/" + name), "product icon") << name;
    EXPECT_EQ(lftest::ReadFile(shared + "/appIcon.png"), "product icon");
    EXPECT_EQ(lftest::ReadFile(shared + "/config.xml"), "<Config>first</Config>");
    EXPECT_EQ(lftest::ReadFile(shared + "/carousel/index.html"), "slides");
    EXPECT_EQ(lftest::ReadFile(Temp() + "/carousel/index.html"), "slides");
    std::string log = Log();
    // The fixture supplies no double-size icons, so three copies fail. The same count with
    // "2x.png" added shows that these are the only failures.
    EXPECT_EQ(countLines(log, {"| ViewMediatorBase |", "Failed to copy"}), 3u);
    EXPECT_EQ(countLines(log, {"| ViewMediatorBase |", "Failed to copy", "2x.png"}), 3u);

    // A later install of the same base version keeps the stored configuration.
    WriteInstaller("resources/config.xml", "<Config>second</Config>");
    Probe(kModeProductInstall, &metadata_).run();
    EXPECT_EQ(lftest::ReadFile(shared + "/config.xml"), "<Config>first</Config>");
    log = Log();
    // The counts add up over both runs: three from the first, then three icons and the
    // configuration that is already stored, which makes seven.
    EXPECT_EQ(countLines(log, {"| ViewMediatorBase |", "Failed to copy"}), 7u);
    EXPECT_EQ(countLines(log, {"| ViewMediatorBase |", "Failed to copy", "config.xml"}), 1u);

    // A carousel without its entry page is neither copied nor mapped.
    fs::remove(installer_ / "resources/carousel/index.html");
    // A new probe is needed, since the earlier mapping belongs to the earlier object.
    Probe probe(kModeProductInstall, &metadata_);
    probe.run();
    EXPECT_EQ(probe.carousel(), "");
    EXPECT_EQ(countLines(Log(), {"Carousel path", "resources/carousel doesn't exist"}), 1u);
}

// The source files are present, so it is the mode that prevents the copying and not a missing
// file.
TEST_F(UiResourcesTest, PackageDownloadCopiesNothing) {
    WriteInstaller("resources/content/images/appIcon.png", "product icon");
    WriteInstaller("resources/carousel/index.html", "slides");
    Probe probe(kModeNimboPackageDownload, &metadata_);
    probe.run();
    EXPECT_EQ(probe.carousel(), "");
    EXPECT_FALSE(fs::exists(Temp() + "/images/productIcon.png"));
    EXPECT_FALSE(fs::exists(root_ / "Users/Shared/Tarvo"));
}

// Uninstall and update take the icons from the shared product folder, moved
// first from an older naming.
TEST_F(UiResourcesTest, UninstallAndUpdateMoveAnOlderFolderAndReadIt) {
    for (ApplicationMode mode : {kModeUninstall, kModeUpdate}) {
        // The older name carries the full version and the platform, LFSAMPLE_1.0.2_osx10-64; after
        // the run the same contents must be found under LFSAMPLE_1.0.
        const std::string old = Shared("LFSAMPLE_1.0.2_osx10-64");
        fs::create_directories(old + "/carousel");
        lftest::WriteFile(old + "/appIcon.png", "stored icon");
        lftest::WriteFile(old + "/carousel/index.html", "stored slides");
        Probe probe(mode, &metadata_);
        probe.run();
        const std::string current = Shared("LFSAMPLE_1.0");
        EXPECT_FALSE(fs::exists(old)) << mode;
        EXPECT_EQ(lftest::ReadFile(current + "/appIcon.png"), "stored icon") << mode;
        EXPECT_EQ(lftest::ReadFile(Temp() + "/images/appIcon.png"), "stored icon") << mode;
        // No double-size icon is stored, so the normal one has to appear under this name too.
        EXPECT_EQ(lftest::ReadFile(Temp() + "/images/appIcon2x.png"), "stored icon") << mode;
        EXPECT_EQ(probe.carousel(), current + "/carousel/index.html") << mode;
        // Both leftovers are removed so that the update round starts from the old folder alone and
        // cannot pass on the results of the uninstall round.
        fs::remove_all(current);
        fs::remove(Temp() + "/images/appIcon2x.png");
    }
    // One line for each of the two modes.
    EXPECT_EQ(countLines(Log(), {"Base Version 1.0"}), 2u);
}

TEST_F(UiResourcesTest, CleanupDeletesOneFolderOnlyInUninstall) {
    // The order matters: the first uninstall clean-up takes the name with the base version, the
    // second the one with the full version. Install and update must leave both alone.
    const std::vector<std::string> folders = {"LFSAMPLE_1.0_osx10-64", "LFSAMPLE_1.0.2_osx10-64"};
    for (const std::string& f : folders) fs::create_directories(Shared(f) + "/carousel");
    Probe(kModeProductInstall, &metadata_).cleanupResources();
    Probe(kModeUpdate, &metadata_).cleanupResources();
    for (const std::string& f : folders) EXPECT_TRUE(fs::exists(Shared(f))) << f;
    Probe(kModeUninstall, &metadata_).cleanupResources();
    EXPECT_FALSE(fs::exists(Shared(folders[0])));
    EXPECT_TRUE(fs::exists(Shared(folders[1])));
    Probe(kModeUninstall, &metadata_).cleanupResources();
    EXPECT_FALSE(fs::exists(Shared(folders[1])));
}

// The stored UI configuration steers later screens only when nobody but root
// or the console user can have written it.
TEST_F(UiResourcesTest, SharedConfigurationIsReadOnlyWhenTrusted) {
    const std::string folder = Shared("LFSAMPLE_1.0");
    const std::string good = installer_ / "good.xml";
    const std::string xml = "<Config><UIConfig><HidePIIScreen>true</HidePIIScreen></UIConfig></Config>";
    lftest::WriteFile(good, xml);
    // plant puts a Config.xml at the given path, read tells whether its setting must take effect,
    // and reason is the text expected in the log when it must not.
    struct Case {
        const char* what;
        std::function<void(const std::string&)> plant;
        bool read;
        const char* reason;
    } cases[] = {
        {"own file", [&](const std::string& p) { lftest::WriteFile(p, xml); chmod(p.c_str(), 0644); }, true, ""},
        {"writable by all", [&](const std::string& p) { lftest::WriteFile(p, xml); chmod(p.c_str(), 0666); }, false,
         "others may change it"},
        {"link", [&](const std::string& p) { fs::create_symlink(good, p); }, false, "link"},
        {"another user's", [&](const std::string& p) {
             // The mode is set after writing because the mode of a new file depends on the umask.
             lftest::WriteFile(p, xml);
             chmod(p.c_str(), 0644);
             // Changing the owner needs root. For an ordinary user the file remains their own, so
             // the row then expects it to be read.
             if (geteuid() == 0) (void)!chown(p.c_str(), 65534, 65534);
         }, geteuid() != 0, "another user"},
    };
    for (const Case& c : cases) {
        // Starts from an empty folder, as creating the link would fail if a file were there.
        // Removing a link leaves its target, so good.xml survives the round.
        fs::remove_all(folder);
        fs::create_directories(folder);
        c.plant(folder + "/Config.xml");
        // A fresh configuration for each row, so that a "true" read in the first cannot count for
        // the next.
        ConfigXml config;
        ESDMetaData metadata(&config);
        SingleProductData* product = metadata.getNewSingleProductObject();
        product->korrCode = product_->korrCode;
        product->baseVersion = product_->baseVersion;
        product->verrinVersion = product_->verrinVersion;
        product->platform = product_->platform;
        AMBRELUtils::CommandLineParser parser;
        StartupConfiguration(kModeUninstall, parser, config, &metadata, "").parseUIConfig();
        EXPECT_EQ(config.getValueForKey("hidePIIScreen") == "true", c.read) << c.what;
        if (!c.read) {
            EXPECT_EQ(countLines(Log(), {"not read", c.reason}), 1u) << c.what;
        }
        Log();
    }
}

TEST_F(UiResourcesTest, SuiteInstallStoresEveryProductsIcons) {
    const char* sizes[] = {"Size20x19", "Size32x32", "Size44x42", "Size64x64", "Size88x84", "Size176x168"};
    // Of the suite's own icons, Size88x84 becomes appIcon.png and Size176x168 becomes
    // appIcon2x.png. They lie in different folders, so the lookup has to follow each path.
    metadata_.icons.paths["Size88x84"] = "products/icons/suite.png";
    metadata_.icons.paths["Size176x168"] = "products/large/suite@2x.png";
    WriteInstaller("products/icons/suite.png", "suite 88");
    WriteInstaller("products/large/suite@2x.png", "suite 176");
    std::vector<SingleProductData*> products;
    for (const char* code : {"LFA", "LFB", "LFC"}) {
        SingleProductData* p = metadata_.getNewSingleProductObject();
        p->korrCode = code;
        p->baseVersion = "3.0";
        for (const char* size : sizes) {
            // Path and content both name product and size, "LFA Size32x32" for instance, so a
            // mix-up between products or sizes shows in the comparison.
            const std::string rel = std::string("products/") + code + "/" + size + ".png";
            p->icons.paths[size] = rel;
            WriteInstaller(rel, std::string(code) + " " + size);
        }
        products.push_back(p);
    }
    Probe(kModeSuiteInstall, &metadata_).run();
    EXPECT_EQ(lftest::ReadFile(Temp() + "/images/appIcon.png"), "suite 88");
    EXPECT_EQ(lftest::ReadFile(Temp() + "/images/appIcon2x.png"), "suite 176");
    for (SingleProductData* p : products) {
        // Each product has its own shared folder, LFA_3.0 and so on, filled with its own two large
        // icons and not with those of the suite.
        const std::string shared = Shared(p->korrCode + "_3.0");
        EXPECT_EQ(lftest::ReadFile(shared + "/appIcon.png"), p->korrCode + " Size88x84");
        EXPECT_EQ(lftest::ReadFile(shared + "/appIcon2x.png"), p->korrCode + " Size176x168");
        // In the temporary folder the icons keep their relative paths, such as
        // products/LFA/Size20x19.png.
        for (const char* size : sizes)
            EXPECT_EQ(lftest::ReadFile(Temp() + "/" + p->icons.paths[size]), p->korrCode + " " + size);
    }
}

TEST_F(UiResourcesTest, KovSuiteUnpacksItsArchives) {
    metadata_.icons.paths["Size88x84"] = "icons/suite.png";
    SingleProductData* p = metadata_.getNewSingleProductObject();
    p->korrCode = "LFK";
    p->baseVersion = "2.0";
    p->icons.paths["Size88x84"] = "icons/k.png";
    p->icons.paths["Size176x168"] = "icons/k2x.png";

    // Without archives the run goes on, with logged failed copies.
    {
        // At this point neither archive exists: the carousel stays unmapped and the missing icon
        // is only logged.
        Probe probe(kModeKOVSuiteInstall, &metadata_);
        probe.run();
        EXPECT_EQ(probe.carousel(), "");
        EXPECT_GE(countLines(Log(), {"| ViewMediatorBase |", "Failed to copy", "icons/k.png"}), 1u);
    }
    // The names inside the archive match the icon paths set above, because the copying step looks
    // the unpacked files up by those paths.
    writeZip(Resources() + "/icons.zip", {{"icons/suite.png", "suite"}, {"icons/k.png", "k"}, {"icons/k2x.png", "k2"}});
    writeZip(Resources() + "/carousel.zip", {{"index.html", "kov slides"}});
    {
        Probe probe(kModeKOVSuiteInstall, &metadata_);
        probe.run();
        EXPECT_EQ(probe.carousel(), Temp() + "/carousel/index.html");
        EXPECT_EQ(lftest::ReadFile(Temp() + "/images/appIcon.png"), "suite");
        EXPECT_EQ(lftest::ReadFile(Shared("LFK_2.0") + "/appIcon.png"), "k");
        EXPECT_EQ(lftest::ReadFile(Shared("LFK_2.0") + "/appIcon2x.png"), "k2");
    }
    // A present but damaged icon archive ends the run.
    lftest::WriteFile(Resources() + "/icons.zip", "PK\x03\x04 damaged");
    Probe probe(kModeKOVSuiteInstall, &metadata_);
    // Stands outside the try block because extraction must still succeed; the icon archive is
    // opened by the copying step.
    probe.extractHtmlResources();
    try {
        probe.copyProductSpecificResources();
        ADD_FAILURE() << "no exception";
    } catch (const QVBSException& e) {
        EXPECT_EQ(e.getCode(), 162);
        EXPECT_EQ(e.getMessage(), "Installer is corrupt. Please re-download the installer and try again.");
    }
    EXPECT_EQ(countLines(Log(), {"Icon zip missing from Suite Online installer"}), 1u);
}

TEST_F(UiResourcesTest, KovProductPreservesItsResources) {
    WriteBundle("images/appIcon2x.png", "bundle app icon 2x");
    // The bundle spells the name with a capital letter, while the preserved and the shared copy
    // are both expected as config.xml.
    WriteBundle("Config.xml", "<Config>kov</Config>");
    writeZip(Resources() + "/carousel.zip", {{"index.html", "kov slides"}});
    Probe probe(kModeKOVProductInstall, &metadata_);
    probe.run();
    EXPECT_EQ(probe.carousel(), Temp() + "/carousel/index.html");
    const std::map<std::string, std::string> expected = {{"appIcon.png", "bundle app icon"},
                                                         {"appIcon2x.png", "bundle app icon 2x"},
                                                         {"config.xml", "<Config>kov</Config>"},
                                                         {"carousel/index.html", "kov slides"}};
    // The four files must exist twice with the same content, below preserve in the temporary
    // folder and in the product's shared folder.
    for (const auto& [name, content] : expected) {
        EXPECT_EQ(lftest::ReadFile(Temp() + "/preserve/" + name), content) << name;
        EXPECT_EQ(lftest::ReadFile(Shared("LFSAMPLE_1.0") + "/" + name), content) << name;
    }
}

// Names from outside never steer a path out of the shared icons folder.
TEST_F(UiResourcesTest, RefusedNamePartsTouchNothingOutside) {
    WriteInstaller("resources/content/images/appIcon.png", "product icon");
    WriteInstaller("resources/config.xml", "<Config/>");
    // This folder lies beside Icons. With the code "../x" and version 1.0 the path Icons/../x_1.0
    // would lead straight to it, and the keep file would show the damage.
    fs::create_directories(root_ / "Users/Shared/Tarvo/Installer/x_1.0");
    lftest::WriteFile(root_ / "Users/Shared/Tarvo/Installer/x_1.0/keep", "keep");
    // With the platform "a/b" the older name would become LFSAMPLE_1.0.2_a/b, a path inside this
    // folder, so it has to survive as well.
    fs::create_directories(Shared("LFSAMPLE_1.0.2_a"));
    struct Case {
        const char* code;
        const char* base;
        const char* platform;
        const char* refused;
    } cases[] = {
        {"../x", "1.0", "osx10-64", "product code"},
        {"LFSAMPLE", "1.0", "a/b", "platform"},
        {"LFSAMPLE", "..", "osx10-64", "version"},
        {"", "1.0", "osx10-64", "product code"},
    };
    for (const Case& c : cases) {
        product_->korrCode = c.code;
        product_->baseVersion = c.base;
        product_->platform = c.platform;
        // Taken anew for each row, so that a change is reported against the row that caused it.
        const auto before = listing(root_.path(), Icons());
        // Installing covers the copying into the shared folder, uninstalling the moving and
        // deleting.
        for (ApplicationMode mode : {kModeProductInstall, kModeUninstall}) {
            Probe probe(mode, &metadata_);
            probe.run();
            probe.cleanupResources();
        }
        EXPECT_EQ(listing(root_.path(), Icons()), before) << c.code << " " << c.platform;
        EXPECT_GE(countLines(Log(), {"Refused the", c.refused}), 1u) << c.code << " " << c.platform;
        Log();
    }
    EXPECT_TRUE(fs::exists(Shared("LFSAMPLE_1.0.2_a")));
    // The page still gets its icons.
    EXPECT_EQ(lftest::ReadFile(Temp() + "/images/productIcon.png"), "product icon");
}

TEST_F(UiResourcesTest, SharedFolderPermissions) {
    const std::string tarvo = root_ / "Users/Shared/Tarvo";
    fs::create_directories(Shared("LFSAMPLE_1.0") + "/carousel");
    lftest::WriteFile(Shared("LFSAMPLE_1.0") + "/appIcon.png", "icon");
    // The modes start out narrower than the expected ones, so the checks below can only pass if
    // the call has really widened them.
    chmod((Shared("LFSAMPLE_1.0") + "/appIcon.png").c_str(), 0600);
    chmod(Shared("LFSAMPLE_1.0").c_str(), 0700);
    lftest::ScratchDir outside;
    chmod(outside.path().c_str(), 0700);
    lftest::WriteFile(outside / "secret", "s");
    chmod((outside / "secret").c_str(), 0600);
    // One link leads to a folder and one to a file. If the call followed them, the targets outside
    // would change from 700 and 600 to the shared modes.
    fs::create_symlink(outside.path(), Icons() + "/link");
    fs::create_symlink(outside / "secret", Shared("LFSAMPLE_1.0") + "/secret");

    EXPECT_TRUE(ViewMediatorBase::setPermissionsOnXRF());
    // The three upper levels are open for everyone to create entries, and the sticky bit keeps
    // users from deleting those of others. Below them, product folders get 755 and files 644.
    for (const std::string& f : {tarvo, tarvo + "/Installer", Icons()}) EXPECT_EQ(modeOf(f), "1777") << f;
    EXPECT_EQ(modeOf(Shared("LFSAMPLE_1.0")), "755");
    EXPECT_EQ(modeOf(Shared("LFSAMPLE_1.0") + "/carousel"), "755");
    EXPECT_EQ(modeOf(Shared("LFSAMPLE_1.0") + "/appIcon.png"), "644");
    EXPECT_EQ(modeOf(outside.path()), "700");
    EXPECT_EQ(modeOf(outside / "secret"), "600");

    // Only root can hand a file to another owner, so this part is skipped for ordinary users. The
    // foreign file must keep its mode, and the call has to report failure.
    if (geteuid() == 0) {
        lftest::WriteFile(Shared("LFSAMPLE_1.0") + "/foreign", "f");
        chmod((Shared("LFSAMPLE_1.0") + "/foreign").c_str(), 0600);
        ASSERT_EQ(chown((Shared("LFSAMPLE_1.0") + "/foreign").c_str(), 65534, 65534), 0);
        EXPECT_FALSE(ViewMediatorBase::setPermissionsOnXRF());
        EXPECT_EQ(modeOf(Shared("LFSAMPLE_1.0") + "/foreign"), "600");
    }
}

}  // namespace
