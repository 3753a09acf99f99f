// The halvo binary in a real terminal: a tmux session of its own, read back with capture-pane.
#pragma once

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "binaryRun.h"

inline std::string runCommand(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t got;
        while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0) output.append(buffer, got);
        pclose(pipe);
    }
    return output;
}

inline bool haveCommand(const std::string& name) { return runCommand("command -v " + name).size() > 0; }
inline bool haveTmux() { return haveCommand("tmux"); }

// CI insists on every tool; elsewhere a machine without one runs the other tests.
#define REQUIRE_COMMAND(name)                                                   \
    do {                                                                        \
        if (!haveCommand(name)) {                                               \
            if (getenv("CI") != nullptr) FAIL() << name << " is not installed"; \
            GTEST_SKIP() << name << " is not installed";                        \
        }                                                                       \
    } while (false)

// The bytes of a terminal's capability, as its terminfo description gives them.
inline std::string capabilityOf(const std::string& terminal, const std::string& capability) {
    return runCommand("tput -T " + terminal + " " + capability + " 2>/dev/null");
}

// One cell as the terminal shows it: the character, its foreground and background as color
// numbers of the 16-color palette (-1 for the terminal's default), and whether it is bold.
struct ShownCell {
    char character = ' ';
    int foreground = -1;
    int background = -1;
    bool bold = false;
};
using ShownScreen = std::vector<std::vector<ShownCell>>;

// Reads capture-pane -e output: text with ECMA-48 color sequences.
inline ShownScreen parseCapture(const std::string& capture) {
    constexpr int paletteOf[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // ECMA-48 order to palette order
    ShownScreen screen;
    std::vector<ShownCell> row;
    int foreground = -1;
    int background = -1;
    bool bold = false;
    for (size_t i = 0; i < capture.size(); ++i) {
        const char c = capture[i];
        if (c == '\n') {
            screen.push_back(row);
            row.clear();
        } else if (c == '\x1b' && i + 1 < capture.size() && capture[i + 1] == '[') {
            const size_t end = capture.find_first_of("ABCDEFGHJKSTfmsu", i + 2);
            if (end == std::string::npos) break;
            if (capture[end] == 'm') {
                std::stringstream codes(capture.substr(i + 2, end - i - 2));
                std::string code;
                while (std::getline(codes, code, ';')) {
                    const int n = code.empty() ? 0 : std::stoi(code);
                    if (n == 0) foreground = background = -1;
                    if (n == 0 || n == 22) bold = false;
                    else if (n == 1) bold = true;
                    else if (n >= 30 && n <= 37) foreground = paletteOf[n - 30];
                    else if (n >= 90 && n <= 97) foreground = paletteOf[n - 90] + 8;
                    else if (n == 39) foreground = -1;
                    else if (n >= 40 && n <= 47) background = paletteOf[n - 40];
                    else if (n == 49) background = -1;
                }
            }
            i = end;
        } else {
            row.push_back(ShownCell{c, foreground, background, bold});
        }
    }
    if (!row.empty()) screen.push_back(row);
    return screen;
}

inline std::string rowText(const ShownScreen& screen, int row) {
    std::string text;
    if (row - 1 < static_cast<int>(screen.size())) {
        for (const ShownCell& cell : screen[row - 1]) text += cell.character;
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// Single quotes around `text` for sh, whatever it holds.
inline std::string shellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

inline std::string withoutLineEnd(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// A window title that the pane's command sets once halvo has ended: its output has all been
// recorded when this has.
inline const std::string endMark = "\x1b]2;halvo ended\x07";

// A tmux server of its own with one pane, read back with capture-pane, and the halvo process in it.
class TmuxPane {
public:
    TmuxPane(const TmuxPane&) = delete;
    TmuxPane& operator=(const TmuxPane&) = delete;
    ~TmuxPane() {
        tmux("kill-server");
        std::filesystem::remove_all(control);
    }

    std::string tmux(const std::string& arguments) const {
        return runCommand("tmux -L " + socket + " " + arguments + " 2>&1");
    }
    ShownScreen screen() const { return parseCapture(tmux("capture-pane -e -p")); }
    // Column, row (0-based) and whether the cursor shows.
    std::string cursor() const { return tmux("display-message -p '#{cursor_x},#{cursor_y},#{cursor_flag}'"); }
    // What the pane received, up to the mark that a finished run leaves.
    std::string raw() const {
        const std::string received = readFile(control + "/raw");
        return received.substr(0, received.find(endMark));
    }
    // The terminal type that tmux gives its panes.
    std::string terminalType() const { return withoutLineEnd(tmux("show-options -gv default-terminal")); }
    void sendKeys(const std::string& keys) const { tmux("send-keys " + keys); }

    // The input modes of the pane's terminal, as any program in it would see them.
    std::optional<termios> paneModes() const {
        const std::string tty = withoutLineEnd(tmux("display-message -p '#{pane_tty}'"));
        const int descriptor = open(tty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
        if (descriptor < 0) return std::nullopt;
        termios modes {};
        const bool got = tcgetattr(descriptor, &modes) == 0;
        close(descriptor);
        return got ? std::optional<termios>(modes) : std::nullopt;
    }
    // Gives the pane a new size, and waits until its terminal has it: the programs in it have
    // been told by then.
    bool resize(int columns, int rows) const {
        tmux("resize-window -x " + std::to_string(columns) + " -y " + std::to_string(rows));
        const std::string tty = withoutLineEnd(tmux("display-message -p '#{pane_tty}'"));
        return waitFor([&] {
            const int descriptor = open(tty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
            winsize size {};
            const bool got = descriptor >= 0 && ioctl(descriptor, TIOCGWINSZ, &size) == 0;
            if (descriptor >= 0) close(descriptor);
            return got && size.ws_col == columns && size.ws_row == rows;
        });
    }
    // The prompt reads its key with the terminal's signal keys off, set only after it has
    // discarded the keys typed before: a key sent from then on is the one it reads.
    bool inKeyMode() const {
        const std::optional<termios> modes = paneModes();
        return modes && (modes->c_lflag & ISIG) == 0;
    }
    // In the key mode and asleep: the prompt waits for its key and has found none typed.
    bool waitingForKey() const { return inKeyMode() && halvoSleeps(); }
    bool waitForKeyWait(double seconds = 10) const {
        return waitFor([this] { return waitingForKey(); }, seconds);
    }

    // The halvo process, once its shell has written its number.
    std::string pid() const { return withoutLineEnd(readFile(control + "/pid")); }
    // halvo has started and sleeps in a call: a read, a pause, or a write the terminal holds back.
    bool halvoSleeps() const {
        const std::string stat = readFile("/proc/" + pid() + "/stat");
        return !pid().empty() && stat.find(" (halvo) S ") != std::string::npos;
    }
    bool halvoStopped() const { return readFile("/proc/" + pid() + "/stat").find(" (halvo) T ") != std::string::npos; }
    bool halvoGone() const {
        if (pid().empty()) return false;
        const std::string stat = readFile("/proc/" + pid() + "/stat");
        return stat.empty() || stat.find(") Z ") != std::string::npos;
    }

    // Waits up to `seconds` for `condition`; true when it came.
    static bool waitFor(const std::function<bool()>& condition, double seconds = 10) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
        while (std::chrono::steady_clock::now() < until) {
            if (condition()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return condition();
    }

    // Lets the halvo command wait no longer.
    void go() const { std::ofstream(control + "/go") << "go"; }

    std::string control;  // a folder of the test's own, for the files of the run

protected:
    TmuxPane() {
        static int sessions = 0;
        socket = "halvo-test-" + std::to_string(getpid()) + "-" + std::to_string(++sessions);
        control = std::filesystem::temp_directory_path() / socket;
        std::filesystem::create_directories(control);
    }
    // Runs `command` in a new pane of `columns` by `rows`, its output recorded from the start.
    void start(const std::string& folder, int columns, int rows, const std::string& command) {
        tmux("-f /dev/null new-session -d -x " + std::to_string(columns) + " -y " + std::to_string(rows) + " -c '" +
             folder + "' " + shellQuoted(command));
        tmux("set-option -g status off");
        tmux("pipe-pane -o 'cat >> " + control + "/raw'");
    }
    // A command line that runs halvo, with its number written down, once the file `go` exists.
    std::string halvoCommand(const std::string& launcher, const std::string& redirection) const {
        return "sh -c 'echo $$ > \"" + control + "/pid\"; while [ ! -e \"" + control + "/go\" ]; do sleep 0.02; done; exec " +
               launcher + " \"" + HALVO_BINARY + "\" " + redirection + "'";
    }

private:
    std::string socket;
};

// halvo run once in a pane of its own.
class TmuxSession : public TmuxPane {
public:
    // Starts `halvo` (behind `launcher`, when given) with `redirection` in `folder`, in an 80 by 25
    // terminal, once the pane's output is being recorded.
    TmuxSession(const std::string& folder, const std::string& redirection = "", const std::string& environment = "-u NO_COLOR",
                int columns = 80, int rows = 25, const std::string& launcher = "") {
        std::ofstream(control + "/run.sh") << "env " << environment << " " << halvoCommand(launcher, redirection) << "\n"
                                           << "status=$?\n"
                                           << "printf '\\033]2;halvo ended\\007'\n"
                                           << "echo $status > '" << control << "/rc'\n"
                                           << "exec sleep 120\n";
        start(folder, columns, rows, "sh " + control + "/run.sh");
        go();
    }

    std::string returnCode() const { return readFile(control + "/rc"); }
    bool waitForEnd(double seconds = 10) const {
        return waitFor(
            [this] { return !returnCode().empty() && readFile(control + "/raw").find(endMark) != std::string::npos; },
            seconds);
    }
};

// An interactive shell with job control in a pane, where a test types what a user would.
class TmuxShell : public TmuxPane {
public:
    // `shell` is "bash" or "dash"; `environment` holds settings that halvo inherits.
    TmuxShell(const std::string& shell, const std::string& folder, const std::string& environment = "") {
        const std::string options = shell == "bash" ? " --norc --noprofile -i" : " -i";
        start(folder, 80, 25,
              "env -i PATH=\"$PATH\" HOME=/tmp TERM=\"$TERM\" HISTFILE=/dev/null ENV=/dev/null PS1='$ ' " + environment + " " +
                  shell + options);
    }

    // Types `line` and Enter.
    void type(const std::string& line) const {
        tmux("send-keys -l " + shellQuoted(line));
        tmux("send-keys Enter");
    }
    // Types a command line that writes `name` in the test's folder, and waits for that file.
    std::string typeAndRead(const std::string& line, const std::string& name) const {
        const std::string file = control + "/" + name;
        type(line + " > " + file + ".part && mv " + file + ".part " + file);
        waitFor([&] { return std::filesystem::exists(file); });
        return readFile(file);
    }
    // Types the command line that runs halvo, which starts at go().
    void typeHalvo() const { type(halvoCommand("", "")); }
    // Starts halvo with the terminal's output held back (Ctrl-S): it sleeps in its first drawing,
    // during the run, with break checking off.
    bool startHeld() const {
        typeHalvo();
        if (!waitFor([&] { return !pid().empty(); })) return false;
        sendKeys("C-s");
        go();
        return waitFor([&] { return halvoSleeps(); });
    }
};
