#pragma once

#include <atomic>
#include <cstdint>
#include <string>

// Base of the HTML and the silent view mediator. handleMessage receives
// every message for the view, on the sender's thread.
class ViewMediatorBase {
public:
    ViewMediatorBase() = default;
    virtual ~ViewMediatorBase() = default;
    ViewMediatorBase(const ViewMediatorBase&) = delete;
    ViewMediatorBase& operator=(const ViewMediatorBase&) = delete;

    virtual void loadUI() = 0;
    virtual void extractAndMapResources() = 0;
    virtual void handleMessage(const std::string& name, const std::string& data) = 0;

    // The run's exit code: 0 until an error ends the run.
    int32_t getExitCode() const { return exitCode_; }

protected:
    // Records the code of the error that ended the run; the cancel code 130
    // counts as success.
    void setExitCode(int32_t code);

private:
    std::atomic<int32_t> exitCode_{0};
};
