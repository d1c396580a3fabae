#pragma once

#include <atomic>
#include <cstdint>

namespace AMBRELUtils {
namespace UIUtils {

enum ProgressType : int { kProgressOverall = 0 };

// The install progress beside the window. The desktop has no tile to draw
// it on, so it keeps the value and whether it shows; the page draws its own
// bar. Set from any thread, performed on the main thread, waiting.
class OSBarProgressControl {
public:
    explicit OSBarProgressControl(unsigned long long maxValue) : maxValue(maxValue) {}

    // 0 hides the bar and keeps the value; any other value shows it.
    void setProgress(unsigned long long value, ProgressType type = kProgressOverall);

    unsigned long long getMaxValue() const { return maxValue; }
    unsigned long long getValue() const { return value.load(); }
    bool isVisible() const { return visible.load(); }

private:
    const unsigned long long maxValue;
    std::atomic<unsigned long long> value{0};
    std::atomic<bool> visible{false};
};

}  // namespace UIUtils
}  // namespace AMBRELUtils
