// pdm-fetch: runs one package-manager job through its handle, as the
// installer's callers do, and prints the status, the progress and the error
// record as they change.
//
//   pdm-fetch --type 0|1|2|3 --url U --op D [--data FILE] [--extract D] [--name N]
//             [--validate-signature]
//
// Exit code 0 when the job completed, 1 when it did not, 2 for bad options.

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "download/package/AssetDownloadHandle.h"

using namespace tarvo::PackageDownloadManager;

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: pdm-fetch --type 0|1|2|3 --url U --op D [--data FILE] [--extract D] [--name N]\n"
                 "                 [--validate-signature]\n");
    return 2;
}

bool ended(uint32_t status) {
    return status == PausedOnError || status == Failed || status == Completed || status == CompletedExtracted ||
           status == CompletedExtractionFailed;
}

}  // namespace

int main(int argc, char** argv) {
    PDMInputStruct input;
    input.validateSignature = false;
    input.reservedOption = false;
    bool typeGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--type" && hasValue) {
            const std::string v = argv[++i];
            if (v.size() != 1 || v[0] < '0' || v[0] > '3') return usage();
            input.workflowType = v[0] - '0';
            typeGiven = true;
        } else if (arg == "--url" && hasValue) {
            input.initiatorURL = argv[++i];
        } else if (arg == "--op" && hasValue) {
            input.operationURL = argv[++i];
        } else if (arg == "--data" && hasValue) {
            std::ifstream in(argv[++i], std::ios::binary);
            if (!in) {
                std::fprintf(stderr, "pdm-fetch: cannot read %s\n", argv[i]);
                return 2;
            }
            std::ostringstream text;
            text << in.rdbuf();
            input.initiatorData = text.str();
        } else if (arg == "--extract" && hasValue) {
            input.extractionFolder = argv[++i];
        } else if (arg == "--name" && hasValue) {
            input.targetFileName = argv[++i];
        } else if (arg == "--validate-signature") {
            input.validateSignature = true;
        } else {
            return usage();
        }
    }
    if (!typeGiven) return usage();
    // Overlapped extraction reads the data under the engine's temporary name.
    if (input.workflowType == PackageFromDataOverlapped) input.dlePreference.skipFinalRename = true;

    AssetDownloadHandle handle;
    int rc = handle.initialize(input);
    if (rc == 0) rc = handle.startWorkflow();
    std::printf("start=%d\n", rc);
    std::fflush(stdout);
    PDMProgressStruct progress;
    if (rc == 0) {
        PDMProgressStruct shown;
        shown.progressPercent = -2;
        for (;;) {
            handle.getCurrentProgress(progress);
            if (progress.progressPercent != shown.progressPercent || progress.status != shown.status ||
                progress.extractedBytes != shown.extractedBytes) {
                std::printf("status=%u progress=%d totalSize=%llu extractedBytes=%llu\n", progress.status,
                            progress.progressPercent, static_cast<unsigned long long>(progress.totalSize),
                            static_cast<unsigned long long>(progress.extractedBytes));
                std::fflush(stdout);
                shown = progress;
            }
            if (ended(progress.status)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    PDMErrorStruct error;
    handle.getCurrentError(error);
    std::printf("errorType=%d isResumable=%d errorMessage=%s errorDetail=%s\n", static_cast<int>(error.errorType),
                error.isResumable ? 1 : 0, error.errorMessage.c_str(), error.errorDetail.c_str());
    std::fflush(stdout);
    const bool complete = rc == 0 && error.errorType == None &&
                          (progress.status == Completed || progress.status == CompletedExtracted);
    return complete ? 0 : 1;
}
