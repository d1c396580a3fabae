// States and members whose behaviour comes with later build steps. A run that
// reaches one of these states ends in the generic error, never in a
// pretended success; the members change nothing.
#include <exception>

#include "core/AppLog.h"
#include "workflow/WorkflowManager.h"

namespace {
const char* const kComponent = "WorkflowManager";
}

int WorkflowManager::notBuiltYet(void* context) {
    LF_APPLOG(50, kComponent, "State %d is not built yet",
              static_cast<WorkflowManager*>(context)->machine_.getCurrentState());
    throw std::exception();
}

void WorkflowManager::notBuiltYet(const char* member) const {
    LF_APPLOG(40, kComponent, "%s is not built yet; nothing changed.", member);
}

int WorkflowManager::checkPackageURLValidity(void* context) { return notBuiltYet(context); }
int WorkflowManager::downloadPackage(void* context) { return notBuiltYet(context); }
int WorkflowManager::showDownloadFinishScreen(void* context) { return notBuiltYet(context); }
int WorkflowManager::checkDiskSpaceForPackage(void* context) { return notBuiltYet(context); }
