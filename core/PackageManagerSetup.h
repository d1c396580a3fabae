#pragma once

namespace ambrel {
class Logger;
}

// Hands the package download manager what the program owns: its log (null
// to take it back before the logger goes), the hosts of the secure-host rule
// and the build's code-signing key, from the deployment settings.
void InstallPackageManagerSettings(ambrel::Logger* logger);
