#pragma once

#include <string>

#include "utils/PDMErrorStruct.h"

namespace QV {

// Whether the feature-flag answer switches the feature on ("ENABLED" or
// "true", exactly). When it does, data gets the entry's data text; otherwise
// data is left as it was. featureId is placed into an XPath query as it is:
// pass only the workflow's own feature constants, never outside text.
bool QVUtilGetFeatureDataIfEnabled(const std::string& responseXml, const std::string& featureId, std::string& data);

// Whether the feature is on for the product code: its data document's
// platforms/mac list is "ALL" or holds the code as one comma-separated piece
// (exact, no trimming).
bool QVUtilGetIsFeatureFlagEnabledForKorrCode(const std::string& responseXml, const std::string& korrCode,
                                              const std::string& featureId);

// The installer error code for the download manager's error record; clears
// the record's resumable flag for the errors that are final.
int getPDMErrorCode(tarvo::PackageDownloadManager::PDMErrorStruct& error);

}  // namespace QV
