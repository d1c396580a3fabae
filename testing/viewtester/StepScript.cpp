#include "testing/viewtester/StepScript.h"

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace lftest {

namespace {

const int kDefaultSeconds = 30;
// Marks a control the page does not have, apart from any text it may hold.
const char* const kMissing = "\x01missing";

std::string jsText(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buffer[8];
            snprintf(buffer, sizeof buffer, "\\u%04x", c);
            out += buffer;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string control(const std::string& id) { return "document.getElementById(" + jsText(id) + ")"; }

// "seconds" as a whole positive number, or the default when absent.
bool seconds(const std::vector<std::string>& words, size_t at, int& value) {
    value = kDefaultSeconds;
    if (words.size() <= at) return true;
    if (words.size() > at + 1) return false;
    char* end = nullptr;
    const long n = strtol(words[at].c_str(), &end, 10);
    if (*end != '\0' || n <= 0 || n > 3600) return false;
    value = static_cast<int>(n);
    return true;
}

// The line after its first `skip` words, without the blanks around it.
std::string restOfLine(const std::string& line, size_t skip) {
    size_t at = 0;
    for (size_t i = 0; i < skip; ++i) {
        at = line.find_first_not_of(" \t", at);
        at = at == std::string::npos ? line.size() : line.find_first_of(" \t", at);
        if (at == std::string::npos) at = line.size();
    }
    const size_t begin = line.find_first_not_of(" \t", at);
    if (begin == std::string::npos) return "";
    const size_t end = line.find_last_not_of(" \t\r");
    return line.substr(begin, end + 1 - begin);
}

}  // namespace

StepScript::StepScript(ViewDriver& driver, std::string outFolder, int pollMs)
    : driver_(driver), out_(std::move(outFolder)), pollMs_(pollMs) {}

void StepScript::result(const std::string& text) {
    std::ofstream file(out_ + "/result.txt", std::ios::trunc);
    file << text << "\n";
}

bool StepScript::runFile(const std::string& path) {
    std::ifstream file(path);
    if (!file) {
        driver_.log("FAIL cannot read the script " + path);
        result("FAIL 0: cannot read the script " + path);
        return false;
    }
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return run(lines);
}

bool StepScript::run(const std::vector<std::string>& lines) {
    for (size_t n = 0; n < lines.size(); ++n) {
        std::istringstream in(lines[n]);
        std::vector<std::string> words;
        for (std::string w; in >> w;) words.push_back(w);
        if (words.empty() || words[0][0] == '#') continue;
        driver_.log("step " + std::to_string(n + 1) + ": " + lines[n]);
        std::string why;
        bool handled = false;
        const bool passed = windowStep(lines[n], words, why, handled);
        if (handled ? !passed : !step(words, why)) {
            const std::string text = "FAIL " + std::to_string(n + 1) + ": " + lines[n] + " (" + why + ")";
            driver_.log(text);
            result(text);
            return false;
        }
    }
    driver_.log("PASS");
    result("PASS");
    return true;
}

bool StepScript::pageValue(const std::string& expression, std::string& value) {
    return driver_.runScript("(function(){try{return String(" + expression + ");}catch(e){return '';}})()", value);
}

bool StepScript::waitFor(int limit, std::string& why, const std::string& what,
                         const std::function<bool(std::string& seen)>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limit);
    std::string seen;
    for (;;) {
        if (done(seen)) return true;
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(pollMs_));
    }
    why = what + " not seen in " + std::to_string(limit) + " s; last '" + seen + "'";
    return false;
}

// The keyboard's steps: keys pressed as a user does and the focus they leave.
bool StepScript::keyboardStep(const std::vector<std::string>& w, std::string& why, bool& handled) {
    handled = true;
    int limit = kDefaultSeconds;
    if (w[0] == "key" && w.size() >= 2) {
        for (size_t i = 1; i < w.size(); ++i)
            if (!driver_.pressKey(w[i], why)) return false;
        return true;
    }
    if (w[0] == "expect-focus" && w.size() >= 2 && seconds(w, 2, limit)) {
        const std::string focused = "(document.activeElement && document.activeElement.id) || ''";
        return waitFor(limit, why, "focus on " + w[1],
                       [&](std::string& seen) { return pageValue(focused, seen) && seen == w[1]; });
    }
    handled = false;
    return false;
}

bool StepScript::step(const std::vector<std::string>& w, std::string& why) {
    const std::string& op = w[0];
    bool handled = false;
    const bool keyboard = keyboardStep(w, why, handled);
    if (handled) return keyboard;
    int limit = kDefaultSeconds;
    const std::string screen = "(document.body && document.body.dataset.screen) || ''";
    const std::string valueOf = [&] {
        if (w.size() < 2) return std::string();
        return "(function(e){if(!e)return " + jsText(kMissing) +
               ";return (e.tagName=='INPUT'||e.tagName=='SELECT'||e.tagName=='TEXTAREA')?e.value:e.textContent;})(" +
               control(w[1]) + ")";
    }();
    if (op == "expect" && w.size() >= 2 && seconds(w, 2, limit)) {
        return waitFor(limit, why, "screen " + w[1],
                       [&](std::string& seen) { return pageValue(screen, seen) && seen == w[1]; });
    }
    if (op == "expect-value" && w.size() >= 3 && seconds(w, 3, limit)) {
        return waitFor(limit, why, "value " + w[2],
                       [&](std::string& seen) { return pageValue(valueOf, seen) && seen == w[2]; });
    }
    if (op == "expect-file" && w.size() >= 2 && seconds(w, 2, limit)) {
        return waitFor(limit, why, "file " + w[1], [&](std::string&) {
            struct stat st {};
            return stat(w[1].c_str(), &st) == 0;
        });
    }
    if ((op == "value" && w.size() == 3) || (op == "click" && w.size() == 2)) {
        const std::string action =
            // A click's handler may open a native dialog that holds the main
            // thread: it runs after this script has answered.
            op == "click" ? "setTimeout(function(){e.click();},50);"
                          : "e.value=" + jsText(w[2]) +
                                ";e.dispatchEvent(new Event('input',{bubbles:true}));"
                                "e.dispatchEvent(new Event('change',{bubbles:true}));";
        const std::string script =
            "(function(e){if(!e)return 'missing';" + action + "return 'done';})(" + control(w[1]) + ")";
        // The page's answer and a native dialog that the click opens reach
        // the main thread in either order; a dialog then holds the answer
        // until it is closed, so the step goes on without it after a while.
        struct Answer {
            std::mutex mutex;
            std::condition_variable ready;
            bool finished = false, ran = false;
            std::string value;
        };
        auto answer = std::make_shared<Answer>();
        std::thread asking([this, answer, script] {
            std::string value;
            const bool ran = pageValue(script, value);
            std::lock_guard<std::mutex> lock(answer->mutex);
            answer->finished = true;
            answer->ran = ran;
            answer->value = value;
            answer->ready.notify_all();
        });
        std::unique_lock<std::mutex> lock(answer->mutex);
        if (!answer->ready.wait_for(lock, std::chrono::seconds(3), [&] { return answer->finished; })) {
            lock.unlock();
            asking.detach();
            driver_.log("the page's answer is held, most likely by a native dialog");
            return true;
        }
        lock.unlock();
        asking.join();
        if (!answer->ran || answer->value != "done") {
            why = answer->value == "missing" ? "no control " + w[1] : "the page did not run the step";
            return false;
        }
        return true;
    }
    if (op == "choose-folder" && w.size() == 2) return driver_.chooseFolder(w[1], kDefaultSeconds, why);
    if (op == "close-window" && w.size() == 1) return driver_.closeWindow(why);
    if (op == "shot" && w.size() == 2 && w[1].find('/') == std::string::npos) {
        std::string name, size;
        pageValue(screen, name);
        pageValue("window.innerWidth + 'x' + window.innerHeight", size);
        if (!driver_.snapshot(out_ + "/" + w[1] + ".png")) {
            why = "no snapshot";
            return false;
        }
        driver_.log("shot " + w[1] + " screen=" + name + " size=" + size);
        return true;
    }
    why = "unknown step or wrong arguments";
    return false;
}

bool StepScript::windowStep(const std::string& line, const std::vector<std::string>& w, std::string& why,
                            bool& handled) {
    const std::string& op = w[0];
    int limit = kDefaultSeconds;
    handled = true;
    if (op == "expect-text" && w.size() >= 4) {
        // The seconds stand before the text: only that word is read as them.
        std::vector<std::string> limitWord{w[0], w[1], w[2]};
        if (!seconds(limitWord, 2, limit)) {
            why = "wrong arguments";
            return false;
        }
        const std::string text = restOfLine(line, 3);
        const std::string textOf = "(function(e){if(!e)return " + jsText(kMissing) + ";return e.textContent;})(" +
                                   control(w[1]) + ")";
        return waitFor(limit, why, "text " + text,
                       [&](std::string& seen) { return pageValue(textOf, seen) && seen == text; });
    }
    if (op == "expect-title" && w.size() >= 3) {
        std::vector<std::string> limitWord{w[0], w[1]};
        if (!seconds(limitWord, 1, limit)) {
            why = "wrong arguments";
            return false;
        }
        const std::string text = restOfLine(line, 2);
        return waitFor(limit, why, "title " + text,
                       [&](std::string& seen) { return driver_.windowTitle(seen) && seen == text; });
    }
    if (op == "end-web-process" && w.size() == 1) return driver_.endWebProcesses(why);
    handled = false;
    return false;
}

}  // namespace lftest
