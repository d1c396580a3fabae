#include "workflow/ProgressManager.h"

#include <cstdlib>
#include <map>

#include "core/ESDMetaData.h"
#include "core/MessageData.h"
#include "core/MessageGateway.h"
#include "core/SingleProductData.h"
#include "utils/XMLParser1.h"
#include "workflow/AnalyticsCalls.h"

namespace {

time_t wallClock() { return std::time(nullptr); }

// Truncation toward zero, as every conversion of the formulas does.
int32_t trunc32(float value) { return static_cast<int32_t>(value); }

}  // namespace

ProgressManager::ProgressManager(ApplicationMode mode, MessageGateway* gateway, AnalyticsManager* analytics,
                                 ESDMetaData* metadata)
    : mode_(mode), analytics_(analytics), gateway_(gateway), metadata_(metadata), clock_(&wallClock) {}

void ProgressManager::normalizeAndUpdateProgress(int progress, int coreProgress, const std::string& detail) {
    if (mode_ == kModeHelper) return;
    std::map<std::string, std::string> fields;
    bool coreInstalling = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (startTime_ == 0) startTime_ = clock_();
        const time_t now = clock_();
        if (coreProgress >= 6 && coreProgress <= 99) coreJumped_ = false;

        bool isSuite = false;
        const bool outsideFamily = metadata_ && metadata_->getIsNonZQ();
        const float lowShare = outsideFamily ? 0.02f : 0.05f;
        const float highShare = outsideFamily ? 0.1f : 0.3f;
        SingleProductData* product = metadata_ ? metadata_->getCurrentProduct() : nullptr;

        int32_t overall = 0;
        switch (mode_) {
            case kModeProductInstall:
            case kModeKOVProductInstall:
                if (coreProgress != -1) {
                    coreShare_ = (coreProgress == 100 && coreJumped_) ? lowShare : highShare;
                    coreInstalling = true;
                    overall = trunc32(coreShare_ * static_cast<float>(coreProgress));
                } else if (progress != -1) {
                    overall = trunc32(coreShare_ * 100 + (1 - coreShare_) * static_cast<float>(progress));
                }
                break;
            case kModeUninstall:
            case kModeUpdate:
                if (product) product->progress = progress;
                overall = progress;
                break;
            case kModeSuiteInstall:
            case kModeKOVSuiteInstall:
                isSuite = true;
                if (coreProgress != -1) {
                    coreShare_ = (coreProgress == 100 && coreJumped_) ? lowShare : highShare;
                    coreInstalling = true;
                    overall = trunc32(coreShare_ * static_cast<float>(coreProgress));
                } else {
                    if (product) product->progress = progress;
                    int32_t sum = 0;
                    if (metadata_) {
                        for (const SingleProductData* each : *metadata_)
                            sum += trunc32(static_cast<float>(each->progress) * each->progressContribution);
                    }
                    overall = trunc32((1 - coreShare_) * static_cast<float>(sum) +
                                      static_cast<float>(trunc32(coreShare_ * 100)));
                }
                break;
            default:  // the package download
                overall = progress;
                break;
        }
        // A suite whose contributions were never adjusted would otherwise pass 100.
        if (overall < 0) overall = 0;
        if (overall > 100) overall = 100;
        if ((mode_ == kModeProductInstall || mode_ == kModeKOVProductInstall) && product)
            product->progress = overall;

        int32_t low = 0;
        int32_t high = 0;
        const long elapsed = static_cast<long>(now - startTime_);
        if (elapsed >= 31 && overall >= trunc32(coreShare_ * 20)) {
            float estimate = overall > 0 ? static_cast<float>(100 - overall) * static_cast<float>(elapsed) /
                                               static_cast<float>(overall)
                                         : 6000000.0f;
            estimate = estimate + 60;
            const int32_t minutes = trunc32(estimate * 1.1f / 60 * 0.5f);
            if (2 * minutes <= minutesLeftLow_) minutesLeftLow_ = 2 * minutes;
            if (2 * minutes + 2 <= minutesLeftHigh_) minutesLeftHigh_ = 2 * minutes + 2;
            low = minutesLeftLow_;
            high = minutesLeftHigh_;
        }
        if (overall > highestProgress_) highestProgress_ = overall;

        if (mode_ != kModeNimboPackageDownload) {
            fields["productName"] = product ? product->displayName : std::string();
            fields["totalProducts"] = std::to_string(metadata_ ? metadata_->getSelectedProductCount() : 0);
            fields["currProdInProgress"] = std::to_string(
                metadata_ ? metadata_->getCompletedProductCount() + metadata_->getSkippedProductCount() + 1 : 1);
            fields["productProgress"] = std::to_string(product ? product->progress : 0);
        }
        fields["progress"] = std::to_string(highestProgress_);
        fields["minutesLeftMin"] = std::to_string(low);
        fields["minutesLeftMax"] = std::to_string(high);
        fields["isSuite"] = isSuite ? "true" : "false";
        fields["isCoreComponentInstalling"] = coreInstalling ? "true" : "false";
    }
    if (gateway_) gateway_->sendMessage(kTargetView, "updateProgress", getMessageXMLForData(fields));

    if (!coreInstalling && !detail.empty()) trackProgressForAnalytics(detail);
}

void ProgressManager::trackProgressForAnalytics(const std::string& detail) {
    if (mode_ != kModeKOVProductInstall) return;
    std::lock_guard<std::mutex> lock(mutex_);
    AMBRELUtils::XMLParser1 document;
    if (!document.initWithXMLString(detail)) return;
    std::string text;
    if (!getMessageFieldValue(document, "/messageData/ProgressData/MsgData/downloadPercentage", text) ||
        text.empty())
        return;
    const int32_t percentage = static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
    if (lastDownloadPercentage_ <= 0 && percentage > 0)
        wfanalytics::sendEvent(analytics_, QVESD_INSTALL_PRODUCT_DOWNLOAD_START);
    if (lastDownloadPercentage_ <= 99 && percentage == 100)
        wfanalytics::sendEvent(analytics_, QVESD_INSTALL_PRODUCT_DOWNLOAD_END);
    lastDownloadPercentage_ = percentage;
}
