// ViewMediatorUI's error screens: the mapping of each workflow's error codes
// to a screen of the main page, the install-path alert, the proxy sign-in and
// no-network screens, proxy credentials and the two sign-in starts.

#include <initializer_list>
#include <mutex>
#include <vector>

#include "core/AppLog.h"
#include "core/ConfigXml.h"
#include "core/ESDMetaData.h"
#include "core/MessageData.h"
#include "signin/WebSSOUtils.h"
#include "ui/ViewMediatorUI.h"
#include "utils/StringUtils.h"
#include "utils/XMLParser1.h"

using AMBRELUtils::StringUtils;
using AMBRELUtils::XMLParser1;

namespace {

const char* const kComponent = "ViewMediatorUI";
// Stands for the mode title in the tables below.
const char* const kModeTitle = "<mode title>";

// The page receives its switches as the words true and false, not as JSON booleans.
const char* flag(bool value) { return value ? "true" : "false"; }

// A Skip button is offered, and an error passed over without a screen, in these two modes alone.
bool isSuiteMode(ApplicationMode mode) { return mode == kModeSuiteInstall || mode == kModeKOVSuiteInstall; }

// Retry and Continue let the workflow go on. This answer decides the saved resumable flag, the
// Skip button and what the error event reports.
bool isResumableButton(ErrorSecondButton button) {
    return button == kSecondButtonRetry || button == kSecondButtonContinue;
}

// What the handlers read of a message's errorData; absent parts are empty,
// data that does not parse reads as code 0.
struct ErrorData {
    // Kept beyond the constructor because get() and detailMarkup() query it later.
    XMLParser1 document;
    bool parsed = false;
    std::string code;
    // The code as a number, for the table lookups; the screens and events are given the text in
    // code.
    int value = 0;
    bool resumable = false;
    std::string link;
    std::string detail;

    // The order matters: get() looks at parsed, and value is converted from code.
    explicit ErrorData(const std::string& data) {
        parsed = !data.empty() && document.initWithXMLString(data);
        code = get("/messageData/errorData/errorCode");
        value = StringUtils::NativeStringToInt(code);
        // Just the exact word true counts; an absent or differently spelled flag means not
        // resumable.
        resumable = get("/messageData/errorData/isResumable") == "true";
        link = get("/messageData/errorData/moreInfoLink");
        detail = get("/messageData/errorData/errorDetail");
    }
    std::string get(const char* xpath) {
        std::string text;
        if (parsed) getMessageFieldValue(document, xpath, text);
        return text;
    }
    // The detail as a document of its own: its text, or, when the sender
    // put the document's element itself inside errorDetail, that markup.
    std::string detailMarkup() {
        // Element children mean the document was nested as real markup. The errorDetail node is
        // then returned with its wrapper, which does no harm because the callers search with paths
        // that begin with //. A detail sent as escaped text has no element children and falls
        // through to its plain text.
        if (parsed) {
            int count = 0;
            if (document.getNodeListForXQuery("/messageData/errorData/errorDetail/*", count) && count > 0) {
                void* node = document.getNodeForXQuery("/messageData/errorData/errorDetail");
                std::string markup;
                if (node && document.getNodeXMLString(node, markup)) return markup;
            }
        }
        return detail;
    }
};

// The value at xpath in text loaded as a document; empty when it is no XML.
std::string valueInDocument(const std::string& text, const char* xpath) {
    XMLParser1 document;
    std::string value;
    if (!text.empty() && document.initWithXMLString(text)) getMessageFieldValue(document, xpath, value);
    return value;
}

// The text keys of one message by application mode. A null update or uninstall makes modeKey()
// fall back to other.
struct Keys {
    const char* other;
    const char* update = nullptr;
    const char* uninstall = nullptr;
};

// kRetryIfResumable yields a Retry button when the message is flagged resumable and no button
// otherwise; kContinue yields its button whatever the flag says.
enum class Button { kNone, kRetryIfResumable, kContinue };
// Where the text sent as errorParam comes from. kConflict also makes the handler set
// appendParamsAtEnd.
enum class Param { kEmpty, kDisplayName, kDriveName, kDetail, kConflict };

// One row of the product workflow's screens.
struct ProductRow {
    // An initializer_list points at its codes without owning them. The tables are namespace
    // constants, so their arrays last for the whole run; a row built from a temporary list would
    // be left with dangling codes.
    std::initializer_list<int> codes;
    Keys text;
    Button button;
    Param param;
    Keys title;  // other == nullptr: empty
    // Whether the message's moreInfoLink is passed to the screen.
    bool link;
};

// Shared by the row for code 131 and by handleConflictingProcess(), so both show the same title.
const Keys kConflictTitle{"ProductInstallationTitleConflict", "ProductUpdateTitleConflict",
                          "ProductUnInstallationTitleConflict"};

// Searched by handleQVInstallError() after the codes with a screen of their own are dealt with.
// Each code stands in one row. For 113 the row gives the HTTP error text and title, with Retry if
// the message is resumable and no button if it is not.
const ProductRow kProductRows[] = {
    {{104, 107, 115, 116, 117, 126, 128, 139, 143}, {"ProductInstallationInvalidFile", "ProductUpdateInvalidFile"},
     Button::kNone, Param::kEmpty, {kModeTitle}, false},
    {{105}, {"ProductInstallationInvalidFile", "ProductUpdateInvalidFile", "ProductUninstallationInvalidFile"},
     Button::kNone, Param::kDisplayName, {nullptr}, false},
    {{108}, {"ProductInstallationmsiRunningErr"}, Button::kNone, Param::kEmpty, {kModeTitle}, false},
    {{113, 122, 123, 125}, {"ProductInstallationgenericHTTPError"}, Button::kRetryIfResumable, Param::kEmpty,
     {"ProductInstallationTitlegenericHTTPError"}, false},
    {{114}, {"ProductInstallationgenericExtractionErr", "ProductUpdategenericExtractionErr"},
     Button::kRetryIfResumable, Param::kEmpty, {nullptr}, false},
    {{119}, {"ProductInstallationnetworkUnavailableRetry"}, Button::kRetryIfResumable, Param::kEmpty,
     {"ProductInstallationTitlegenericHTTPError"}, false},
    {{120, 203}, {"ProductInstallationdiskSpaceErr"}, Button::kRetryIfResumable, Param::kDriveName,
     {"ProductInstallationTitlediskSpaceErr"}, false},
    {{121}, {"ProductInstallationwriteErrorNew"}, Button::kNone, Param::kEmpty, {kModeTitle}, false},
    {{127}, {"ProductInstallationgenericExtractionErr", "ProductUpdategenericExtractionErr"}, Button::kNone,
     Param::kEmpty, {nullptr}, false},
    {{131}, {"ProductInstallationconflictingProcessErr"}, Button::kContinue, Param::kConflict, kConflictTitle, false},
    {{138}, {"ProductInstallationNoMemoryError", "ProductUpdateNoMemoryError"}, Button::kNone, Param::kEmpty,
     {kModeTitle}, false},
    {{145}, {"ProductInstallationFileAlreadyExist"}, Button::kNone, Param::kEmpty, {kModeTitle}, true},
    {{146}, {"ProductInstallationFileMoveError"}, Button::kNone, Param::kEmpty, {kModeTitle}, true},
    {{147}, {"ProductInstallationFileCopyError"}, Button::kNone, Param::kEmpty, {kModeTitle}, true},
    {{149}, {"ProductInstallationFolderDelError"}, Button::kNone, Param::kEmpty, {kModeTitle}, true},
    {{150}, {"ProductInstallationFileDelError"}, Button::kNone, Param::kEmpty, {kModeTitle}, true},
    {{151, 156}, {"ProductInstallationSymlinkCreateError", "ProductUpdateSymlinkCreateError"}, Button::kNone,
     Param::kDisplayName, {nullptr}, false},
    {{160}, {"ProductInstallationRegistryError"}, Button::kNone, Param::kEmpty,
     {"ProductInstallationTitleRegistryError"}, false},
    {{188}, {"ProductInstallationBuildNotSupprted"}, Button::kNone, Param::kEmpty, {kModeTitle}, true},
    {{190}, {"ProductInstallationOSNotSupported"}, Button::kNone, Param::kEmpty, {kModeTitle}, true},
    {{192}, {"ProductInstallationHigherVersionAlreadyInstalled", "ProductUpdateHigherVersionAlreadyInstalled"},
     Button::kNone, Param::kEmpty, {kModeTitle}, true},
    {{193}, {"ProductInstallationOSBitnessNotSupported", "ProductUpdateOSBitnessNotSupported"}, Button::kNone,
     Param::kEmpty, {kModeTitle}, true},
    {{194}, {"ProductInstallationConflictWithOtherOSUser", "ProductUpdateConflictWithOtherOSUser"}, Button::kNone,
     Param::kEmpty, {kModeTitle}, true},
    {{202}, {"ProductInstallationpathUnavailableFatal"}, Button::kNone, Param::kEmpty, {kModeTitle}, false},
    {{204}, {"ProductInstallationmaxPathErr", "ProductUpdatemaxPathErr"}, Button::kNone, Param::kEmpty,
     {kModeTitle}, false},
    {{206}, {"ProductInstallationsystemReqErr", "ProductUpdatesystemReqErr"}, Button::kNone, Param::kDisplayName,
     {kModeTitle}, false},
    {{207}, {"ProductInstallationbetaVersionErr"}, Button::kNone, Param::kDisplayName, {kModeTitle}, false},
    {{208}, {"ProductInstallationSyncFailureError", "ProductUpdateSyncFailureError"}, Button::kNone,
     Param::kDisplayName, {kModeTitle}, false},
};

// The fallback for codes found in no row, including the 0 of unreadable data. Its own list is
// empty, so hasCode() would not match it.
const ProductRow kFailedInitialise{{},
                                   {"ProductInstallationInitializeFailed", "ProductUpdateInitializeFailed",
                                    "ProductUninstallationInitializeFailed"},
                                   Button::kNone,
                                   Param::kDisplayName,
                                   {nullptr},
                                   false};

// The install-path alerts of the product workflow.
struct PathRow {
    int code;
    Keys text;
    // The handler fills in a value for kDetail and kDisplayName; any other choice sends an empty
    // parameter.
    Param param;
    // One key for all modes: it goes to the alert without passing through modeKey().
    const char* title;
    bool link;
    ErrorParamType type;
};

// Checked before kProductRows, so a code listed here gets the path alert and does not reach that
// table. Codes 133 and 189 share a title, but 133 alone carries the disk space parameter type.
const PathRow kPathRows[] = {
    {133, {"ProductInstallationdiskSpaceErr3"}, Param::kDetail, "ProductInstallationTitlediskSpaceErr", true,
     kErrorParamDiskSpace},
    {140, {"ProductInstallationaccessPermissionErrNew", "ProductUpdateaccessPermissionErrNew"}, Param::kDisplayName,
     "ProductInstallationTitleRegistryError", false, kErrorParamDefault},
    {179, {"ProductInstallationNotFullPathError"}, Param::kEmpty, "ProductInstallationTitleInvalidPath", false,
     kErrorParamDefault},
    {181, {"ProductInstallationNotFullPathError"}, Param::kEmpty, "ProductInstallationTitleInvalidPath", false,
     kErrorParamDefault},
    {189, {"ProductInstallationdiskSpaceErr4"}, Param::kDetail, "ProductInstallationTitlediskSpaceErr", true,
     kErrorParamDefault},
};

// There are no columns for button, title or parameter, because handleOrvelInstallError() derives
// the first two from the resumable flag and sends no parameter.
struct OrvelRow {
    std::initializer_list<int> codes;
    Keys text;
};

// These codes are numbered apart from the product workflow's: 204, 207 and 208 stand in both
// tables with different texts. The row for 212 is reached when the error is not resumable, since a
// resumable 212 opens the proxy alert first.
const OrvelRow kOrvelRows[] = {
    {{21}, {"InitErrorIncompatibleOS"}},
    {{22}, {"InitErrorCaseSensitiveVolume"}},
    {{23}, {"ORVELInstallErrorDiskSpace"}},
    {{24}, {"ORVELInstallAdminError", "ORVELInstallAdminErrorUpdate"}},
    {{41, 42, 45, 46, 47, 48, 49}, {"ORVELInstallFileAccessErrorInstall", "ORVELInstallFileAccessErrorUpdate"}},
    {{43}, {"ORVELInstallFileCopyErrorInstall", "ORVELInstallFileCopyErrorUpdate"}},
    {{44}, {"ORVELInstallFileCreateErrorInstall", "ORVELInstallFileCreateErrorUpdate"}},
    {{71}, {"InitErrorNetworkPath"}},
    {{81},
     {"InitErrorAnotherInstallerRunning", "InitErrorAnotherInstallerRunningUpdate",
      "InitErrorAnotherInstallerRunningUninstall"}},
    {{82, 83}, {"ORVELInstallWaitOrCloseOtherInstances", "ORVELInstallWaitOrCloseOtherInstancesUpdate"}},
    {{84, 85},
     {"ORVELInstallWaitOrCloseOtherInstancesNotifier", "ORVELInstallWaitOrCloseOtherInstancesNotifierUpdate"}},
    {{86}, {"ORVELInstallWaitOrCloseOtherInstancesORVC"}},
    {{87}, {"ORVELInstallAnotherMSIRunning", "ORVELInstallAnotherMSIRunningUpdate"}},
    {{88}, {"ORVELInstallTarvoDetecPluginLoaded"}},
    {{201, 210, 211, 213}, {"ORVELInstallErrorDownloadError"}},
    {{204}, {"ORVELInstallFileAccessError"}},
    {{207}, {"ORVELInstallDownloadServerErr"}},
    {{208}, {"ORVELInstallDownloadDiskSpaceErr"}},
    {{209}, {"ORVELInstallDownloadPermisionErr"}},
    {{212}, {"ORVELInstallDownloadResumableErr"}},
};

// Package downloads use the same text in every mode, so plain keys are enough here.
struct PackageRow {
    int code;
    const char* text;
    const char* title;
};

// A code not listed keeps the generic HTTP error text and the DownloadFailedTitle set by the
// handler.
const PackageRow kPackageRows[] = {
    {116, "PackageDownloadInvalidFile", "DownloadFailedTitle"},
    {119, "PackageDownloadServerNotResponsingError", "PackageDownloadServerNotResponsingTitle"},
    {120, "PackageDownloadDiskSpaceError", "PackageDownloadDiskSpaceTitle"},
    {121, "PackageDownloadWritePermissionError", "PackageDownloadWritePermissionTitle"},
    {125, "PackageDownloadInvalidURLError", "DownloadFailedTitle"},
};

// An empty list answers false.
bool hasCode(std::initializer_list<int> codes, int code) {
    for (int c : codes)
        if (c == code) return true;
    return false;
}

// Values are converted before they enter a JSON object; written() converts the finished text back.
std::string utf8(const std::string& text) { return StringUtils::NativeToUTF8(text); }

// The object holds UTF-8, so the serialised text is turned back to the native encoding that the
// other strings here use.
std::string written(const CiJson::Value& object) {
    CiJson::FastWriter writer;
    return StringUtils::UTF8ToNative(writer.write(object));
}

}  // namespace

// --- Helpers ---------------------------------------------------------------

std::string ViewMediatorUI::productDisplayName() const {
    // Either the metadata or its current product may be absent; the name is then empty and the
    // screen is still shown.
    const SingleProductData* product = metaData ? metaData->getCurrentProduct() : nullptr;
    return product ? product->displayName : std::string();
}

// Picks a key by mode and falls back to other when the mode has no key of its own. In uninstall
// mode code 105 gives ProductUninstallationInvalidFile, while 104 has no uninstall key and gives
// ProductInstallationInvalidFile. Suite modes also take other.
const char* ViewMediatorUI::modeKey(const char* other, const char* update, const char* uninstall) const {
    if (applicationMode == kModeUpdate && update) return update;
    if (applicationMode == kModeUninstall && uninstall) return uninstall;
    return other;
}

// The title that kModeTitle stands for, also used for errors of the kOrvelWorkflow that are not
// resumable.
const char* ViewMediatorUI::modeTitle() const {
    return modeKey("InstallationFailedTitle", "UpdateFailedTitle", "UninstallationFailedTitle");
}

// --- The error screen ------------------------------------------------------

void ViewMediatorUI::showErrorAlert(const std::string& errorType, ErrorSecondButton secondButton,
                                    const std::string& errorCode, const std::string& errorParam,
                                    const std::string& errorTitle, const std::string& moreInfoLink,
                                    const std::string& appendParamsAtEnd, ErrorWorkflowType workflowType,
                                    bool isSkipAllowed) {
    // Taken from the button, not from the message: an error with Learn More or no button counts as
    // not resumable.
    const bool resumable = isResumableButton(secondButton);
    const bool suite = isSuiteMode(applicationMode);
    CiJson::Value screen(CiJson::objectValue);
    screen["errorType"] = utf8(errorType);
    screen["showRetry"] = flag(secondButton == kSecondButtonRetry);
    screen["showContinue"] = flag(secondButton == kSecondButtonContinue);
    screen["showLearnMoreButton"] = flag(secondButton == kSecondButtonLearnMore);
    screen["errorCode"] = utf8(errorCode);
    screen["errorParam"] = utf8(errorParam);
    screen["errorTitle"] = utf8(errorTitle);
    screen["moreInfoLink"] = utf8(moreInfoLink);
    screen["appendParamsAtEnd"] = utf8(appendParamsAtEnd);
    // Sent just when it applies; otherwise the field is left out of the object.
    if (suite && resumable && isSkipAllowed) screen["showSkipButton"] = "true";
    const std::string text = written(screen);

    // Saved before the skip is forwarded. Once the workflow moves to the next product,
    // getCurrentProduct() may return that one, and the error would be written to the wrong record.
    setViewErrorState(errorType, secondButton, errorCode, errorParam, errorTitle, moreInfoLink, appendParamsAtEnd,
                      workflowType, resumable, isSkipAllowed);
    showMainView();
    // In a suite, code 190 has no button and may be skipped, so no error screen is sent and the
    // run goes on. Code 131 has Continue, so its screen appears with a Skip button. Outside the
    // suite modes the screen is sent in both cases.
    if (!resumable && isSkipAllowed && suite) {
        // The workflow goes on with the next product; the record keeps the error.
        forward("skipClicked");
    } else {
        setCloseButton(false);
        sendMessageToView("showErrorAlert", text);
    }
    // Sent on both paths, so a product passed over without a screen still has its error reported.
    sendErrorEvent(errorCode, errorParam, workflowType, resumable);
}

void ViewMediatorUI::setViewErrorState(const std::string& errorType, ErrorSecondButton secondButton,
                                       const std::string& errorCode, const std::string& errorParam,
                                       const std::string& errorTitle, const std::string& moreInfoLink,
                                       const std::string& appendParamsAtEnd, ErrorWorkflowType workflowType,
                                       bool isResumable, bool isSkipAllowed) {
    LF_APPLOG(10, kComponent, "setting view error state to true");
    // Held to the end of the method, so the view's state and the product's record change under one
    // lock.
    std::lock_guard<std::mutex> lock(stateMutex);
    ViewErrorState& saved = viewErrorState;
    saved.isError = true;
    saved.isResumable = isResumable;
    saved.isSkipAllowed = isSkipAllowed;
    saved.errorCode = errorCode;
    saved.errorTitle = errorTitle;
    saved.errorType = errorType;
    saved.errorParam = errorParam;
    saved.appendParamsAtEnd = appendParamsAtEnd;
    saved.moreInfoLink = moreInfoLink;
    saved.secondButton = secondButton;
    // Errors of the other workflows belong to no product and leave its record alone.
    if (workflowType != kProductWorkflow) return;
    SingleProductData* product = metaData ? metaData->getCurrentProduct() : nullptr;
    // Without a current product the view's state alone keeps the error.
    if (!product) return;
    SingleProductData::ErrorState& record = product->errorState;
    record.isError = true;
    record.isRetryable = isResumable;
    record.offersSkip = isSkipAllowed;
    record.errorCode = errorCode;
    record.errorTitle = errorTitle;
    record.errorType = errorType;
    record.errorParam = errorParam;
    record.appendParamsAtEnd = appendParamsAtEnd;
    record.moreInfoLink = moreInfoLink;
    record.ErrorSecondButton = secondButton;
}

// Takes the code and the resumable flag from the message and everything else from the caller. When
// the error is not resumable the requested button is dropped, even Learn More. Passing
// kOtherWorkflow keeps the current product's record unchanged.
void ViewMediatorUI::readErrorDataAndShowErrorAlert(const std::string& data, const std::string& errorTitle,
                                                    const std::string& errorType, const std::string& errorParam,
                                                    const std::string& appendParamsAtEnd,
                                                    const std::string& moreInfoLink, ErrorSecondButton secondButton,
                                                    bool isSkipAllowed) {
    ErrorData error(data);
    showErrorAlert(errorType, error.resumable ? secondButton : kSecondButtonNone, error.code, errorParam, errorTitle,
                   moreInfoLink, appendParamsAtEnd, kOtherWorkflow, isSkipAllowed);
}

// --- The workflows' errors -------------------------------------------------

void ViewMediatorUI::handleQVInstallError(const std::string& data) {
    // Codes are sorted out in a fixed order: those with a screen or action of their own, the path
    // alerts, the system requirements, and last the table of screens with its fallback row.
    ErrorData error(data);
    const int code = error.value;
    // This screen and the proxy alert below save no error state and send no error event from here.
    if (code == 118) {
        showNoNetworkScreen();
        return;
    }
    if (code == 124) {
        showProxyAlert();
        return;
    }
    // Forwards the same skipClicked message as a skipped product, so the workflow moves on with no
    // error saved or reported.
    if (code == 130) {
        LF_APPLOG(20, kComponent, "Considering Error 130 as success.");
        forward("skipClicked");
        return;
    }
    for (const PathRow& row : kPathRows) {
        if (row.code != code) continue;
        // Code 133 sends the message's errorDetail text; code 140 sends the product's display
        // name; 179 and 181 send nothing.
        const std::string param = row.param == Param::kDetail        ? error.detail
                                  : row.param == Param::kDisplayName ? productDisplayName()
                                                                     : std::string();
        // The fixed Retry button makes this alert resumable whatever isResumable says in the
        // message.
        showPathErrorAlert(error.code, row.title, modeKey(row.text.other, row.text.update, row.text.uninstall),
                           "Quit", "Retry", configXml ? configXml->getProductInstallLocation() : std::string(), "true",
                           param, row.link ? error.link : std::string(), kProductWorkflow, true, row.type);
        return;
    }
    if (code == 195) {
        // System requirements: the detail is a document of its own.
        const std::string detail = error.detailMarkup();
        const std::string environment = configXml ? configXml->getEnvironment() : std::string();
        // Just these two spellings select the production link. Any other environment, or no
        // configuration at all, reads the Stage link.
        const bool production = environment == "PROD" || environment == "PRODUCTION";
        const std::string description = valueInDocument(detail, "//SystemRequirement/FailingDescription");
        const std::string link = valueInDocument(
            detail, production ? "//SystemRequirement/LearnMoreUrl/Prod" : "//SystemRequirement/LearnMoreUrl/Stage");
        // Without a link there is nothing for Learn More to open, so the button is left out.
        // Neither button is resumable, so in a suite this product is passed over without the
        // screen.
        showErrorAlert("InitErrorIncompatibleHardware", link.empty() ? kSecondButtonNone : kSecondButtonLearnMore,
                       error.code, description, "", link, "", kProductWorkflow, true);
        return;
    }
    // Adds a log line and does not return: the row for 188 in kProductRows still supplies the
    // screen.
    if (code == 188)
        LF_APPLOG(10, kComponent,
                  "The version of the ORVEL/ZIM installed is not compatible with the installer. Install the "
                  "appropriate version of ORVEL/ZIM and try again.");

    // Starts at the fallback and is replaced by a matching row. The loop does not stop at a match,
    // so if a code were put in two rows the later one would win.
    const ProductRow* row = &kFailedInitialise;
    for (const ProductRow& candidate : kProductRows)
        if (hasCode(candidate.codes, code)) row = &candidate;

    ErrorSecondButton button = kSecondButtonNone;
    // Continue is given without looking at the resumable flag. For code 120, by contrast, a
    // resumable message gives Retry and any other gives no button.
    if (row->button == Button::kContinue) button = kSecondButtonContinue;
    if (row->button == Button::kRetryIfResumable && error.resumable) button = kSecondButtonRetry;
    std::string param;
    switch (row->param) {
        case Param::kDisplayName: param = productDisplayName(); break;
        // Read from an element nested in errorDetail, so the detail's plain text would not do
        // here.
        case Param::kDriveName: param = error.get("/messageData/errorData/errorDetail/driveName"); break;
        case Param::kDetail: param = error.detail; break;
        case Param::kConflict: param = valueInDocument(error.detailMarkup(), "//conflictingProcess"); break;
        case Param::kEmpty: break;
    }
    std::string title;
    // Compares pointers, not characters. A row must name kModeTitle itself; the same text written
    // out again as a literal need not have the same address.
    if (row->title.other == kModeTitle) {
        title = modeTitle();
    } else if (row->title.other) {
        title = modeKey(row->title.other, row->title.update, row->title.uninstall);
    }
    // Product errors may be skipped, which takes effect in the suite modes. Conflict rows also ask
    // for the parameter, the process list, to be appended at the end.
    showErrorAlert(modeKey(row->text.other, row->text.update, row->text.uninstall), button, error.code, param, title,
                   row->link ? error.link : std::string(), row->param == Param::kConflict ? "true" : "",
                   kProductWorkflow, true);
}

// This workflow has its own code numbers: 206 means no network here, while in the product table it
// is the system requirements error. Its errors cannot be skipped and leave the product's record
// alone.
void ViewMediatorUI::handleOrvelInstallError(const std::string& data) {
    ErrorData error(data);
    const int code = error.value;
    if (code == 206) {
        showNoNetworkScreen();
        return;
    }
    // A 212 that is not resumable goes on to its row in kOrvelRows.
    if (code == 212 && error.resumable) {
        showProxyAlert();
        return;
    }
    // Stays in place for codes that match no row, including the 0 of unreadable data.
    const char* text = "InitErrorGeneric";
    for (const OrvelRow& row : kOrvelRows)
        if (hasCode(row.codes, code)) text = modeKey(row.text.other, row.text.update, row.text.uninstall);
    // A resumable code 43 in update mode shows ORVELInstallFileCopyErrorUpdate under
    // RetryUpdatingTitle with a Retry button; the same code without the flag shows
    // UpdateFailedTitle and no button.
    const char* title =
        error.resumable ? modeKey("RetryInstallationTitle", "RetryUpdatingTitle", "RetryUninstallationTitle")
                        : modeTitle();
    showErrorAlert(text, error.resumable ? kSecondButtonRetry : kSecondButtonNone, error.code, "", title, "", "",
                   kOrvelWorkflow, false);
}

// Uses 118 for no network, like the product workflow, and looks the other codes up in
// kPackageRows.
void ViewMediatorUI::handlePackageDownloadError(const std::string& data) {
    ErrorData error(data);
    if (error.value == 118) {
        showNoNetworkScreen();
        return;
    }
    // A download can always be tried again: the resumable flag is not read.
    const char* text = "PackageDownloadGenericHTTPError";
    const char* title = "DownloadFailedTitle";
    for (const PackageRow& row : kPackageRows) {
        if (row.code != error.value) continue;
        text = row.text;
        title = row.title;
    }
    // The Retry button also makes the saved state resumable, whatever the message said. Code 120
    // shows PackageDownloadDiskSpaceError under PackageDownloadDiskSpaceTitle.
    showErrorAlert(text, kSecondButtonRetry, error.code, "", title, "", "", kPackageDownloadWorkflow, false);
}

// One text serves every code; the code and the message's link still reach the screen. Skipping is
// not allowed, so even in a suite a final error is shown.
void ViewMediatorUI::handleQVCheckForUpdateError(const std::string& data) {
    ErrorData error(data);
    showErrorAlert("CheckForUpdateFailed", error.resumable ? kSecondButtonRetry : kSecondButtonNone, error.code, "",
                   "CheckForUpdateFailedTitle", error.link, "", kProductWorkflow, false);
}

// Differs from the update check in that the error may be skipped: in a suite, a launch error that
// is not resumable sends skipClicked and no error screen.
void ViewMediatorUI::handleQVLaunchError(const std::string& data) {
    ErrorData error(data);
    showErrorAlert("QVLaunchFailed", error.resumable ? kSecondButtonRetry : kSecondButtonNone, error.code, "",
                   "QVLaunchFailedTitle", error.link, "", kProductWorkflow, true);
}

// Shows the same text and title as code 131 in handleQVInstallError(), but reads a list of
// processes from the message and does not allow skipping, so a suite gets no Skip button here.
void ViewMediatorUI::handleConflictingProcess(const std::string& data) {
    XMLParser1 document;
    std::vector<std::string> processes;
    if (!data.empty() && document.initWithXMLString(data))
        document.stringValueListForXQuery("//errorData/conflictingProcesses/process", processes, nullptr);
    std::string param;
    // Processes a and b give "<br>- a<br>- b<br>"; a message that names none, or does not parse,
    // gives "<br>".
    for (const std::string& process : processes) param += "<br>- " + process;
    param += "<br>";
    // The code is fixed, because this message is read for its processes alone.
    showErrorAlert("ProductInstallationconflictingProcessErr", kSecondButtonContinue, "131", param,
                   modeKey(kConflictTitle.other, kConflictTitle.update, kConflictTitle.uninstall), "", "true",
                   kProductWorkflow, false);
}

// --- The install-path alert ------------------------------------------------

void ViewMediatorUI::showPathErrorAlert(const std::string& errorCode, const std::string& alertTitle,
                                        const std::string& alertText, const std::string& leftBtnText,
                                        const std::string& rightBtnText, const std::string& installLocation,
                                        const std::string& showAlertIcon, const std::string& errorParam,
                                        std::string moreInfoLink, ErrorWorkflowType workflowType, bool isSkipAllowed,
                                        ErrorParamType errorParamType) {
    // The buttons are known here by their text keys, so a Retry or Continue on either side marks
    // the error as resumable.
    auto goesOn = [](const std::string& button) { return button == "Retry" || button == "Continue"; };
    const bool resumable = goesOn(leftBtnText) || goesOn(rightBtnText);
    CiJson::Value alert(CiJson::objectValue);
    alert["errorCode"] = utf8(errorCode);
    alert["alertTitle"] = utf8(alertTitle);
    alert["alertText"] = utf8(alertText);
    alert["leftBtnText"] = utf8(leftBtnText);
    alert["rightBtnText"] = utf8(rightBtnText);
    alert["installLocation"] = utf8(installLocation);
    alert["showAlertIcon"] = utf8(showAlertIcon);
    alert["errorParam"] = utf8(errorParam);
    alert["moreInfoLink"] = utf8(moreInfoLink);
    // Sent as a decimal number in a string.
    alert["errorParamType"] = std::to_string(static_cast<int32_t>(errorParamType));
    // An alert that is not resumable simply lacks the Skip button; it is not passed over as in
    // showErrorAlert().
    if (isSuiteMode(applicationMode) && resumable && isSkipAllowed) alert["showSkipButton"] = "true";
    const std::string text = written(alert);

    // Saved before the message goes out, so the state is already in place when the page reacts to
    // the alert.
    setViewPathErrorState(errorCode, alertTitle, alertText, leftBtnText, rightBtnText, installLocation,
                          showAlertIcon, errorParam, moreInfoLink, workflowType, resumable, isSkipAllowed,
                          errorParamType);
    // Sends the alert alone, without bringing up the main view or touching the close button as
    // showErrorAlert() does.
    sendMessageToView("showErrorAlertForPath", text);
    sendErrorEvent(errorCode, errorParam, workflowType, resumable);
}

// Shows a saved alert again. The state is taken as a copy because the call below writes
// viewPathErrorState afresh; with a reference to that member, the arguments would be the very
// strings being overwritten. The state is saved and the error event sent once more.
void ViewMediatorUI::showPathErrorAlert(ViewPathErrorState state, ErrorWorkflowType type) {
    showPathErrorAlert(state.errorCode, state.alertTitle, state.alertText, state.leftBtnText, state.rightBtnText,
                       state.installLocation, state.showAlertIcon, state.errorParam, state.moreInfoLink, type,
                       state.isSkipAllowed, static_cast<ErrorParamType>(state.errorParamType));
}

// Records the alert under stateMutex. The resumable flag goes to the product's record alone; the
// view's state has the button texts, from which showPathErrorAlert() works it out again.
void ViewMediatorUI::setViewPathErrorState(const std::string& errorCode, const std::string& alertTitle,
                                           const std::string& alertText, const std::string& leftBtnText,
                                           const std::string& rightBtnText, const std::string& installLocation,
                                           const std::string& showAlertIcon, const std::string& errorParam,
                                           const std::string& moreInfoLink, ErrorWorkflowType workflowType,
                                           bool isResumable, bool isSkipAllowed, ErrorParamType errorParamType) {
    LF_APPLOG(10, kComponent, "setting view path error state to true");
    std::lock_guard<std::mutex> lock(stateMutex);
    ViewPathErrorState& saved = viewPathErrorState;
    saved.isPathError = true;
    saved.isSkipAllowed = isSkipAllowed;
    saved.errorCode = errorCode;
    saved.alertTitle = alertTitle;
    saved.alertText = alertText;
    saved.leftBtnText = leftBtnText;
    saved.rightBtnText = rightBtnText;
    saved.errorParam = errorParam;
    saved.moreInfoLink = moreInfoLink;
    saved.showAlertIcon = showAlertIcon;
    saved.installLocation = installLocation;
    saved.errorParamType = errorParamType;
    // Other workflows save the view's state and stop here.
    if (workflowType != kProductWorkflow) return;
    // The product is marked in error; its saved texts stay those of its last error screen.
    SingleProductData* product = metaData ? metaData->getCurrentProduct() : nullptr;
    if (!product) return;
    product->errorState.isError = true;
    product->errorState.isRetryable = isResumable;
}

// --- Proxy, network and sign-in screens ------------------------------------

void ViewMediatorUI::showProxyAlert() {
    showMainView();
    // showNoNetworkScreen() has no such call and leaves the close button as it was.
    setCloseButton(false);
    sendMessageToView("showProxyAlert", "");
}

void ViewMediatorUI::showNoNetworkScreen() {
    showMainView();
    sendMessageToView("showNoNetworkScreen", "");
}

// Merges the message into the stored pair and hands the result to the three views. A message with
// just proxyUserName changes the name, keeps the earlier password and still sends both.
void ViewMediatorUI::setProxyCredentials(const std::string& data) {
    XMLParser1 document;
    const bool parsed = !data.empty() && document.initWithXMLString(data);
    std::string user;
    std::string password;
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        std::string value;
        // An absent element keeps what an earlier message set.
        if (parsed && getMessageFieldValue(document, "/messageData/proxyUserName", value)) proxyUserName = value;
        // The second lookup starts from empty text and not from the user name just read.
        value.clear();
        if (parsed && getMessageFieldValue(document, "/messageData/proxyPassword", value)) proxyPassword = value;
        // Copied while the lock is held, so the views get a matching pair and are called after
        // stateMutex is released.
        user = proxyUserName;
        password = proxyPassword;
    }
    // A view not made yet ignores the call; it gets the pair when it is made.
    mainHtmlView.setAuthProxy(user, password);
    ozmHtmlView.setAuthProxy(user, password);
    ozmType3HtmlView.setAuthProxy(user, password);
}

// Fills the main view while a sign-in page loads; both sign-in starts call it before they set an
// address.
void ViewMediatorUI::showSpinnerScreen() {
    showMainView();
    sendMessageToView("showSpinnerScreen", "");
}

void ViewMediatorUI::showOZMScreen(const std::string& data) {
    // Marks the sign-in as running inside the application; showBrowserOZMScreen() sets the
    // opposite.
    isBrowserSignIn = false;
    std::string address;
    getMessageFieldValue(data, "/messageData/loginURL", address);
    showSpinnerScreen();
    // Cleared before the new address is set, so a failure of an earlier page is not taken for one
    // of this page.
    ozmViewLoadFailed = false;
    // Brought to the front once its page has loaded.
    ozmHtmlView.setUrl(address);
}

// Uses two addresses: one is opened in the user's browser, the other is loaded into the
// application's own view.
void ViewMediatorUI::showBrowserOZMScreen(const std::string& data) {
    isBrowserSignIn = true;
    XMLParser1 document;
    const bool parsed = !data.empty() && document.initWithXMLString(data);
    std::string page;
    std::string browser;
    // Data that does not parse leaves both addresses empty, and the browser is still asked to
    // open.
    if (parsed) {
        getMessageFieldValue(document, "/messageData/ozmScreenURL", page);
        getMessageFieldValue(document, "/messageData/ozmBrowserURL", browser);
    }
    showSpinnerScreen();
    ozmViewLoadFailed = false;
    // The browser comes first. If it does not open, the workflow is told through
    // browserSignInError and the page is not loaded, so the spinner stays up until something else
    // replaces it.
    if (!WebSSOUtils::getInstance()->openWebSSOUrlInBrowser(browser)) {
        forward("browserSignInError", getMessageXMLForData("errorType", "browserSignInFail"));
        return;
    }
    ozmHtmlView.setUrl(page);
}
