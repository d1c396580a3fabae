// The state graph of every application mode. Switches that shape a graph are
// read once, when it is built.
#include <initializer_list>

#include "core/ConfigXml.h"
#include "workflow/WorkflowManager.h"

namespace {

struct Row {
    int from;
    int event;
    int to;
};

using StateList = std::initializer_list<int>;
using RowList = std::initializer_list<Row>;

bool isInstallMode(ApplicationMode mode) {
    return mode == kModeProductInstall || mode == kModeSuiteInstall || mode == kModeKOVProductInstall ||
           mode == kModeKOVSuiteInstall;
}

bool isSuiteMode(ApplicationMode mode) { return mode == kModeSuiteInstall || mode == kModeKOVSuiteInstall; }

bool isKovMode(ApplicationMode mode) { return mode == kModeKOVProductInstall || mode == kModeKOVSuiteInstall; }

// The analytics codes a state carries at its start and end in a mode.
std::pair<EventCode, EventCode> codesFor(ApplicationMode mode, int id) {
    const bool tracked = mode != kModeUninstall && mode != kModeNimboPackageDownload;
    switch (id) {
        case 0:
            if (tracked) return {kNoEvent, QVESD_INSTALL_START};
            break;
        case 43:
            if (tracked) return {QVESD_SIGN_IN_START, kNoEvent};
            break;
        case 18:
            if (isInstallMode(mode)) return {QVESD_INSTALL_ORVEL_INSTALL_START, QVESD_INSTALL_ORVEL_INSTALL_END};
            break;
        case 23:
            if (isInstallMode(mode)) return {QVESD_INSTALL_PRODUCT_INSTALL_START, QVESD_INSTALL_PRODUCT_INSTALL_END};
            break;
        case 45:
            if (tracked) return {QVESD_INSTALL_END, kNoEvent};
            break;
        case 28:
            if (mode == kModeUninstall) return {QVESD_INSTALL_START, QVESD_INSTALL_END};
            break;
        case 12:
            if (mode == kModeUpdate) return {QVESD_CHECK_FOR_UPDATE_START, kNoEvent};
            break;
        case 40:
            if (mode == kModeUpdate) return {QVESD_UPDATE_AVAILABLE, kNoEvent};
            break;
        case 41:
            if (mode == kModeUpdate) return {QVESD_NO_UPDATE_AVAILABLE, kNoEvent};
            break;
        case 25:
            if (mode == kModeUpdate) return {QVESD_INSTALL_PRODUCT_INSTALL_START, QVESD_INSTALL_PRODUCT_INSTALL_END};
            break;
        default:
            break;
    }
    return {kNoEvent, kNoEvent};
}

// The handler a state id is bound to in a mode.
QVStateMachine::Handler handlerFor(ApplicationMode mode, int id) {
    using W = WorkflowManager;
    switch (id) {
        case 0: return &W::initState;
        case 1: return &W::launchAndElevateSelf;
        case 2: return &W::launchSelfAsHelper;
        case 3: return &W::launchSelfFromQVBox;
        case 4: return &W::readProxyCredentials;
        case 5: return &W::checkNetworkCondition;
        case 6: return &W::acquireLocks;
        case 10: return &W::showAnotherInstallerRunningAlert;
        case 11: return &W::checkUserLoggedIn;
        case 12: return &W::checkForUpdate;
        case 14: return &W::showSignInScreen;
        case 15: return &W::checkForPII;
        case 16: return &W::showPIIScreen;
        case 17: return &W::showMainScreen;
        case 18: return isKovMode(mode) ? &W::downloadAndInstallOrvel : &W::installOrvel;
        case 19: return &W::storeDeviceTokenAndProxyCredentials;
        case 20: return &W::fetchFeaturesData;
        case 21: return &W::readBraskPreferences;
        case 22: return &W::checkConflictingProcess;
        case 23: return &W::installProduct;
        case 24: return &W::installProducts;
        case 25: return &W::installProductUpdate;
        case 26: return &W::checkPackageURLValidity;
        case 27: return &W::downloadPackage;
        case 28: return &W::uninstallProduct;
        case 29: return &W::uninstallOrvel;
        case 30: return isSuiteMode(mode) ? &W::showSuiteInstallFinishScreen : &W::showInstallFinishScreen;
        case 31: return &W::showUpdateFinishScreen;
        case 32: return &W::showUninstallFinishScreen;
        case 33: return &W::showDownloadFinishScreen;
        case 34: return &W::launchOrvelInSilentMode;
        case 35: return isSuiteMode(mode) ? &W::launchSuiteProduct : &W::launchProduct;
        case 37: return &W::releaseLocks;
        case 38:
            if (mode == kModeNimboPackageDownload) return &W::showDownloadPackageOptionScreen;
            return isSuiteMode(mode) ? &W::showSuiteInstallOptionScreen : &W::showInstallOptionScreen;
        case 39: return &W::showUninstallPreferenceScreen;
        case 40: return &W::showUpdateAvailableScreen;
        case 41: return &W::showNoUpdateAvailableScreen;
        case 42: return &W::checkDiskSpaceForPackage;
        case 43: return &W::showBrowserSignInScreen;
        case 44: return &W::showSignInErrorAlert;
        case 45: return &W::terminateState;
        default: return nullptr;
    }
}

}  // namespace

void WorkflowManager::constructWorkFlow() {
    machine_.initializeMachine();
    stateCodes_.clear();
    switch (mode_) {
        case kModeProductInstall: constructInstallWorkFlow(); break;
        case kModeUninstall: constructUninstallWorkFlow(); break;
        case kModeUpdate: constructUpdateWorkflow(); break;
        case kModeSuiteInstall: constructSuiteWorkFlow(); break;
        case kModeKOVProductInstall: constructKOVProductInstallWorkflow(); break;
        case kModeNimboPackageDownload: constructNimboPackageDownloadWorkFlow(); break;
        case kModeKOVSuiteInstall: constructKOVSuiteInstallWorkflow(); break;
        default: break;  // the helper process has no graph
    }
}

namespace {

void defineStates(WorkflowManager& manager, ApplicationMode mode, StateList ids) {
    for (int id : ids) {
        std::pair<EventCode, EventCode> codes = codesFor(mode, id);
        manager.defineState(id, handlerFor(mode, id), codes.first, codes.second);
    }
}

void addRows(QVStateMachine& machine, RowList rows) {
    for (const Row& row : rows) machine.addTransition(row.from, row.to, row.event);
}

}  // namespace

// Modes 0, 4, 5 and 7 from state 0 up to the storage of the device token.
void WorkflowManager::addProductInstallRows(bool kovSignIn) {
    addRows(machine_, {{0, -1, 1}, {1, -1, 6}, {6, 4, 10}, {6, -1, 4}, {4, -1, 5}, {5, 2, 11}, {5, 3, 38},
                       {11, 6, 43}, {11, 7, 20}});
    if (kovSignIn) {
        // A failed sign-in never skips to the install options.
        addRows(machine_, {{43, 2, 20}, {43, 3, 44}, {43, 21, 14}, {14, 3, 44}, {14, 2, 20}, {44, 22, 43}});
    } else {
        addRows(machine_, {{43, 3, 38}, {43, 21, 14}, {43, 2, 20}, {14, 2, 20}, {14, 3, 38}});
    }
    addRows(machine_, {{20, -1, 15}, {15, 8, 16}, {15, 9, 38}, {16, -1, 38}, {38, -1, 17}, {17, -1, 18},
                       {18, -1, 3}, {3, -1, 37}, {37, -1, 19}, {19, -1, 21}});
}

void WorkflowManager::addProductLaunchTail() {
    const bool skipLaunch = config_->isSkipLaunch();
    const bool skipOrvelLaunch = config_->isSkipOrvelLaunch();
    if (!skipOrvelLaunch) {
        addRows(machine_, {{23, -1, 34}, {34, -1, skipLaunch ? 30 : 35}});
    } else {
        addRows(machine_, {{23, -1, skipLaunch ? 30 : 35}});
    }
    addRows(machine_, {{30, 14, 35}, {30, -1, 45}, {35, -1, 45}});
}

void WorkflowManager::addSuiteLaunchTail() {
    const bool launchDetail = !config_->getValueForKey("launchProductDetail").empty();
    const bool skipOrvelLaunch = config_->isSkipOrvelLaunch();
    if (launchDetail) {
        if (!skipOrvelLaunch) {
            addRows(machine_, {{24, 20, 34}, {34, -1, 35}});
        } else {
            addRows(machine_, {{24, 20, 35}});
        }
        addRows(machine_, {{35, 23, 30}, {35, -1, 45}, {30, -1, 45}});
    } else {
        if (!skipOrvelLaunch) {
            addRows(machine_, {{24, 20, 34}, {34, -1, 30}});
        } else {
            addRows(machine_, {{24, 20, 30}});
        }
        addRows(machine_, {{30, -1, 45}});
    }
}

void WorkflowManager::constructInstallWorkFlow() {
    defineStates(*this, mode_, {0, 1, 3, 4, 5, 6, 10, 11, 14, 15, 16, 17, 18, 19, 20, 21, 23, 30, 34, 35, 37, 38,
                                43, 45});
    addProductInstallRows(false);
    addRows(machine_, {{21, -1, 23}});
    addProductLaunchTail();
}

void WorkflowManager::constructKOVProductInstallWorkflow() {
    defineStates(*this, mode_, {0, 1, 3, 4, 5, 6, 10, 11, 14, 15, 16, 17, 18, 19, 20, 21, 23, 30, 34, 35, 37, 38,
                                43, 44, 45});
    addProductInstallRows(true);
    addRows(machine_, {{21, -1, 23}});
    addProductLaunchTail();
}

void WorkflowManager::addSuiteStates(bool kov) {
    if (kov) {
        defineStates(*this, mode_, {0, 1, 3, 4, 5, 6, 10, 11, 14, 15, 16, 17, 18, 19, 20, 21, 23, 24, 30, 34, 35,
                                    37, 38, 43, 44, 45});
    } else {
        defineStates(*this, mode_, {0, 1, 3, 4, 5, 6, 10, 11, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 30, 34,
                                    35, 37, 38, 43, 45});
    }
    addProductInstallRows(kov);
    if (kov) {
        addRows(machine_, {{21, -1, 24}});
    } else {
        addRows(machine_, {{21, -1, 22}, {22, -1, 24}});
    }
    addRows(machine_, {{24, 19, 23}, {23, -1, 24}});
    addSuiteLaunchTail();
}

void WorkflowManager::constructSuiteWorkFlow() { addSuiteStates(false); }

void WorkflowManager::constructKOVSuiteInstallWorkflow() { addSuiteStates(true); }

void WorkflowManager::constructUninstallWorkFlow() {
    defineStates(*this, mode_, {0, 1, 4, 5, 6, 10, 11, 17, 28, 29, 32, 37, 39, 45});
    addRows(machine_, {{0, -1, 1}, {1, -1, 6}, {6, 4, 10}, {6, -1, 4}, {4, -1, 5}, {5, 2, 11}, {5, 3, 17},
                       {11, 6, 17}, {11, 7, 17}, {17, -1, 39}, {39, -1, 28}, {28, -1, 29}, {29, -1, 32},
                       {32, -1, 37}, {37, -1, 45}});
}

void WorkflowManager::constructUpdateWorkflow() {
    defineStates(*this, mode_, {0, 1, 2, 4, 5, 6, 10, 11, 12, 14, 17, 19, 20, 25, 31, 34, 35, 37, 40, 41, 43, 45});
    if (config_->isSkipUpdateInfo()) {
        addRows(machine_, {{0, -1, 1}, {1, -1, 6}, {40, -1, 17}});
    } else {
        // A helper without elevation first; elevation only once the user accepts.
        addRows(machine_, {{0, -1, 2}, {2, -1, 6}, {40, 16, 1}, {1, -1, 17}});
    }
    addRows(machine_, {{6, 4, 10}, {6, -1, 4}, {4, -1, 5}, {5, 2, 11}, {11, 6, 43}, {11, 7, 20}, {43, 2, 37},
                       {43, 3, 5}, {43, 21, 14}, {14, 2, 37}, {14, 3, 5}, {37, -1, 19}, {19, -1, 20},
                       {20, -1, 12}, {12, 17, 41}, {12, 18, 40}, {41, -1, 45}, {17, -1, 25}});
    if (config_->isSkipOrvelLaunch()) {
        addRows(machine_, {{25, -1, 31}});
    } else {
        addRows(machine_, {{25, -1, 34}, {34, -1, 31}});
    }
    addRows(machine_, {{31, 14, 35}, {31, -1, 45}, {35, -1, 45}});
}

void WorkflowManager::constructNimboPackageDownloadWorkFlow() {
    defineStates(*this, mode_, {0, 4, 5, 17, 19, 26, 27, 33, 38, 42, 45});
    addRows(machine_, {{0, -1, 4}, {4, -1, 5}, {5, 2, 19}, {19, -1, 26}, {26, -1, 38}, {38, -1, 17},
                       {17, -1, 42}, {42, -1, 27}, {27, -1, 33}, {33, -1, 45}});
}
