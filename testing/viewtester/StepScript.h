#pragma once

#include <functional>
#include <string>
#include <vector>

namespace lftest {

// What a step script needs of the installer's window.
class ViewDriver {
public:
    virtual ~ViewDriver() = default;
    // The main page's text value of script; false when it could not run.
    virtual bool runScript(const std::string& script, std::string& result) = 0;
    virtual bool snapshot(const std::string& pngPath) = 0;
    // Waits for the folder chooser and answers it with path.
    virtual bool chooseFolder(const std::string& path, int seconds, std::string& why) = 0;
    // The main window's close request, as its close button sends it.
    virtual bool closeWindow(std::string& why) = 0;
    // Presses and releases one key of that GDK name in the main window.
    virtual bool pressKey(const std::string& name, std::string& why) = 0;
    virtual void log(const std::string& text) = 0;

    // The main window's title; false without a window.
    virtual bool windowTitle(std::string& title) {
        (void)title;
        return false;
    }
    // Ends the installer's web processes (SIGKILL); false when there was none.
    virtual bool endWebProcesses(std::string& why) {
        why = "not supported by this view";
        return false;
    }
};

// Runs a script of one step a line against a view:
//   expect <screen> [seconds]             the page's screen name
//   expect-value <control> <text> [seconds]
//   expect-file <path> [seconds]
//   value <control> <text>                sets it, fires "input" and "change"
//   click <control>
//   choose-folder <path>
//   close-window
//   key <name>...                         real key events, one key after another
//   expect-focus <control> [seconds]      the page's focused control
//   shot <name>                           <out>/<name>.png
//   expect-text <control> <seconds> <text…>   its text, to the line's end
//   expect-title <seconds> <text…>         the main window's title
//   end-web-process                        SIGKILL to the web processes
// Blank lines and lines starting with "#" are skipped. The first failing
// line goes to <out>/result.txt and ends the script; a finished script
// writes "PASS" there.
class StepScript {
public:
    StepScript(ViewDriver& driver, std::string outFolder, int pollMs = 200);
    bool runFile(const std::string& path);
    bool run(const std::vector<std::string>& lines);

private:
    bool step(const std::vector<std::string>& words, std::string& why);
    bool keyboardStep(const std::vector<std::string>& words, std::string& why, bool& handled);
    // The steps that read a text to the line's end or act on the window and
    // its processes; handled false for any other step.
    bool windowStep(const std::string& line, const std::vector<std::string>& words, std::string& why,
                    bool& handled);
    bool waitFor(int seconds, std::string& why, const std::string& what,
                 const std::function<bool(std::string& seen)>& done);
    bool pageValue(const std::string& expression, std::string& value);
    void result(const std::string& text);

    ViewDriver& driver_;
    std::string out_;
    int pollMs_;
};

}  // namespace lftest
