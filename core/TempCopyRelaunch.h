#pragma once

class ApplicationContext;

// An uninstall or update may remove the bundle that runs it, so it runs from
// a marked copy under the temporary folder instead.
namespace TempCopyRelaunch {

// Modes 1 and 2 outside the temporary folder: copies the running bundle to
// "/tmp/<GUID>/", marks the folder as this program's copy and starts the
// copy with the run's options; true when the copy runs and this process
// must end. Inside the temporary folder: sets the context's temporary-copy
// flag and gives false. Any failure is logged and the run goes on in place.
bool runSelfFromTemp(ApplicationContext& context);

}  // namespace TempCopyRelaunch
