// Plays the parent of an elevated helper:
//   trv-parent-harness [--helper-tool] <Install> [args...]
// With --helper-tool the helper tool (TRV_HELPER_SOCKET) starts the helper,
// as the elevation does (no further arguments). Reads requests from
// standard input, one a line: the name, a tab, the data. A line
// "@launchSelfFromQVBox", a tab and the data relaunches from the engine's
// box as the parent does: new pipes, the request with their name, then
// "quit" and the box copy on the new pipes.
// Prints every answer as: milliseconds since the start, tab, name, tab, data
// (line feeds in the data as "\n"). At the end of the input it sends "quit"
// and prints the helper's exit code.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "testing/harness/ParentHarness.h"

int main(int argc, char** argv) {
    const bool throughTool = argc > 1 && std::string(argv[1]) == "--helper-tool";
    const int first = throughTool ? 2 : 1;
    if (argc <= first || (throughTool && argc > first + 1)) {
        std::fprintf(stderr, "usage: %s [--helper-tool] <Install executable> [arguments...]\n", argv[0]);
        return 2;
    }
    lftest::ParentHarness harness;
    const auto start = lftest::ParentHarness::Clock::now();
    const bool started = throughTool ? harness.startThroughTool(argv[first])
                                     : harness.start(argv[first], std::vector<std::string>(argv + first + 1, argv + argc));
    if (!started) {
        std::fprintf(stderr, "the helper did not connect\n");
        return 1;
    }
    size_t printed = 0;
    std::mutex printing;
    auto print = [&] {
        std::lock_guard<std::mutex> lock(printing);
        auto all = harness.answers();
        for (; printed < all.size(); ++printed) {
            std::string data = all[printed].data;
            for (size_t at = data.find('\n'); at != std::string::npos; at = data.find('\n', at + 2))
                data.replace(at, 1, "\\n");
            const auto ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(all[printed].at - start).count();
            std::printf("%lld\t%s\t%s\n", static_cast<long long>(ms), all[printed].name.c_str(), data.c_str());
        }
        std::fflush(stdout);
    };
    // Answers are printed as they come, not only between requests.
    std::atomic<bool> reading{true};
    std::thread printer([&] {
        while (reading) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            print();
        }
    });
    std::string line;
    while (std::getline(std::cin, line)) {
        const size_t tab = line.find('\t');
        const std::string name = line.substr(0, tab);
        const std::string data = tab == std::string::npos ? "" : line.substr(tab + 1);
        if (name == "@launchSelfFromQVBox") {
            if (!harness.relaunchFromBox(data)) std::printf("relaunch\tfailed\n");
        } else {
            harness.send(name, data);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        print();
    }
    harness.send("quit");
    const int code = harness.waitForExit(std::chrono::seconds(10));
    reading = false;
    printer.join();
    print();
    std::printf("exit\t%d\n", code);
    return 0;
}
