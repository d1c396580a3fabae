#include "core/ViewMediatorBase.h"

#include "core/AppLog.h"

void ViewMediatorBase::setExitCode(int32_t code) {
    if (code == 130) {
        LF_APPLOG(30, "ViewMediatorBase", "Considering Error 130 as success.");
        code = 0;
    }
    exitCode_ = code;
}
