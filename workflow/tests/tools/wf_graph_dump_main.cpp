// wf-graph-dump --mode N [--skip-launch 0|1] [--skip-orvel-launch 0|1]
//               [--skip-update-info 0|1] [--launch-detail 0|1]
// Prints the graph a mode builds under those switches: one line per bound
// state with its start and end analytics codes, then one line per row.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/ConfigXml.h"
#include "core/ESDMetaData.h"
#include "workflow/WorkflowManager.h"

// Turns the option pairs into config values and a mode number, builds the graph from them and
// prints it to stdout. Bad arguments end with exit code 2 before a manager exists.
int main(int argc, char** argv) {
    int mode = -1;
    ConfigXml config;
    // Options are taken in pairs, so a last option without a value is not read: a lone "--mode"
    // leaves mode at -1 and ends in the usage text.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const std::string value = argv[i + 1];
        // Any value other than "1" counts as off.
        const char* flag = value == "1" ? "true" : "false";
        if (option == "--mode") {
            mode = std::atoi(value.c_str());
        } else if (option == "--skip-launch") {
            config.setValueForKey("skipLaunch", flag);
        } else if (option == "--skip-orvel-launch") {
            config.setValueForKey("skipOrvelLaunch", flag);
        } else if (option == "--skip-update-info") {
            config.setValueForKey("skipUpdateInfo", flag);
        } else if (option == "--launch-detail") {
            // Off is stored here as an empty string, not as "false".
            config.setValueForKey("launchProductDetail", value == "1" ? "detail" : "");
        } else {
            std::fprintf(stderr, "unknown option %s\n", option.c_str());
            return 2;
        }
    }
    // Also catches a missing --mode, and keeps the cast below within 0 to 7.
    if (mode < 0 || mode > 7) {
        std::fprintf(stderr, "usage: wf-graph-dump --mode N [--skip-launch 0|1] [--skip-orvel-launch 0|1] "
                             "[--skip-update-info 0|1] [--launch-detail 0|1]\n");
        return 2;
    }
    // Both objects take the config's address, so it is filled first and declared before them to
    // outlive them.
    ESDMetaData metadata(&config);
    WorkflowManager manager(&config, static_cast<ApplicationMode>(mode), nullptr, nullptr, &metadata);
    manager.constructWorkFlow();
    for (const auto& state : manager.stateEventCodes()) {
        std::printf("state %d %d %d\n", state.first, state.second.first, state.second.second);
    }
    // Rows carry no leading word, which tells them from the "state" lines.
    for (const auto& from : manager.stateMachine().transitions()) {
        for (const auto& row : from.second) std::printf("%d %d %d\n", from.first, row.first, row.second);
    }
    return 0;
}
