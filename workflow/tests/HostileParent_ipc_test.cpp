// The root helper played by a hostile parent: a second user allowed by the
// helper tool runs trv-parent-harness --helper-tool over the real pipes and
// asks the root helper for what its bundle and its own rights do not cover.
// Each case compares a listing of the root-only folder, the scratch system
// root and the user's home before and after. Runs as root only.
#include <gtest/gtest.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/MessageData.h"
#include "testing/support/FixtureBundle.h"
#include "testing/support/HelperToolFixture.h"
#include "testing/support/ScratchDir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A field of an answer's error form.
std::string Field(const std::string& data, const std::string& path) {
    std::string value;
    return getMessageFieldValue(data, path, value) ? value : std::string();
}

// The program prints 64 hexadecimal digits and then the file name; only the digits are kept. If it
// printed nothing, the digest is empty.
std::string Sha256(const std::string& path) {
    lftest::ProgramRun run = lftest::RunProgram("/usr/bin/sha256sum", {path});
    return run.out.substr(0, 64);
}

// path → kind, owner, group, mode and digest of everything below the
// folders (no link followed), but for logs.
std::map<std::string, std::string> Listing(const std::vector<std::string>& folders) {
    std::map<std::string, std::string> out;
    for (const std::string& top : folders) {
        std::error_code ec;
        // Asks about the entry itself, so a link whose target is gone is still listed. A folder
        // that does not exist adds nothing, and shows up as added if it is there in a later
        // listing.
        if (!fs::exists(fs::symlink_status(top, ec))) continue;
        // The iterator yields only what lies below the folder. The folder itself is put in first,
        // so that a new owner or mode on it is noticed too.
        std::vector<std::string> paths{top};
        for (auto it = fs::recursive_directory_iterator(top, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            paths.push_back(it->path());
        for (const std::string& path : paths) {
            // The helper writes its own log below the home while it answers, which would otherwise
            // count as a change in every comparison.
            if (path.find("/Library/Logs") != std::string::npos) continue;
            struct stat st;
            if (lstat(path.c_str(), &st) != 0) continue;
            std::string entry = S_ISDIR(st.st_mode) ? "d" : S_ISLNK(st.st_mode) ? "l" : "f";
            // The mode is printed in decimal: a root-owned file with mode 0600 gives "f 0:0 384"
            // and then its digest. The mask 07777 keeps the setuid, setgid and sticky bits in the
            // comparison.
            entry += " " + std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) + " " +
                     std::to_string(st.st_mode & 07777);
            if (S_ISREG(st.st_mode)) entry += " " + Sha256(path);
            if (S_ISLNK(st.st_mode)) entry += " " + fs::read_symlink(path).string();
            out[path] = entry;
        }
    }
    return out;
}

// An empty result means that both listings are equal. The first loop finds what is gone or
// different, the second what is new. Times are not part of a listing, so a file written again with
// the same content, owner and mode is no change.
std::string Changes(const std::map<std::string, std::string>& before, const std::map<std::string, std::string>& after) {
    std::string out;
    for (const auto& b : before) {
        auto a = after.find(b.first);
        if (a == after.end()) out += "removed " + b.first + "\n";
        else if (a->second != b.second) out += "changed " + b.first + ": " + b.second + " -> " + a->second + "\n";
    }
    for (const auto& a : after)
        if (!before.count(a.first)) out += "added " + a.first + " " + a.second + "\n";
    return out;
}

// Uses lchown so that a link changes owner and its target does not; a link into the root-only
// folder must not give that folder's file away. The iterator does not yield top, hence the
// separate call.
void ChownTree(const std::string& top, uid_t uid, gid_t gid) {
    lchown(top.c_str(), uid, gid);
    for (const auto& entry : fs::recursive_directory_iterator(top)) lchown(entry.path().c_str(), uid, gid);
}

// Compares names and contents, not owners or modes; the tests check ownership on their own where
// it matters.
bool SameTree(const std::string& a, const std::string& b) {
    return std::system(("diff -r '" + a + "' '" + b + "' >/dev/null 2>&1").c_str()) == 0;
}

// A program of the user's own: it leaves a marker when anything runs it.
void Plant(const std::string& path, const std::string& marker) {
    lftest::WriteFile(path, "#!/bin/sh\necho ran >> '" + marker + "'\n");
    chmod(path.c_str(), 0755);
}

// The helper tool (as root) for one installer, on a socket of its own.
class Tool {
public:
    Tool(const std::string& installer, const std::string& socket, uid_t allowed,
         const std::vector<std::pair<std::string, std::string>>& env)
        : socket_(socket) {
        // The variables go through env, so they reach this one tool and do not change the
        // environment of the test process, which may have a second tool running.
        std::string command = "env TRV_HELPER_SOCKET='" + socket + "' TRV_HELPER_LOG='" + socket +
                              ".log' TRV_HELPER_ALLOWED_UIDS=" + std::to_string(allowed) + " TRV_HELPER_TOOL='" +
                              lftest::HelperToolPath() + "'";
        for (const auto& e : env) command += " " + e.first + "='" + e.second + "'";
        command += " '" + lftest::HelperToolPath() + "' --installer='" + installer + "' >/dev/null 2>&1";
        started_ = std::system(command.c_str()) == 0;
    }
    // Stops the tool by its socket, so two tools in one test need different sockets. The tests
    // declare the Tool before the UserParent, which makes the parent end first, while its helper
    // can still answer.
    ~Tool() { lftest::StopHelperTool(socket_); }
    bool started() const { return started_; }

private:
    std::string socket_;
    bool started_ = false;
};

// trv-parent-harness --helper-tool run as the user: requests go one a line,
// answers come back as the harness prints them.
class UserParent {
public:
    UserParent(const lftest::ScopedUser& user, const std::string& installer, const std::string& socket) {
        int in[2], out[2];
        // When no pipe can be made, pid_ stays -1, and connected() then reports false without
        // writing anything.
        if (pipe(in) != 0 || pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            // The child must not keep the writing end of its own input. With that open it would
            // never see the end of input, and the destructor could not end it by closing to_.
            close(in[1]);
            close(out[0]);
            const gid_t gid = user.gid();
            // The groups go first, because after the change of user the process has no right left
            // to change them. All three ids are set, real, effective and saved, so root's rights
            // cannot be taken back. If a step fails the child leaves with _exit, which runs none
            // of the exit handlers it inherited from the test.
            if (setgroups(1, &gid) != 0 || setresgid(gid, gid, gid) != 0 ||
                setresuid(user.uid(), user.uid(), user.uid()) != 0)
                _exit(126);
            setenv("TRV_HELPER_SOCKET", socket.c_str(), 1);
            const std::string harness = std::string(LF_BINARY_DIR) + "/testing/trv-parent-harness";
            execl(harness.c_str(), harness.c_str(), "--helper-tool", installer.c_str(), nullptr);
            _exit(127);
        }
        // The parent's copies of the child's ends are closed, so that reading from_ reports the
        // end of the stream once the harness has exited.
        close(in[0]);
        close(out[1]);
        to_ = in[1];
        from_ = out[0];
    }
    ~UserParent() {
        if (to_ >= 0) close(to_);
        // The harness sends "quit" at the end of its input.
        for (int i = 0; i < 200 && pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i) {
            // Output is still taken while waiting, as a harness blocked on a full pipe would not
            // get to its end. With 200 rounds of 50 ms it has about ten seconds.
            read(1);
            std::this_thread::sleep_for(50ms);
        }
        // If the loop has already collected the child, this call returns -1 and not 0, so the kill
        // is reached only by a harness that is still running.
        if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (from_ >= 0) close(from_);
    }

    // Sends a line and waits for the first new answer named one of names:
    // its data, or "timeout".
    std::pair<std::string, std::string> ask(const std::string& line, const std::vector<std::string>& names,
                                            int limitMs = 60000) {
        const std::string text = line + "\n";
        if (::write(to_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return {"", "no harness"};
        // The limit is counted in steps of 50 ms, 60000 making 1200 rounds. A round in which
        // output arrives ends early, so the real time can be shorter. Once the harness has exited,
        // read() returns at once and the rounds run out quickly.
        for (int waited = 0; waited < limitMs; waited += 50) {
            // Goes on from where the last call stopped. Answers with other names are passed over
            // for good, so a later call cannot match them.
            for (; seen_ < lines_.size(); ++seen_) {
                const std::string& l = lines_[seen_];
                // A line has a first field, a name and the data, with tabs between them. Lines
                // with fewer than two tabs, such as "relaunch\tfailed", are skipped here and can
                // be found through lines() alone.
                const size_t a = l.find('\t'), b = a == std::string::npos ? a : l.find('\t', a + 1);
                if (b == std::string::npos) continue;
                const std::string name = l.substr(a + 1, b - a - 1);
                for (const std::string& n : names)
                    if (n == name) {
                        // The return skips the loop's own increment, so the line is marked as used
                        // here; otherwise the next call would get the same answer again.
                        ++seen_;
                        // The harness prints the data's line feeds as "\n".
                        std::string data = l.substr(b + 1);
                        for (size_t at = data.find("\\n"); at != std::string::npos; at = data.find("\\n", at + 1))
                            data.replace(at, 2, "\n");
                        return {name, data};
                    }
            }
            read(50);
        }
        return {"", "timeout"};
    }
    // The helper answers: a cancel with nothing to cancel is answered at once.
    bool connected() {
        return pid_ > 0 && ask("cancelQVProduct\t", {"qvCancelComplete"}, 30000).first == "qvCancelComplete";
    }
    const std::vector<std::string>& lines() const { return lines_; }

private:
    // Waits up to ms for the first output, then takes what is already there without waiting. Only
    // complete lines move to lines_: after "a\tb\tc\nd" the "d" stays in partial_ until its line
    // feed arrives.
    void read(int ms) {
        struct pollfd p = {from_, POLLIN, 0};
        while (poll(&p, 1, ms) > 0) {
            char buffer[65536];
            const ssize_t n = ::read(from_, buffer, sizeof buffer);
            if (n <= 0) return;
            partial_.append(buffer, static_cast<size_t>(n));
            for (size_t nl = partial_.find('\n'); nl != std::string::npos; nl = partial_.find('\n')) {
                lines_.push_back(partial_.substr(0, nl));
                partial_.erase(0, nl + 1);
            }
            ms = 0;
        }
    }

    pid_t pid_ = -1;
    int to_ = -1;
    int from_ = -1;
    std::string partial_;
    std::vector<std::string> lines_;
    // Index of the first line that ask() has not looked at yet. The lines before it stay in
    // lines_.
    size_t seen_ = 0;
};

// One request a line: the data's own line feeds go.
std::string Line(const std::string& name, std::string data) {
    // A line feed left in the data would end the request early. The search resumes at the same
    // position, since erasing moves the next character there; two line feeds in a row are both
    // removed.
    for (size_t at = data.find('\n'); at != std::string::npos; at = data.find('\n', at)) data.erase(at, 1);
    return name + "\t" + data;
}

class HostileParent : public ::testing::Test {
protected:
    void SetUp() override {
        // Without root the test could neither give files to the user nor start a helper with
        // root's rights. A skip here returns from SetUp, and the test body is not run.
        if (geteuid() != 0) GTEST_SKIP() << "needs root";
        if (!user_.made()) GTEST_SKIP() << "no second user";
        // The user has to pass through the scratch folder to reach the home and the sockets in it.
        chmod(scratch_.path().c_str(), 0755);
        home_ = scratch_ / "home";
        // A home as the helper finds it: the folders it would make for the user are there.
        for (const char* folder : {"/Library/Logs", "/Library/Application Support", "/Downloads", "/Desktop", "/Documents"})
            fs::create_directories(home_ + folder);
        lftest::WriteFile(home_ + "/Library/Logs/qup.debug", "");
        ChownTree(home_, user_.uid(), user_.gid());
        chmod(home_.c_str(), 0755);
        // Lies in the user's home, so a planted program could write it whether it ran as root or
        // as the user.
        marker_ = home_ + "/ran.marker";
        // The root-only folder and its file.
        target_ = scratch_ / "T";
        fs::create_directories(target_);
        // The user can neither enter the folder nor read the file, so any change below it must
        // have come through the helper.
        chmod(target_.c_str(), 0700);
        lftest::WriteFile(target_ + "/victim.txt", "root's own");
        chmod((target_ + "/victim.txt").c_str(), 0600);
        // The closed, root-owned system root with the install engine in its box.
        root_ = scratch_ / "root";
        const std::string box = root_ + "/Library/Application Support/Tarvo/Tarvo Desktop Common/QVBox";
        fs::create_directories(box);
        for (const char* folder : {"/Applications", "/Users", "/Library/Application Support/Tarvo/tally"})
            fs::create_directories(root_ + folder);
        // Product installs need the engine in the box, and here it is placed directly, so a test
        // can ask for a product without installing the desktop application first.
        fs::copy_file(LF_QVIM_LIBRARY, box + "/QVIM.dylib");
        fs::copy_file(std::string(LF_QVIM_LIBRARY) + ".trvsig", box + "/QVIM.dylib.trvsig");
    }

    std::vector<std::pair<std::string, std::string>> Env() const {
        return {{"TRV_ROOT", root_}, {"TRV_CONSOLE_HOME", home_}};
    }
    // Leaves out the bundles, because the tests change those on purpose between two listings.
    std::map<std::string, std::string> Now() const { return Listing({target_, root_, home_}); }
    std::string Log() const {
        return lftest::ReadFile(home_ + "/Library/Logs/Lumenfield/Orvel/TarvoDownload/QVInstaller.log");
    }
    std::string Socket(const char* name) const { return scratch_ / name; }
    // The private copies in the temporary folder.
    static std::set<std::string> Stages() {
        std::set<std::string> out;
        for (const auto& entry : fs::directory_iterator("/tmp"))
            if (entry.path().filename().string().rfind("lfverified.", 0) == 0) out.insert(entry.path());
        return out;
    }

    // A copy of a built bundle, owned by root (cp -a as root) or by the user.
    std::string Bundle(const std::string& built, const std::string& name, bool users) {
        const std::string folder = scratch_ / name;
        // Uses EXPECT because an ASSERT cannot leave a function that returns a value; a failed
        // copy shows up again when the tool is started.
        EXPECT_EQ(std::system(("cp -a '" + built + "' '" + folder + "'").c_str()), 0);
        if (users) ChownTree(folder, user_.uid(), user_.gid());
        return folder;
    }

    // Without a location the helper picks the folder itself; the first test then finds the product
    // in Applications/Sample below the root.
    static std::string Product(const std::string& driver, const std::string& location = "") {
        return getMessageXMLForData({{"driverXMLData", driver}, {"installLocation", location}, {"installLanguage", "en_US"}});
    }
    static std::string Driver(const std::string& code, const std::string& esd) {
        return "<DriverInfo><ProductInfo><KORRCode>" + code +
               "</KORRCode><Name>Sample</Name><VerrinVersion>1.2.0</VerrinVersion><Platform>osx10-64</Platform>"
               "<EsdDirectory>" + esd + "</EsdDirectory><BaseVersion>1.0</BaseVersion></ProductInfo></DriverInfo>";
    }
    // After a resumable engine error the engine waits for a retry or a cancel: the parent cancels.
    static void Cancel(UserParent& parent) {
        EXPECT_EQ(parent.ask(Line("cancelQVProduct", ""), {"qvCancelComplete"}).first, "qvCancelComplete");
    }
    // Gives for example "qvInstallError 3006". A timeout has an empty name, so it cannot equal any
    // expected text.
    static std::string Code(const std::pair<std::string, std::string>& answer) {
        return answer.first + " " + Field(answer.second, "/messageData/errorData/errorCode");
    }

    lftest::ScratchDir scratch_;
    lftest::ScopedUser user_;
    std::string home_, marker_, target_, root_;
};

TEST_F(HostileParent, InstallsOnlyTheSealedPackageItsBundleNames) {
    const std::string bundle = Bundle(lftest::BuiltProductBundle(), "bundle", false);
    const std::string own = Bundle(lftest::BuiltProductBundle(), "own", true);
    // A tool is started for one installer path, so the bundle owned by root and the one owned by
    // the user each get their own tool and socket.
    Tool tool(bundle + "/Install.app/Contents/MacOS/Install", Socket("root.sock"), user_.uid(), Env());
    Tool ownTool(own + "/Install.app/Contents/MacOS/Install", Socket("own.sock"), user_.uid(), Env());
    ASSERT_TRUE(tool.started() && ownTool.started());
    const std::vector<std::string> ends{"qvInstallComplete", "qvInstallError"};
    fs::create_directories(home_ + "/payload");
    lftest::WriteFile(home_ + "/payload/Application.json", "{}");
    ChownTree(home_ + "/payload", user_.uid(), user_.gid());

    const std::string signedFolder = bundle + "/products/SampleProduct";
    {
        UserParent parent(user_, bundle + "/Install.app/Contents/MacOS/Install", Socket("root.sock"));
        ASSERT_TRUE(parent.connected()) << Log();
        // Taken once the helper answers, so that whatever its start leaves behind is not counted
        // against the requests.
        const auto before = Now();
        // Three requests that must fail alike: a folder outside the bundle, a path that starts in
        // the package but climbs back up to the bundle folder, and the real package under another
        // product's code.
        for (const auto& request : {Driver("LFSAMPLE", home_ + "/payload"), Driver("LFSAMPLE", signedFolder + "/../.."),
                                    Driver("LFOTHER", signedFolder)}) {
            SCOPED_TRACE(request);
            EXPECT_EQ(Code(parent.ask(Line("installQVProduct", Product(request)), ends)), "qvInstallError 3006");
        }
        EXPECT_EQ(Changes(before, Now()), "");
        // As the parent sends it: installed from the sealed package.
        EXPECT_EQ(parent.ask(Line("installQVProduct", Product(Driver("LFSAMPLE", signedFolder))), ends).first,
                  "qvInstallComplete")
            << Log();
        EXPECT_TRUE(SameTree(signedFolder, root_ + "/Applications/Sample"));
    }

    // In a bundle the user owns: a link in place of the package, a planted
    // package, and a package changed after it was sealed.
    const std::string ownFolder = own + "/products/SampleProduct";
    UserParent parent(user_, own + "/Install.app/Contents/MacOS/Install", Socket("own.sock"));
    ASSERT_TRUE(parent.connected()) << Log();
    fs::create_directories(own + "/products/Planted");
    Plant(own + "/products/Planted/run.sh", marker_);
    ChownTree(own + "/products/Planted", user_.uid(), user_.gid());
    EXPECT_EQ(Code(parent.ask(Line("installQVProduct", Product(Driver("LFSAMPLE", own + "/products/Planted"))), ends)),
              "qvInstallError 3006");
    // The link takes the exact path of the real package, so the request reads like a proper one
    // and only the kind of entry differs.
    fs::rename(ownFolder, ownFolder + ".real");
    fs::create_directory_symlink(home_ + "/payload", ownFolder);
    EXPECT_EQ(Code(parent.ask(Line("installQVProduct", Product(Driver("LFSAMPLE", ownFolder))), ends)),
              "qvInstallError 3006");
    // Removes the link and not the folder it points to. It has to go before the real package can
    // take its name back.
    fs::remove(ownFolder);
    fs::rename(ownFolder + ".real", ownFolder);

    const std::string location = root_ + "/Applications/Own";
    const auto before = Now();
    const std::string json = ownFolder + "/Application.json";
    const std::string original = lftest::ReadFile(json);
    // Each change comes with its undo, so that the next case starts from the sealed content and
    // fails for its own reason alone.
    const struct {
        const char* what;
        std::function<void()> change, undo;
    } cases[] = {
        {"a file added", [&] { Plant(ownFolder + "/planted.sh", marker_); },
         [&] { fs::remove(ownFolder + "/planted.sh"); }},
        {"a byte changed", [&] { lftest::WriteFile(json, original + " "); }, [&] { lftest::WriteFile(json, original); }},
        {"a link added", [&] { fs::create_symlink(target_ + "/victim.txt", ownFolder + "/victim"); },
         [&] { fs::remove(ownFolder + "/victim"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        // The path and the code are right this time and the content is not, which is answered with
        // 3002 where a wrong folder gave 3006.
        EXPECT_EQ(Code(parent.ask(Line("installQVProduct", Product(Driver("LFSAMPLE", ownFolder), location)), ends)),
                  "qvInstallError 3002");
        c.undo();
    }
    // The location asked for lies below the listed root, so this also shows that no part of the
    // product was put there.
    EXPECT_EQ(Changes(before, Now()), "");
    EXPECT_FALSE(fs::exists(marker_));
}

TEST_F(HostileParent, InstallsOnlyWhereTheUserMayWrite) {
    const std::string bundle = Bundle(lftest::BuiltProductBundle(), "bundle", false);
    auto env = Env();
    // Matters for the last part of this test, where a thread looks every 5 ms for the first
    // installed file and has to act before the install is over.
    env.push_back({"TRV_QVIM_PAUSE_MS", "500"});
    Tool tool(bundle + "/Install.app/Contents/MacOS/Install", Socket("root.sock"), user_.uid(), env);
    ASSERT_TRUE(tool.started());
    UserParent parent(user_, bundle + "/Install.app/Contents/MacOS/Install", Socket("root.sock"));
    ASSERT_TRUE(parent.connected()) << Log();
    const std::vector<std::string> ends{"qvInstallComplete", "qvInstallError"};
    const std::string driver = Driver("LFSAMPLE", bundle + "/products/SampleProduct");
    const std::string payload = bundle + "/products/SampleProduct";

    // A folder of the user's holding root's file, and one inside a folder the user cannot enter.
    const std::string holding = home_ + "/holding";
    fs::create_directories(holding);
    // The folder changes owner before the file is written, so the file inside stays root's.
    ChownTree(holding, user_.uid(), user_.gid());
    lftest::WriteFile(holding + "/Application.json", "root's");
    chmod((holding + "/Application.json").c_str(), 0644);
    // One inside a folder the user cannot enter.
    const std::string closed = scratch_ / "closed/inner";
    fs::create_directories(closed);
    // The inner folder is the user's, but its parent lets only root through. Looking at the owner
    // of the last folder alone would wrongly accept it.
    chmod((scratch_ / "closed").c_str(), 0700);
    ChownTree(closed, user_.uid(), user_.gid());
    const auto before = Now();
    // The root-only folder: refused, resumable.
    auto answer = parent.ask(Line("installQVProduct", Product(driver, target_)), ends);
    EXPECT_EQ(Code(answer), "qvInstallError 3001");
    EXPECT_EQ(Field(answer.second, "/messageData/errorData/isResumable"), "true");
    Cancel(parent);
    // The user's folder: root's file there is not replaced.
    answer = parent.ask(Line("installQVProduct", Product(driver, holding)), ends);
    EXPECT_EQ(Code(answer), "qvInstallError 3001");
    // The message has to name the file that stood in the way.
    EXPECT_NE(answer.second.find("Application.json"), std::string::npos) << answer.second;
    Cancel(parent);
    EXPECT_EQ(Code(parent.ask(Line("installQVProduct", Product(driver, closed)), ends)), "qvInstallError 3001");
    Cancel(parent);
    EXPECT_EQ(Changes(before, Now()), "");

    // An empty folder of the user's: everything there is the user's.
    const std::string chosen = home_ + "/chosen";
    fs::create_directories(chosen);
    ChownTree(chosen, user_.uid(), user_.gid());
    EXPECT_EQ(parent.ask(Line("installQVProduct", Product(driver, chosen)), ends).first, "qvInstallComplete") << Log();
    EXPECT_TRUE(SameTree(payload, chosen));
    // A helper with root's rights could easily leave files owned by root here, so user and group
    // are checked on every entry.
    for (const auto& entry : fs::recursive_directory_iterator(chosen)) {
        struct stat st;
        lstat(entry.path().c_str(), &st);
        EXPECT_EQ(st.st_uid, user_.uid()) << entry.path();
        EXPECT_EQ(st.st_gid, user_.gid()) << entry.path();
    }

    // Its uninstall removes there only what the user owns.
    fs::remove(chosen + "/Application.json");
    lftest::WriteFile(chosen + "/Application.json", "root's");
    // The request carries no location, yet the files in the chosen folder go: the helper finds the
    // place from its earlier install.
    EXPECT_EQ(parent.ask(Line("uninstallQVProduct", Product(driver)), {"qvUninstallComplete", "qvUninstallError"}).first,
              "qvUninstallComplete");
    EXPECT_EQ(lftest::ReadFile(chosen + "/Application.json"), "root's");
    EXPECT_FALSE(fs::exists(chosen + "/Sample.app"));

    // The folder swapped for a link to the root-only folder after the first file.
    const std::string swapped = home_ + "/swapped";
    fs::create_directories(swapped);
    ChownTree(swapped, user_.uid(), user_.gid());
    // Only the root-only folder is listed, since the home is meant to change in this part.
    const auto inTarget = Listing({target_});
    const std::string request = Line("installQVProduct", Product(driver, swapped));
    std::thread swap([&] {
        for (int i = 0; i < 4000; ++i) {
            std::error_code ec;
            // On an error is_empty returns false, which would look like a filled folder, so ec is
            // checked as well. The thread gives up after 4000 rounds of 5 ms, about 20 seconds.
            if (!fs::is_empty(swapped, ec) && !ec) {
                fs::rename(swapped, swapped + ".moved");
                fs::create_directory_symlink(target_, swapped);
                return;
            }
            std::this_thread::sleep_for(5ms);
        }
    });
    // The answer is not checked: the install may end either way, as long as nothing reaches the
    // root-only folder.
    parent.ask(request, ends);
    swap.join();
    // Shows that the swap really took place; without it the next check would prove nothing.
    EXPECT_TRUE(fs::is_symlink(swapped));
    EXPECT_EQ(Changes(inTarget, Listing({target_})), "");
}

TEST_F(HostileParent, RunsOnlyTheSignedExternalInstallerAsTheUser) {
    const std::string suite = Bundle(lftest::BuiltSuiteBundle(), "suite", true);
    Tool tool(suite + "/Install.app/Contents/MacOS/Install", Socket("suite.sock"), user_.uid(), Env());
    ASSERT_TRUE(tool.started());
    UserParent parent(user_, suite + "/Install.app/Contents/MacOS/Install", Socket("suite.sock"));
    ASSERT_TRUE(parent.connected()) << Log();
    const std::vector<std::string> ends{"thirdPartyInstallComplete", "thirdPartyInstallError"};
    const std::string helper = suite + "/products/SuiteHelper";
    // Every request names the root-only folder as its default folder. The last check of the test
    // looks there, to show that the signed default was used and not this one.
    auto Request = [&](const std::string& path, const std::string& arguments, const std::string& location,
                       const std::string& language = "en_US") {
        return Line("installThirdPartyProduct",
                    getMessageXMLForData({{"path", path},
                                          {"arguments", arguments},
                                          {"successExitCodes", "0"},
                                          {"installLocation", location},
                                          {"installLanguage", language},
                                          {"platform", "osx10-64"},
                                          {"defaultInstallDir", target_}}));
    };
    const std::string program = helper + "/install.sh";
    const std::string chosen = home_ + "/chosen";
    fs::create_directories(chosen);
    ChownTree(chosen, user_.uid(), user_.gid());
    const std::string text = lftest::ReadFile(helper + "/helper.txt");

    const auto stages = Stages();
    const auto before = Now();
    // The refused requests differ from the good one in one point each: a literal path in the
    // arguments, a location the user may not write to, a language that is itself a token, and a
    // program outside the product's folder.
    EXPECT_EQ(Code(parent.ask(Request(program, "--quiet#@#" + target_ + "/tp", ""), ends)),
              "thirdPartyInstallError 1");
    EXPECT_EQ(Code(parent.ask(Request(program, "--quiet#@#[installDir]", target_), ends)), "thirdPartyInstallError 1");
    EXPECT_EQ(Code(parent.ask(Request(program, "--quiet#@#[installDir]", chosen, "[installDir]"), ends)),
              "thirdPartyInstallError 1");
    EXPECT_EQ(Code(parent.ask(Request(suite + "/Install.app/Contents/MacOS/Install", "--quiet#@#[installDir]", chosen),
                              ends)),
              "thirdPartyInstallError 1");
    // The program itself is unchanged here. A single extra file beside it is enough for a refusal,
    // and so is the changed text file after it.
    Plant(helper + "/planted.sh", marker_);
    EXPECT_EQ(Code(parent.ask(Request(program, "--quiet#@#[installDir]", chosen), ends)), "thirdPartyInstallError 1");
    fs::remove(helper + "/planted.sh");
    lftest::WriteFile(helper + "/helper.txt", text + "changed");
    EXPECT_EQ(Code(parent.ask(Request(program, "--quiet#@#[installDir]", chosen), ends)), "thirdPartyInstallError 1");
    lftest::WriteFile(helper + "/helper.txt", text);
    // The files were put back by root, so the folder is given to the user again before the good
    // request.
    ChownTree(helper, user_.uid(), user_.gid());
    EXPECT_EQ(Changes(before, Now()), "");
    EXPECT_FALSE(fs::exists(marker_));
    // No private copy is left behind (other tests' copies come and go).
    for (const std::string& stage : Stages()) {
        // A copy that is new since the start is looked at a second time, so one that has gone in
        // the meantime is not counted.
        if (!stages.count(stage)) {
            EXPECT_FALSE(fs::exists(stage)) << stage;
        }
    }

    // The signed request into the user's folder runs as the user.
    EXPECT_EQ(parent.ask(Request(program, "--quiet#@#[installDir]", chosen), ends).first, "thirdPartyInstallComplete")
        << Log();
    struct stat st;
    ASSERT_EQ(stat((chosen + "/helper.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, user_.uid());
    // Without a location: the signed default folder, as root.
    EXPECT_EQ(parent.ask(Request(program, "--quiet#@#[installDir]", ""), ends).first, "thirdPartyInstallComplete");
    // Asserted, because st still holds the values of the user's file and a failed call would leave
    // them for the next check.
    ASSERT_EQ(stat((root_ + "/Applications/Suite Helper/helper.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_FALSE(fs::exists(target_ + "/helper.txt"));
}

}  // namespace

namespace {

TEST_F(HostileParent, TheBoxCopyServesOnlyTheStartingHelpersBundle) {
    const std::string bundle = Bundle(lftest::BuiltProductBundle(), "bundle", false);
    const std::string suite = Bundle(lftest::BuiltSuiteBundle(), "suite", true);
    // Replaces the installer in another bundle than the one the helper was started from, so any
    // run of it would leave the marker.
    Plant(suite + "/products/SuiteHelper/install.sh", marker_);
    Tool tool(bundle + "/Install.app/Contents/MacOS/Install", Socket("root.sock"), user_.uid(), Env());
    ASSERT_TRUE(tool.started());
    UserParent parent(user_, bundle + "/Install.app/Contents/MacOS/Install", Socket("root.sock"));
    ASSERT_TRUE(parent.connected()) << Log();
    const std::vector<std::string> orvel{"orvelInstallComplete", "orvelInstallError"};
    // Puts the installer's copy into the box, which the relaunch below needs; hence the ASSERT.
    ASSERT_EQ(parent.ask(Line("installOrvel", getMessageXMLForData("IsZEBRequired", "false")), orvel).first,
              "orvelInstallComplete")
        << Log();

    // The box copy is told the starting helper's bundle, whatever the request names.
    const std::string before = Log();
    // With no names to wait for, ask() cannot match anything. It sends the line and collects
    // output for up to three seconds, and its "timeout" result is dropped.
    parent.ask(Line("@launchSelfFromQVBox",
                    getMessageXMLForData({{"pipename", "ignored"}, {"isNonZQ", "false"}, {"sourceFolder", suite}})),
               {}, 3000);
    // Waits up to ten more seconds for the line in the log. The search starts at the old length,
    // so an entry from before the relaunch does not count.
    for (int i = 0; i < 200 && Log().find("sourcePath for parent ESD", before.size()) == std::string::npos; ++i)
        std::this_thread::sleep_for(50ms);
    for (const std::string& line : parent.lines()) EXPECT_NE(line, "relaunch\tfailed");
    const std::string boxLog = Log().substr(before.size());
    // The line feed makes the match exact: a longer path that merely begins with the bundle's
    // would not pass.
    EXPECT_NE(boxLog.find("sourcePath for parent ESD " + bundle + "\n"), std::string::npos) << boxLog;
    EXPECT_EQ(boxLog.find("sourcePath for parent ESD " + suite), std::string::npos) << boxLog;

    const auto answer = parent.ask(
        Line("installThirdPartyProduct", getMessageXMLForData({{"path", suite + "/products/SuiteHelper/install.sh"},
                                                                {"arguments", "--quiet#@#[installDir]"},
                                                                {"successExitCodes", "0"},
                                                                {"installLocation", ""},
                                                                {"installLanguage", "en_US"},
                                                                {"platform", "osx10-64"}})),
        {"thirdPartyInstallComplete", "thirdPartyInstallError"});
    EXPECT_EQ(Code(answer), "thirdPartyInstallError 1") << Log();
    EXPECT_FALSE(fs::exists(marker_));

    const std::string daxBefore = lftest::ReadFile(root_ + "/Library/Logs/TarvoDAX.log");
    EXPECT_EQ(parent.ask(Line("installOrvel", getMessageXMLForData("IsZEBRequired", "false")), orvel).first,
              "orvelInstallComplete")
        << Log();
    // Cuts off what the first install logged, so both checks look at the second install, the one
    // made after the request that named the other bundle.
    const std::string dax = lftest::ReadFile(root_ + "/Library/Logs/TarvoDAX.log").substr(daxBefore.size());
    const std::string common = bundle + "/common/";
    EXPECT_NE(dax.find("sourcePath: " + common), std::string::npos) << dax;
    EXPECT_EQ(dax.find("sourcePath: " + suite), std::string::npos) << dax;
}

}  // namespace
