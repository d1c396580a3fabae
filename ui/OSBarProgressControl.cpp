#include "ui/OSBarProgressControl.h"

#include "core/AppLog.h"
#include "ui/MainThread.h"

namespace AMBRELUtils {
namespace UIUtils {

void OSBarProgressControl::setProgress(unsigned long long newValue, ProgressType) {
    MainThread::runSync([this, newValue] {
        if (newValue == 0) {
            visible = false;
        } else {
            value = newValue;
            visible = true;
        }
        LF_APPLOG(10, "OSBarProgressControl", "Progress %llu of %llu", newValue, maxValue);
    });
}

}  // namespace UIUtils
}  // namespace AMBRELUtils
