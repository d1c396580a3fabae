/*
 * Connects the workflow with the HTML pages of the installer window. handleMessage takes the
 * workflow's messages and turns them into screens and alerts through sendMessageToView;
 * handleMessageFromView takes the page's clicks and passes answers back through forward. loadUI
 * runs the shell's message loop, and the page's "documentReady" leads to "UILoaded", before which
 * workflow messages are refused. What the page last showed is recorded under relayMutex, so that a
 * lost page can be loaded again and filled; saved error states are guarded by stateMutex.
 */
#include "ui/ViewMediatorUI.h"

#include <fstream>
#include <stdexcept>

#include "core/AppLog.h"
#include "core/ConfigXml.h"
#include "core/ESDMetaData.h"
#include "core/MessageData.h"
#include "core/ViewAnalytics.h"
#include "ui/Dictionary.h"
#include "ui/MainThread.h"
#include "core/QVBSException.h"
#include "core/StartupSteps.h"
#include "ui/chooser/FolderChooser.h"
#include "ui/shell/AppController.h"
#include "ui/shell/AppShell.h"
#include "ui/shell/NativeAlerts.h"
#include "utils/FileUtils.h"
#include "utils/OSUtils.h"
#include "utils/ProcessUtils.h"
#include "utils/StringUtils.h"
#include "utils/URLUtils.h"
#include "utils/XMLParser1.h"

using AMBRELUtils::FileUtils;
using AMBRELUtils::UIUtils::HtmlLoadErrorType;
using AMBRELUtils::UIUtils::HtmlViewInitData;

namespace {

const char* const kComponent = "ViewMediatorUI";
const int32_t kCancelClickedEvent = 13;
// A dictionary is a few kilobytes; anything this large is not one.
const std::streamoff kMaxDictionaryBytes = 16 * 1024 * 1024;

const char* flag(bool value) { return value ? "true" : "false"; }

// Times a lost main page is loaded again in one run.
const int kMaxMainPageReloads = 2;
const char* const kViewCrashedFallback = "The installer window stopped working. The installer will now quit.";

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A document that did not parse gives an empty string, so the callers can ask for a field without
// testing parsed first.
std::string field(AMBRELUtils::XMLParser1& document, bool parsed, const char* xpath) {
    std::string value;
    if (parsed) getMessageFieldValue(document, xpath, value);
    return value;
}

// The search goes on behind the inserted text, so a replacement that contains from is not replaced
// again and the loop ends. from must not be empty, because an empty string is found at every
// position.
void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

ViewMediatorUI::ViewMediatorUI(MessageGateway* gateway, ConfigXml* config, ApplicationMode mode,
                               ViewAnalytics* analytics, ESDMetaData* metadata, AppShell* shell)
    : ViewMediatorBase(gateway, config, mode, analytics, metadata), shell_(shell) {
    // A screen ratio above 1.0 selects the "2x" images; without a shell the normal ones are used.
    isHighDpi = shell_ && shell_->screenRatio() > 1.0;
    // An uninstall starts with the close button locked. The preferences screen unlocks it, and the
    // user's choice there locks it again.
    closeButtonLocked = mode == kModeUninstall;
    viewTester.load(config);
}

ViewMediatorUI::~ViewMediatorUI() {
    if (!deleteTempLocation()) LF_APPLOG(50, kComponent, "Failed to delete resources directory in temp.");
}

std::string ViewMediatorUI::displayName() const { return metaData ? metaData->displayName : std::string(); }

// --- Resources -------------------------------------------------------------

void ViewMediatorUI::extractAndMapResources() {
    // Errors weigh differently here: a dictionary that cannot be read or parsed throws out of the
    // locale step, while failed permissions are just logged.
    extractAndMapHtmlResources();
    extractAndMapLocaleResources();
    if (!uiResourceSteps().setPermissionsOnXRF())
        LF_APPLOG(40, kComponent, "Failed to set access permissions for some files/directories in XRF");
}

void ViewMediatorUI::extractAndMapHtmlResources() {
    extractHtmlResources();
    mapHtmlResources();
    copyProductSpecificResources();
}

void ViewMediatorUI::mapHtmlResources() {
    static const struct {
        const char* key;
        const char* folder;
        const char* file;
        const char* highDpiFile;
    } resources[] = {
        {"mainhtml", "", "main.html", nullptr},
        {"contenthtml", "", "content.html", nullptr},
        {"dropdownsvg", "images", "dropdown.svg", nullptr},
        {"folderopen", "images", "folder-open.svg", nullptr},
        {"tarvologo", "images", "tarvologo.svg", nullptr},
        {"alert", "images", "alert.svg", nullptr},
        {"appIcon", "images", "appIcon.png", "appIcon2x.png"},
        {"productIcon", "images", "productIcon.png", "productIcon2x.png"},
        {"zqIcon", "images", "zqIcon.png", "zqIcon2x.png"},
        {"cancelButton", "images", "cancelButton.png", "cancelButton2x.png"},
        {"errorIcon", "images", "errorIcon.png", "errorIcon2x.png"},
        {"checkEmpty", "images", "checkEmpty.png", "checkEmpty2x.png"},
        {"checkFull", "images", "checkFull.png", "checkFull2x.png"},
        {"dropdown", "images", "dropdown.png", "dropdown2x.png"},
        {"spinner", "images", "spinner.gif", "spinner2x.gif"},
        {"transparent", "images", "transparent.gif", nullptr},
    };
    // Entries without a "2x" file keep their normal one on a high-resolution screen: "spinner"
    // becomes spinner2x.gif there, while "alert" stays alert.svg.
    for (const auto& r : resources) mapResource(isHighDpi && r.highDpiFile ? r.highDpiFile : r.file, r.folder, r.key);
}

// Builds the path as temporary folder, optional subfolder and file name, without testing that the
// file exists. An empty subfolder is left out, as for main.html.
void ViewMediatorUI::mapResource(const std::string& fileName, const std::string& subFolder, const std::string& key) {
    std::string path = getTempLocation();
    if (!subFolder.empty()) FileUtils::AppendPath(path, subFolder);
    FileUtils::AppendPath(path, fileName);
    // Keys match without regard to case: a differently spelt one is replaced.
    for (auto it = resourcePathMap.begin(); it != resourcePathMap.end(); ++it) {
        // One match is enough, since a key is entered after its other spellings are removed. The
        // loop must also stop here, because erase makes the iterator unusable.
        if (CiJson::compareNames(it->first, key) == 0) {
            resourcePathMap.erase(it);
            break;
        }
    }
    resourcePathMap[key] = path;
}

// The map is searched entry by entry because its own lookup would respect case. An unknown key
// gives an empty string.
std::string ViewMediatorUI::getHtmlResourceforKey(const std::string& key) const {
    for (const auto& entry : resourcePathMap)
        if (CiJson::compareNames(entry.first, key) == 0) return entry.second;
    return "";
}

void ViewMediatorUI::extractAndMapLocaleResources() {
    const std::string locale = configXml ? configXml->getAppLocale() : std::string("en_US");
    std::string path = getTempLocation();
    FileUtils::AppendPath(path, "Dictionary");
    std::string chosen = path;
    FileUtils::AppendPath(chosen, locale + ".json");
    if (!FileUtils::PathExists(chosen)) {
        LF_APPLOG(10, kComponent, "Dictionary for %s locale doesn't exist. Using en_US as fallback.", locale.c_str());
        // The configuration is changed along with the file, so the "locale" parameter of the
        // content address names the language whose dictionary is really loaded.
        if (configXml) configXml->setAppLocale("en_US");
        chosen = path;
        FileUtils::AppendPath(chosen, "en_US.json");
    }
    mapLocaleResource(chosen);
}

// Reads the whole file and converts it to UTF-8. A file that cannot be opened, is too large or
// ends early gives an empty string, which mapLocaleResource turns into an exception.
std::string ViewMediatorUI::getLocalizationFileContent(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "";
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    // tellg gives -1 when the position cannot be read; both limits are checked before the size is
    // used to allocate the buffer.
    if (size < 0 || size > kMaxDictionaryBytes) return "";
    in.seekg(0, std::ios::beg);
    std::string bytes(static_cast<size_t>(size), '\0');
    if (!in.read(&bytes[0], size)) return "";
    return Dictionary::utf16ToUtf8(bytes);
}

void ViewMediatorUI::mapLocaleResource(const std::string& path) {
    const std::string text = getLocalizationFileContent(path);
    CiJson::Value root;
    CiJson::Reader reader;
    if (text.empty() || !reader.parse(text, root, false) || !root.isObject()) {
        LF_APPLOG(40, kComponent, "Failed to parse locale string file at: %s", path.c_str());
        // Not a QVBSException: the core shows its damaged-installer message.
        throw std::runtime_error("Failed to parse locale string file at: " + path);
    }
    localizationStringMap = root;
}

std::string ViewMediatorUI::getLocalizationStringForKey(const std::string& key) const {
    return Dictionary::message(localizationStringMap, key);
}

// --- The frame -------------------------------------------------------------

void ViewMediatorUI::forward(const std::string& name, const std::string& data) {
    sendMessage(kTargetWorkflow, name, data);
}

void ViewMediatorUI::setCloseButton(bool enabled) {
    if (shell_) shell_->setCloseButtonEnabled(enabled);
}

// Blocks until the shell's loop ends. Clearing uiLoaded afterwards makes handleMessage refuse
// workflow messages that arrive when there is no interface left.
void ViewMediatorUI::loadUI() {
    initializeAndRunMessageLoop();
    uiLoaded = false;
}

// exchange returns the old value, so "UILoaded" goes out on the first call and not on repeated
// ones. The close button is disabled here if the mode locked it.
void ViewMediatorUI::setUILoaded() {
    if (!uiLoaded.exchange(true)) {
        LF_APPLOG(30, kComponent, "UI loaded");
        forward("UILoaded");
    }
    if (closeButtonLocked) setCloseButton(false);
}

// Converts the data to the page's JSON in a copy, then records and sends it under one lock. The
// record thus has the same order as what the page received, even with several sending threads. The
// lock is recursive because replayAfterReload holds it while calling this method.
void ViewMediatorUI::sendMessageToView(const std::string& name, const std::string& data) {
    std::string text = data;
    getMessageJsonForXml(text);
    LF_APPLOG(20, kComponent, "Send message to view. Message: '%s' MessageData: '%s'", name.c_str(), text.c_str());
    std::lock_guard<std::recursive_mutex> lock(relayMutex);
    recordForReplay(name, text);
    mainHtmlView.sendMessageToView(name, text);
}

// Keeps the latest message of each sort that a reloaded page needs; the caller holds relayMutex. A
// name counts as a screen when it starts with "show" and ends with "Screen", as "showMainScreen"
// does. Error alerts and the quit prompt are not stored here, because replayAfterReload rebuilds
// them from viewErrorState, viewPathErrorState and quitConfirmationShown.
void ViewMediatorUI::recordForReplay(const std::string& name, const std::string& text) {
    if (name == "updateProgress") {
        lastProgressMessage = {name, text};
    } else if (name == "pathSelectedInFileBrowser") {
        lastPathSelected = {name, text};
    } else if (name == "updateVerrinVersion") {
        lastVersion = {name, text};
    } else if (name == "showWarningAlert" || name == "showProxyAlert") {
        openOverlay = {name, text};
    } else if (name == "showQuitConfirmation" || name == "showErrorAlert" || name == "showErrorAlertForPath") {
        openOverlay = {};  // the page shows one overlay at a time
    } else if (name.compare(0, 4, "show") == 0 && endsWith(name, "Screen")) {
        lastScreen = {name, text};
        openOverlay = {};  // a screen closes the overlay
    }
}

// Decides between loading the main page again and ending the run. With a limit of 2, the first and
// second loss reload the page and the third ends the run. A page lost before its "documentReady"
// ends the run at once, also during a reload, since another try would probably fail the same way.
void ViewMediatorUI::handleMainWebProcessEnded() {
    if (quitting || endingAfterLostPage) return;
    ++mainPageEnds;
    // exchange also clears the flag, so it stays false until the reloaded page reports
    // "documentReady".
    const bool wasReady = mainPageReady.exchange(false);
    if (!wasReady || mainPageEnds > kMaxMainPageReloads) {
        LF_APPLOG(50, kComponent, "The main page was lost %s; the run ends.",
                  wasReady ? "too often" : "before it was ready");
        endRunAfterLostPage();
        return;
    }
    LF_APPLOG(40, kComponent, "The main page was lost; loading it again (%d of %d).", mainPageEnds,
              kMaxMainPageReloads);
    // Must be set before the load is queued: "documentReady" uses it to choose between replaying
    // the old content and showing the window for the first time.
    reloadingMainPage = true;
    // Not inside the host's report: the load starts a new process.
    MainThread::runAsync([this] { mainHtmlView.setUrl(getHtmlResourceforKey("mainhtml")); });
}

// Fills a reloaded page after "initialize" was sent. The screen goes first, then the progress,
// path and version that belong on it, and an overlay comes last.
void ViewMediatorUI::replayAfterReload() {
    std::lock_guard<std::recursive_mutex> lock(relayMutex);
    LF_APPLOG(30, kComponent, "The main page was loaded again; it gets back what it showed.");
    // The stored texts are already converted and recorded, so they go straight to the view instead
    // of through sendMessageToView.
    for (const Relayed* message : {&lastScreen, &lastProgressMessage, &lastPathSelected, &lastVersion})
        if (!message->name.empty()) mainHtmlView.sendMessageToView(message->name, message->data);
    // The quit prompt goes before a saved error. If the user answers "No", handleMessageFromView
    // calls showLastErrorAlert, so the error is not lost.
    if (quitConfirmationShown) {
        sendMessageToView("showQuitConfirmation", "");
        return;
    }
    bool saved;
    {
        // This lock ends with the block, because showLastErrorAlert takes stateMutex itself and a
        // std::mutex must not be locked twice by one thread.
        std::lock_guard<std::mutex> state(stateMutex);
        saved = viewErrorState.isError || viewPathErrorState.isPathError;
    }
    if (saved) {
        showLastErrorAlert();
    } else if (!openOverlay.name.empty()) {
        mainHtmlView.sendMessageToView(openOverlay.name, openOverlay.data);
    }
}

// Ends the run as if the user had agreed to quit, since the page can no longer ask. The flag set
// first lets a later "quit" through handleMessage even if the interface was never loaded, and
// stops handleMainWebProcessEnded from starting this twice.
void ViewMediatorUI::endRunAfterLostPage() {
    // A lost peer ends the run with an error code.
    endingAfterLostPage = true;
    setExitCode(1);
    MainThread::runAsync([this] {
        // The run's end does not wait for the alert: "quit" closes it. Its
        // wait runs apart from the queued work, which goes on meanwhile.
        answerQuitYes();
        std::string text = getLocalizationStringForKey("ViewCrashedText");
        if (text.empty()) text = kViewCrashedFallback;
        MainThread::runAsyncAlone([text] { startupSteps().showNativeDialog(false, text, ""); });
    });
}

// Shared by the page's "Yes" and by the ending after a lost page. The cancel event is left out
// when a fatal error was already reported, so such a run is not also counted as cancelled. The
// cancel goes to the workflow in both cases.
void ViewMediatorUI::answerQuitYes() {
    setCloseButton(false);
    if (!fatalErrorReported && analyticsManager)
        analyticsManager->createAndSendEvent(kCancelClickedEvent, getLastProgress());
    forward("cancelClicked");
}

// Builds the content page's address with its settings as query parameters. A package download gets
// a short list with the package name; the other modes get the product's code, name and version. A
// missing product or configuration leaves the parameter in place with an empty value.
std::string ViewMediatorUI::getContentURLWithParams() const {
    std::string address = getHtmlResourceforKey("contenthtml");
    const std::string locale = configXml ? configXml->getAppLocale() : std::string();
    // Both names are encoded: an "&" or "#" in one would end its value.
    const std::string name = displayName();
    std::string encoded;
    // If encoding fails, the plain name is used, so the address is still built.
    if (!AMBRELUtils::URLUtils::encodeURL(name.c_str(), encoded)) encoded = name;
    if (applicationMode == kModeNimboPackageDownload) {
        address += "?locale=" + locale;
        address += std::string("&isHighDpi=") + flag(isHighDpi);
        address += "&packageName=" + encoded;
        return address;
    }
    const SingleProductData* product = metaData ? metaData->getCurrentProduct() : nullptr;
    if (!product) LF_APPLOG(40, kComponent, "No current product: the content address has no product code.");
    address += "?korrCode=" + (product ? product->korrCode : std::string());
    address += "&locale=" + locale;
    address += std::string("&isHighDpi=") + flag(isHighDpi);
    address += std::string("&hideVersion=") + flag(configXml && configXml->isHideVersion());
    address += "&productName=" + encoded;
    address += "&productVersion=" + (metaData ? metaData->version : std::string());
    address += "&carouselType=" + (configXml ? configXml->getCarouselType() : std::string());
    return address;
}

// Chooses the title by mode; a mode without a key of its own uses "WindowTitle". A text "{0}
// Setup" with the display name "Demo" becomes "Demo Setup", and a missing translation falls back
// to the display name alone.
std::string ViewMediatorUI::getMainWindowTitle() const {
    const char* key = "WindowTitle";
    if (applicationMode == kModeNimboPackageDownload) {
        key = "WindowTitlePackageDownloader";
    } else if (applicationMode == kModeUpdate) {
        key = "WindowTitleUpdater";
    } else if (applicationMode == kModeUninstall) {
        key = "WindowTitleUninstaller";
    }
    std::string title = getLocalizationStringForKey(key);
    if (title.empty()) return displayName();
    replaceAll(title, "{0}", displayName());
    return title;
}

// Gives the page its paths, texts and mode flags in one message, sent on "documentReady". It must
// run again after a reload, because the name "initialize" is not among those recorded for replay.
// The flags are the strings "true" and "false", not JSON booleans.
void ViewMediatorUI::initializeUIData() {
    CiJson::Value data(CiJson::objectValue);
    data["entityName"] = displayName();
    data["platform"] = "mac";
    data["contentURL"] = getContentURLWithParams();
    CiJson::Value resources(CiJson::objectValue);
    for (const auto& entry : resourcePathMap) resources[entry.first] = entry.second;
    data["resourcePathMap"] = resources;
    data["localizationStringMap"] = localizationStringMap;
    data["isUninstall"] = flag(applicationMode == kModeUninstall);
    data["isUpdate"] = flag(applicationMode == kModeUpdate);
    data["isNimboPackageDownloading"] = flag(applicationMode == kModeNimboPackageDownload);
    std::string applicationName;
    if (applicationMode == kModeNimboPackageDownload) {
        const SinglePackageData* package = metaData ? metaData->getPackageData() : nullptr;
        if (package) {
            applicationName = package->packageName;
        } else {
            LF_APPLOG(40, kComponent, "No package in the run: the application name is empty.");
        }
    } else {
        const SingleProductData* product = metaData ? metaData->getCurrentProduct() : nullptr;
        if (product) {
            applicationName = product->displayName;
        } else {
            LF_APPLOG(40, kComponent, "No current product: the application name is empty.");
        }
    }
    data["applicationName"] = applicationName;
    data["isHighDpi"] = flag(isHighDpi);
    data["isNonZQ"] = flag(metaData && metaData->getIsNonZQ());
    CiJson::FastWriter writer;
    sendMessageToView("initialize", writer.write(data));
}

// currentView is 0 for the main page and 1 for the sign-in view. handleCancelClick relies on it,
// so the views should be switched through this method and showOzmView.
void ViewMediatorUI::showMainView() {
    ozmHtmlView.hideView();
    mainHtmlView.showView();
    currentView = 0;
}

void ViewMediatorUI::showOzmView() {
    ozmHtmlView.showView();
    mainHtmlView.hideView();
    currentView = 1;
}

// Has no effect while the button is locked, so callers need not know whether the run is an
// uninstall.
void ViewMediatorUI::enableCancelButton() {
    if (!closeButtonLocked) setCloseButton(true);
}

// The flag is set first, so that a sign-in page which finishes loading meanwhile does not cover
// the prompt, and a reloaded main page shows the prompt again.
void ViewMediatorUI::showQuitConfirmation() {
    quitConfirmationShown = true;
    setCloseButton(false);
    sendMessageToView("showQuitConfirmation", "");
}

// Handles a request to quit. From the sign-in view it goes to the main page, which holds the
// prompt, and notes that a "No" must lead back. Otherwise it asks first, unless an error alert is
// up that leaves nothing to continue.
void ViewMediatorUI::handleCancelClick() {
    if (currentView == 1) {
        showMainView();
        showQuitConfirmation();
        restoreOzmViewAfterQuitPrompt = true;
        return;
    }
    bool endsRun;
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        // Retry and Continue offer a way on, so quitting is confirmed there. With no second button
        // or with Learn more, the run is over anyway and is cancelled without a question.
        endsRun = viewErrorState.isError && viewErrorState.secondButton != kSecondButtonRetry &&
                  viewErrorState.secondButton != kSecondButtonContinue;
    }
    if (endsRun) {
        if (!fatalErrorReported && analyticsManager)
            analyticsManager->createAndSendEvent(kCancelClickedEvent, getLastProgress());
        forward("cancelClicked");
        return;
    }
    showQuitConfirmation();
}

void ViewMediatorUI::clearProductErrorState() {
    // Caller holds stateMutex.
    SingleProductData* product = metaData ? metaData->getCurrentProduct() : nullptr;
    if (product) product->errorState.isError = false;
}

// Clears the mediator's and the current product's error flags under one lock, so another thread
// using stateMutex does not see one set and the other cleared. The other fields keep their old
// values; isError tells whether they count.
void ViewMediatorUI::resetViewErrorState() {
    LF_APPLOG(10, kComponent, "setting view error state to false");
    std::lock_guard<std::mutex> lock(stateMutex);
    viewErrorState.isError = false;
    clearProductErrorState();
}

// Shows the saved alerts again, for instance after the quit prompt or a warning is closed. It
// works on copies and clears the flags before showing, so that stateMutex is free during the
// calls. If both states are set, the path alert follows the general one; if neither is, nothing
// happens.
void ViewMediatorUI::showLastErrorAlert() {
    ViewErrorState error;
    ViewPathErrorState path;
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        error = viewErrorState;
        path = viewPathErrorState;
    }
    if (error.isError) {
        resetViewErrorState();
        showErrorAlert(error.errorType, static_cast<ErrorSecondButton>(error.secondButton), error.errorCode,
                       error.errorParam, error.errorTitle, error.moreInfoLink, error.appendParamsAtEnd, kOtherWorkflow,
                       error.isSkipAllowed);
    }
    if (path.isPathError) {
        LF_APPLOG(10, kComponent, "setting view path error state to false");
        {
            std::lock_guard<std::mutex> lock(stateMutex);
            viewPathErrorState.isPathError = false;
            clearProductErrorState();
        }
        showPathErrorAlert(path, kOtherWorkflow);
    }
}

// The state is stored as a whole under the lock and handed out as a copy, so a reader never sees
// the fields of two different alerts mixed.
void ViewMediatorUI::setViewErrorState(const ViewErrorState& state) {
    std::lock_guard<std::mutex> lock(stateMutex);
    viewErrorState = state;
}

ViewErrorState ViewMediatorUI::getViewErrorState() const {
    std::lock_guard<std::mutex> lock(stateMutex);
    return viewErrorState;
}

void ViewMediatorUI::setViewPathErrorState(const ViewPathErrorState& state) {
    std::lock_guard<std::mutex> lock(stateMutex);
    viewPathErrorState = state;
}

ViewPathErrorState ViewMediatorUI::getViewPathErrorState() const {
    std::lock_guard<std::mutex> lock(stateMutex);
    return viewPathErrorState;
}

void ViewMediatorUI::showWarningAlert(const std::string& title, const std::string& type) {
    CiJson::Value data(CiJson::objectValue);
    data["errorTitle"] = title;
    data["errorType"] = type;
    CiJson::FastWriter writer;
    sendMessageToView("showWarningAlert", writer.write(data));
}

// Asks the user for a folder and changes path only if one was accepted. errorCode starts as "0",
// the value for no error, and otherwise carries the reason to handlePathError.
void ViewMediatorUI::loadFileBrowser(std::string& path, std::string& errorCode) {
    errorCode = "0";
    // A refused folder is not taken: the page keeps the path it had.
    std::string chosen = path;
    if (AMBRELUtils::UIUtils::getSelectedFolder(chosen, errorCode, getLocalizationStringForKey("Select"), mainView))
        path = chosen;
}

void ViewMediatorUI::handlePathError(const std::string& errorCode, bool& isError) {
    static const char* const types[] = {"InstallLocationRootPathErr",        "InstallLocationMaxPathErr",
                                        "InstallLocationFlashPathErr",       "InstallLocationNetworkPathErr",
                                        "InstallLocationCaseSensitivePathErr", "InstallLocationLockedPathErr",
                                        "InstallLocationGenericErr"};
    // Just a single digit from 1 to 7 is an error, which also keeps the index inside the seven
    // entries: "3" picks types[2], "InstallLocationFlashPathErr", while "", "0" and "12" show
    // nothing.
    isError = errorCode.size() == 1 && errorCode[0] >= '1' && errorCode[0] <= '7';
    if (isError) showWarningAlert("ProductInstallationTitleInvalidPath", types[errorCode[0] - '1']);
}

void ViewMediatorUI::loadFileBrowserForInstallOptions(const std::string& defaultPath) {
    std::string path = defaultPath;
    std::string errorCode;
    bool isError = false;
    loadFileBrowser(path, errorCode);
    handlePathError(errorCode, isError);
    CiJson::Value data(CiJson::objectValue);
    data["selectedPath"] = path;
    CiJson::FastWriter writer;
    // The path is sent even after an error. It is then still the default path, so the page gets a
    // value it can keep using.
    sendMessageToView("pathSelectedInFileBrowser", writer.write(data));
}

void ViewMediatorUI::loadFileBrowserForPathErrorAlert(const std::string& location) {
    std::string path = location;
    std::string errorCode;
    bool isError = false;
    loadFileBrowser(path, errorCode);
    handlePathError(errorCode, isError);
    // The warning is now on the page. Closing it calls showLastErrorAlert, which brings the path
    // alert back if its state is still set.
    if (isError) return;
    ViewPathErrorState state;
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        // The new location is stored and the state copied under one lock, so the alert shown next
        // matches what is saved.
        viewPathErrorState.installLocation = path;
        state = viewPathErrorState;
    }
    showPathErrorAlert(state, kProductWorkflow);
}

// Updates the stored progress, the dock and the page. A message without a value keeps the last
// progress for the dock, while the page still receives the data as it came.
void ViewMediatorUI::updateProgress(const std::string& data) {
    std::string progress;
    if (getMessageFieldValue(data, "/messageData/progress", progress)) setLastProgress(progress);
    const int percent = AMBRELUtils::StringUtils::NativeStringToInt(getLastProgress());
    // A negative number is shown as 0, because cast to an unsigned type it would become a huge
    // progress value.
    dockProgress.setProgress(percent > 0 ? static_cast<unsigned long long>(percent) : 0,
                             AMBRELUtils::UIUtils::kProgressOverall);
    sendMessageToView("updateProgress", data);
}

void ViewMediatorUI::openWebAddress(const std::string& address, bool addTracking, const char* what) {
    // Pages and downloaded data name these; the opener would start anything else.
    if (!AMBRELUtils::URLUtils::isWebAddress(address)) {
        LF_APPLOG(40, kComponent, "Refusing to open a %s address that is not http or https.", what);
        return;
    }
    AMBRELUtils::ProcessUtils::OpenURL(address, addTracking);
}

// --- Messages from the workflow --------------------------------------------

void ViewMediatorUI::handleMessage(const std::string& name, const std::string& data) {
    // Messages before "UILoaded" or after "quit" are dropped with a warning. The one exception is
    // "quit" after a lost page: that page may have been lost before the interface was loaded, and
    // the run must still be able to end.
    if ((!uiLoaded && !(endingAfterLostPage && name == "quit")) || quitting) {
        LF_APPLOG(40, kComponent,
                  "Failed to handle message from message gateway. UI not loaded. Message: '%s' MessageData: '%s'",
                  name.c_str(), data.c_str());
        return;
    }
    LF_APPLOG(20, kComponent, "Handle message from message gateway. Message: '%s' MessageData: '%s'", name.c_str(),
              data.c_str());
    const bool installFinish = name == "showInstallFinishScreen" || name == "showUpdateFinishScreen";
    if (name == "setProxyCredentials") {
        setProxyCredentials(data);
    } else if (name == "showProxyAlert") {
        showProxyAlert();
    } else if (name == "showOZMScreen") {
        showOZMScreen(data);
    } else if (name == "showBrowserOZMScreen") {
        showBrowserOZMScreen(data);
    } else if (name == "showPIIScreen" || name == "showPackageExpiredScreen" || name == "showQuittingScreen" ||
               name == "showCheckingUpdateScreen" || name == "showNoUpdateAvailableScreen") {
        // The sign-in view may be in front at this point, so the main page is brought back before
        // it gets the new screen.
        showMainView();
        sendMessageToView(name, "");
    } else if (name == "showNoNetworkScreen") {
        showNoNetworkScreen();
    } else if (name == "isRetryDone") {
        // Allows the next click on the location alert's retry button; until this message comes,
        // further clicks are ignored.
        locationRetryPending = false;
    } else if (name == "showMainScreen") {
        showMainView();
        sendMessageToView(name, getMessageXMLForData({{"isSuite", flag(applicationMode == kModeSuiteInstall)},
                                                      {"isCoreComponentInstalling", "true"}}));
    } else if (name == "showInstallOptionScreen") {
        showInstallOptionScreen();
    } else if (name == "showDownloadOptionScreen") {
        showDownloadOptionScreen();
    } else if (name == "showSuiteOptionsScreen") {
        showSuiteInstallOptionScreen();
    } else if (name == "updateProgress") {
        updateProgress(data);
    } else if (name == "quit") {
        // Set before anything is torn down: from here on, later workflow messages are refused and
        // the end of the main page's process is not taken for a loss.
        quitting = true;
        sendMessageToView("showQuittingScreen", "");
        if (analyticsManager) analyticsManager->shutdown();
        quitApplication();
    } else if (name == "launchSelfError") {
        readErrorDataAndShowErrorAlert(data, "", "InitErrorGeneric", "", "", "", kSecondButtonRetry, false);
    } else if (name == "genericError") {
        showErrorAlert("InitErrorGeneric", kSecondButtonNone, "", "", "", "", "", kOtherWorkflow, false);
    } else if (name == "orvelInstallError" || name == "orvelUninstallError") {
        // The workflow waits for an answer to both.
        handleOrvelInstallError(data);
    } else if (name == "showSignInFailAlert") {
        showErrorAlert("SignInError", kSecondButtonRetry, "", "", "SignInErrorTitle", "", "", kOtherWorkflow, false);
    } else if (name == "qvInstallError" || name == "qvUninstallError") {
        handleQVInstallError(data);
    } else if (name == "downloadPackageError") {
        handlePackageDownloadError(data);
    } else if (name == "thirdPartyInstallError") {
        std::string code;
        getMessageFieldValue(data, "/messageData/errorData/errorCode", code);
        const SingleProductData* product = metaData ? metaData->getCurrentProduct() : nullptr;
        // The code is passed as the alert's parameter and the error code is left empty. Learn more
        // leads to the product's own address, or to an empty one without a product, and the alert
        // may be skipped.
        showErrorAlert("ThirdPartyProductInstallationGenericError", kSecondButtonLearnMore, "", code, "",
                       product ? product->moreInfoUrl : std::string(), "", kProductWorkflow, true);
    } else if (installFinish) {
        showMainView();
        sendMessageToView(name, getMessageXMLForData("shouldHideProductLaunch",
                                                     flag(configXml && configXml->isHideProductLaunch())));
    } else if (name == "showSuiteInstallFinishScreen") {
        showSuiteInstallFinishScreen();
    } else if (name == "showDownloadFinishScreen") {
        showMainView();
        sendMessageToView(name, data);
    } else if (name == "showLaunchingProductScreen") {
        showMainView();
        setCloseButton(false);
        sendMessageToView(name, data);
    } else if (name == "showUninstallFinishScreen") {
        showMainView();
        sendMessageToView(name, "");
        cleanupResources();
    } else if (name == "showUninstallPreferencesScreen") {
        // The user may still leave at this screen, so the lock must go first; enableCancelButton
        // does nothing while it is set.
        closeButtonLocked = false;
        enableCancelButton();
        showMainView();
        sendMessageToView(name, "");
    } else if (name == "updateVerrinVersion") {
        sendMessageToView(name, data);
    } else if (name == "showUpdateAvailableScreen") {
        setUpdateConfig(data);
        const SingleProductData* product = metaData ? metaData->getCurrentProduct() : nullptr;
        sendMessageToView("updateVerrinVersion",
                          getMessageXMLForData("updatedVerrinVersion", product ? product->verrinVersion : ""));
        // The configuration can suppress the update description. The version is still sent and the
        // main page still shown, so the page stays usable without that screen.
        if (!(configXml && configXml->isSkipUpdateInfo()))
            sendMessageToView(name, getMessageXMLForData("updateDescriptionHTML", updateDescriptionHtml));
        showMainView();
    } else if (name == "qvCheckForUpdateError") {
        handleQVCheckForUpdateError(data);
    } else if (name == "qvLaunchError") {
        handleQVLaunchError(data);
    } else if (name == "conflictingProcessRunning") {
        handleConflictingProcess(data);
    } else {
        LF_APPLOG(40, kComponent, "Unknown message received on message gateway. Message: '%s' MessageData: '%s'",
                  name.c_str(), data.c_str());
    }
}

// --- Messages from the page ------------------------------------------------

void ViewMediatorUI::handleMessageFromView(const std::string& name, const std::string& data) {
    std::string converted = data;
    if (!converted.empty()) getMessageXMLForJson(converted);
    // The converted form: the log masks credentials inside XML only.
    LF_APPLOG(20, kComponent, "Handle message from view. Message: '%s' MessageData: '%s'", name.c_str(),
              converted.c_str());
    AMBRELUtils::XMLParser1 document;
    const bool parsed = !converted.empty() && document.initWithXMLString(converted);

    if (name == "warningCloseClicked" || name == "proxyAlertLoginButtonClicked") {
        // The page has closed its overlay, so the stored copy is dropped; otherwise a reload would
        // show an alert that was already answered.
        std::lock_guard<std::recursive_mutex> lock(relayMutex);
        openOverlay = {};
    }
    if (name == "documentReady") {
        initializeUIData();
        // Set after "initialize" was sent: from now on, a lost page is worth loading again, within
        // the limit.
        mainPageReady = true;
        if (reloadingMainPage) {
            reloadingMainPage = false;
            replayAfterReload();
        } else {
            showMainWindow();
        }
    } else if (name == "proxyAlertLoginButtonClicked") {
        enableCancelButton();
        forward(name, converted);
    } else if (name == "piiContinueButtonClicked" || name == "installOptionsContinueClicked" ||
               name == "suiteProductLaunchClicked" || name == "updateNowClicked") {
        forward(name, converted);
    } else if (name == "suiteOptionsContinueClicked" || name == "downloadOptionsContinueClicked") {
        // These two forward the page's own text and not the converted XML, unlike the branch
        // above.
        forward(name, data);
    } else if (name == "packageExpiredOpenAdminConsoleClicked" || name == "downloadFinishOpenInFinderClicked") {
        const SinglePackageData* package = metaData ? metaData->getPackageData() : nullptr;
        // Both buttons belong to a package run. Without package data there is no address or file
        // to open, so the click is logged and ignored.
        if (!package) {
            LF_APPLOG(40, kComponent, "Unknown message received from view. Message: '%s' MessageData: '%s'",
                      name.c_str(), converted.c_str());
        } else if (name == "packageExpiredOpenAdminConsoleClicked") {
            openWebAddress(package->adminConsoleUrl, true, "console");
        } else {
            std::string file = configXml ? configXml->getPackageDownloadLocation() : std::string();
            FileUtils::AppendPath(file, package->downloadFileName);
            AMBRELUtils::OSUtils::OpenFileInFinder(file);
        }
    } else if (name == "loadFileBrowser") {
        loadFileBrowserForInstallOptions(field(document, parsed, "/messageData/defaultPath"));
    } else if (name == "quitConfirmationYesClicked") {
        answerQuitYes();
    } else if (name == "quitConfirmationNoClicked") {
        // Undoes the prompt in order: the flag goes first so that sign-in pages may show
        // themselves again, then the sign-in view returns if it was hidden for the prompt, and at
        // last an error alert that the prompt had replaced.
        quitConfirmationShown = false;
        if (restoreOzmViewAfterQuitPrompt.exchange(false)) showOzmView();
        enableCancelButton();
        showLastErrorAlert();
    } else if (name == "retryClicked") {
        enableCancelButton();
        // The error is cleared before the workflow hears of the retry. If it stayed set, a later
        // click on quit could still be judged by the old alert.
        resetViewErrorState();
        forward(name);
    } else if (name == "installFinishLaunchClicked") {
        forward("qvLaunchProduct");
    } else if (name == "installFinishCloseClicked" || name == "UninstallFinishCloseClicked" ||
               name == "noUpdateAvailableCloseClicked") {
        if (name == "noUpdateAvailableCloseClicked") setCloseButton(false);
        forward("cancelClicked");
    } else if (name == "quitClicked") {
        handleCancelClick();
    } else if (name == "openurl") {
        // Here the data is the address itself and not a message with fields, so the unconverted
        // text is used.
        openWebAddress(data, false, "page");
    } else if (name == "openFileURL") {
        std::string path = data;
        replaceAll(path, "\\", "/");
        AMBRELUtils::ProcessUtils::OpenURL("file:///" + path, true);
    } else if (name == "keepUninstallPreferencesClicked" || name == "removeUninstallPreferencesClicked") {
        // The choice is final, so the button is locked again before the workflow begins to act on
        // it.
        closeButtonLocked = true;
        setCloseButton(false);
        forward(name, converted);
    } else if (name == "learnMoreClicked") {
        openWebAddress(field(document, parsed, "/messageData/url"), true, "page");
    } else if (name == "locationRetryClicked") {
        // exchange sets the flag and tells whether it was set before, so a double click sends one
        // retry. "isRetryDone" from the workflow clears it.
        if (locationRetryPending.exchange(true)) return;
        LF_APPLOG(10, kComponent, "setting view path error state to false");
        {
            std::lock_guard<std::mutex> lock(stateMutex);
            // The flags are cleared in a block of their own, so that stateMutex is released before
            // the message is forwarded.
            viewPathErrorState.isPathError = false;
            clearProductErrorState();
        }
        forward(name, converted);
    } else if (name == "locationChangeClicked") {
        loadFileBrowserForPathErrorAlert(field(document, parsed, "/messageData/installLocation"));
    } else if (name == "warningCloseClicked") {
        showLastErrorAlert();
    } else if (name == "overrideCrossButtonState" || name == "carouselLoadComplete") {
        // Nothing to do natively.
    } else if (name == "skipClicked") {
        forward(name);
    } else {
        LF_APPLOG(40, kComponent, "Unknown message received from view. Message: '%s' MessageData: '%s'",
                  name.c_str(), converted.c_str());
    }
}

// --- The shell -------------------------------------------------------------

void ViewMediatorUI::initializeAndRunMessageLoop() {
    if (!shell_) {
        LF_APPLOG(50, kComponent, "No application shell: the interface cannot run.");
        return;
    }
    // The controller lives on this stack frame, so the shell must be told to forget it before the
    // method returns or throws its own exception; both paths pass nullptr for that.
    AppController controller;
    controller.initViewMediator(this);
    shell_->setController(&controller);
    if (!shell_->load(getTempLocation())) {
        shell_->setController(nullptr);
        LF_APPLOG(50, kComponent, "Failed to load the user interface description.");
        // The workflow thread waits for "UILoaded", which will not come.
        forward("cancelClicked");
        throw QVBSException(1, "The user interface description could not be loaded.");
    }
    // Stays here until the shell's loop ends. The controller hears of the finished launch through
    // the function given to run.
    shell_->run([&controller] { controller.applicationDidFinishLaunching(); });
    shell_->setController(nullptr);
}

void ViewMediatorUI::initializeMainWindow() {
    // The window object goes first, because it sets mainView, the parent of both views created
    // next.
    createMainWindowObject();
    createViewsForMainWindow();
}

void ViewMediatorUI::createMainWindowObject() { mainView = shell_ ? shell_->mainView() : nullptr; }

// The views call plain static functions, so each callback gets the mediator back from the context
// pointer that createViewsForMainWindow stored as callbackContext.
bool ViewMediatorUI::mainHtmlMessageCallbackFn(const std::string& name, const std::string& data, void* context) {
    static_cast<ViewMediatorUI*>(context)->handleMessageFromView(name, data);
    return true;
}

bool ViewMediatorUI::mainHtmlLoadErrorFn(HtmlLoadErrorType type, const std::string& url, int code, void* context) {
    LF_APPLOG(50, kComponent, "Error in main html type: %d url: %s code: %d", static_cast<int>(type), url.c_str(),
              code);
    // A main page that fails to load cannot show an alert of its own, so the workflow is told with
    // "uiLoadError".
    static_cast<ViewMediatorUI*>(context)->forward("uiLoadError");
    return true;
}

bool ViewMediatorUI::mainHtmlLoadWarningFn(HtmlLoadErrorType type, const std::string& pageUrl,
                                           const std::string& resourceUrl, int code, void*) {
    LF_APPLOG(40, kComponent, "Warning in main html type: %d mainUrl: %s errorUrl: %s code:%d",
              static_cast<int>(type), pageUrl.c_str(), resourceUrl.c_str(), code);
    return true;
}

// The address is not needed: whichever page was shown, handleMainWebProcessEnded loads the main
// page again or ends the run.
bool ViewMediatorUI::mainHtmlWebProcessEndedFn(const std::string&, void* context) {
    static_cast<ViewMediatorUI*>(context)->handleMainWebProcessEnded();
    return true;
}

// Creates the main page's view and the sign-in view in the same parent. The main one starts
// loading its page; the sign-in view is created hidden and without an address, and showOzmView
// reveals it later. A view that cannot be created is logged, and the method goes on.
void ViewMediatorUI::createViewsForMainWindow() {
    HtmlViewInitData main;
    main.parentView = mainView;
    main.url = getHtmlResourceforKey("mainhtml");
    main.callbackContext = this;
    main.messageCallback = &ViewMediatorUI::mainHtmlMessageCallbackFn;
    main.loadErrorCallback = &ViewMediatorUI::mainHtmlLoadErrorFn;
    main.loadWarningCallback = &ViewMediatorUI::mainHtmlLoadWarningFn;
    main.webProcessEndedCallback = &ViewMediatorUI::mainHtmlWebProcessEndedFn;
    if (!mainHtmlView.createHtmlView(main)) LF_APPLOG(50, kComponent, "Failed to create the main html view.");

    HtmlViewInitData ozm;
    ozm.parentView = mainView;
    ozm.isVisible = false;
    ozm.usePrivateBrowsing = false;
    ozm.restrictPageUi = false;
    ozm.callbackContext = this;
    ozm.loadCompleteCallback = &ViewMediatorUI::ozmHtmlLoadCompleteCallbackFnPtr;
    ozm.loadErrorCallback = &ViewMediatorUI::ozmHtmlLoadErrorCallbackFnPtr;
    ozm.loadWarningCallback = &ViewMediatorUI::ozmHtmlLoadWarningCallbackFnPtr;
    ozm.webProcessEndedCallback = &ViewMediatorUI::ozmHtmlWebProcessEndedFn;
    if (!ozmHtmlView.createHtmlView(ozm)) LF_APPLOG(50, kComponent, "Failed to create the sign-in html view.");
    viewTester.registerView("main", &mainHtmlView);
    viewTester.registerView("ozm", &ozmHtmlView);
}

// Runs on the page's first "documentReady", so the window comes forward when the page has its
// texts. setUILoaded must stay last: it lets the workflow start sending screens, which should find
// a finished window.
void ViewMediatorUI::showMainWindow() {
    if (!shell_) return;
    shell_->setMainWindowTitle(getMainWindowTitle());
    MainThread::runSync([this] {
        // The menu's own titles serve as keys with a prefix: "Quit" is looked up as "MenuQuit".
        shell_->localizeMenu([this](const std::string& title) { return getLocalizationStringForKey("Menu" + title); });
    });
    bringApplicationToFront();
    setUILoaded();
}

void ViewMediatorUI::bringApplicationToFront() {
    // Runs synchronously, so the application has been brought forward when the caller goes on.
    if (shell_) MainThread::runSync([this] { shell_->bringToFront(); });
}

void ViewMediatorUI::createOzmType3WindowObject() {
    if (!shell_) return;
    // Kept for createViewsForOzmType3Window, which uses it as the parent of the sign-in view in
    // the separate window.
    ozmType3MainView = shell_->type3View();
    shell_->setType3WindowTitle(getLocalizationStringForKey("Type3WindowTitle"));
}

void ViewMediatorUI::showOzmType3Window() {
    if (shell_) MainThread::runAsync([this] { shell_->showType3Window(); });
}

void ViewMediatorUI::hideOzmType3Window() {
    // The work is queued, so the window may still be visible when this returns. Callers such as
    // handleOzmType3WindowClose therefore set their flags without waiting for it.
    if (shell_) MainThread::runAsync([this] { shell_->hideType3Window(); });
}

void ViewMediatorUI::quitApplication() {
    // After a lost page, the alert from endRunAfterLostPage may still be open and unanswered. It
    // is closed before the shell quits, so the end of the run does not depend on a click.
    if (endingAfterLostPage) closeNativeDialogs();
    if (shell_) shell_->quit();
}
