/*
 * Forwards the calls on one job to the AssetDownloadManager that the handle creates and owns, and
 * returns its results unchanged.
 */
#include "download/package/AssetDownloadHandle.h"

#include "download/package/AssetDownloadManager.h"

namespace tarvo {
namespace PackageDownloadManager {

AssetDownloadHandle::AssetDownloadHandle() : manager_(new AssetDownloadManager()) {}
// Defined here, where the manager is a complete type, because unique_ptr needs that to delete it.
// The manager's destructor closes the job and waits for its thread, so destroying a handle can
// block.
AssetDownloadHandle::~AssetDownloadHandle() = default;

int32_t AssetDownloadHandle::initialize(const PDMInputStruct& input) { return manager_->initialize(input); }
int32_t AssetDownloadHandle::startWorkflow() { return manager_->startWorkflow(); }
int32_t AssetDownloadHandle::resumeWorkflow() { return manager_->resumeWorkflow(); }
int32_t AssetDownloadHandle::closeWorkflow() { return manager_->closeWorkflow(); }
int32_t AssetDownloadHandle::setDownloadPreference(const DLEPrefStruct& preference) {
    return manager_->setDownloadPreference(preference);
}
int32_t AssetDownloadHandle::getCurrentProgress(PDMProgressStruct& progress) {
    return manager_->getCurrentProgress(progress);
}
int32_t AssetDownloadHandle::getCurrentError(PDMErrorStruct& error) { return manager_->getCurrentError(error); }

}  // namespace PackageDownloadManager
}  // namespace tarvo
