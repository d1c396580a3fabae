#pragma once

namespace tarvo::ryxcontroller {

// The single-sign-on file watcher as the controller drives it; the
// controller holds none until the watcher is started.
class RyxSSOHandler {
public:
    virtual ~RyxSSOHandler() = default;
    // Ends the watch; returns once the watching thread has let go.
    virtual void Stop() = 0;
};

}  // namespace tarvo::ryxcontroller
