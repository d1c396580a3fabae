#include "identity/frame/RyxFileWatcher.h"

#include "identity/storage/FileHandlingUtils.h"

namespace tarvo::ryx::internal {

const char* const RyxFileWatcher::kStatusNotificationFileName = ".tarvostatusnotification";

RyxFileWatcher::RyxFileWatcher(std::string path, Callback callback)
    : mPath(std::move(path)), mCallback(std::move(callback)) {}

RyxFileWatcher::~RyxFileWatcher() { Stop(); }

void RyxFileWatcher::NotifyCaller(RyxFileWatcher_Status status, std::string changedPath) const {
    if (!mCallback) return;
    std::string content;
    if (status == kFileChanged) {
        const std::string& path = changedPath.empty() ? mPath : changedPath;
        if (!FileHandlingUtils::ReadContentOfUTF8EncodedFile(path, content)) {
            status = kFileUnreadable;
            content.clear();
        }
    }
    mCallback(status, content);
}

void RyxFileWatcher::OnEventPath(const std::string& eventPath) const {
    if (eventPath == mPath) {
        NotifyCaller(kFileChanged, "");
        return;
    }
    std::string base;
    if (FileHandlingUtils::GetFilePathBaseName(eventPath, base) && base == kStatusNotificationFileName)
        NotifyCaller(kFileChanged, eventPath);
}

}  // namespace tarvo::ryx::internal
