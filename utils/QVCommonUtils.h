#pragma once

#include <string>
#include <vector>

#include "utils/QVProperty.h"

// Folder keys for the installer's property map, driver-path rewriting, the
// URL allow-list test and the built-in public key of the signed metadata.
class QVCommonUtils {
public:
    // Never overwrites a key already present; a key without a folder is stored as "<<ERROR>>" (false).
    static bool AddPropertyForPathToken(QVProperty& properties, const std::string& key, bool flag = false);
    static bool LoadOSDeterminedProperties(QVProperty& properties, bool flag = false);
    static bool LoadDeterminedProperties(QVProperty& properties, bool flag = false);
    // path, always taken as relative, made absolute against the real folder of the driver file.
    static void getEsdAbsolutePath(std::string driverPath, std::string& path);
    // Rewrites the EsdDirectory elements of a driver XML that name no existing path (all with force).
    static void modifyRelativePathsInDriverXML(std::string driverPath, std::string& xml, bool force);
    // True when url begins with one of the prefixes. Callers pass an origin
    // followed by "/", so that "https://host" cannot admit "https://host.evil".
    static bool IsAllowListedUrl(const std::string& url, std::vector<std::string>& prefixes);
    static void getPublicKey(std::string& key);
};
