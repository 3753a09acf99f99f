// The halvo binary in a real terminal: a tmux session of its own, read back with capture-pane.
#pragma once

#include <fcntl.h>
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

class TmuxSession {
public:
    // Starts `halvo` (behind `launcher`, when given) with `redirection` in `folder`, in an 80 by 25
    // terminal, once the pane's output is being recorded.
    TmuxSession(const std::string& folder, const std::string& redirection = "", const std::string& environment = "-u NO_COLOR",
                int columns = 80, int rows = 25, const std::string& launcher = "") {
        static int sessions = 0;
        socket = "halvo-test-" + std::to_string(getpid()) + "-" + std::to_string(++sessions);
        control = std::filesystem::temp_directory_path() / socket;
        std::filesystem::create_directories(control);
        std::ofstream(control + "/run.sh")
            << "while [ ! -e '" << control << "/go' ]; do sleep 0.02; done\n"
            << "env " << environment << " sh -c 'echo $$ > \"" << control << "/pid\"; exec " << launcher << " \"" << HALVO_BINARY << "\" "
            << redirection << "'\n"
            << "echo $? > '" << control << "/rc'\n"
            << "exec sleep 120\n";
        tmux("-f /dev/null new-session -d -x " + std::to_string(columns) + " -y " + std::to_string(rows) + " -c '" +
             folder + "' 'sh " + control + "/run.sh'");
        tmux("set-option -g status off");
        tmux("pipe-pane -o 'cat >> " + control + "/raw'");
        std::ofstream(control + "/go") << "go";
    }
    ~TmuxSession() {
        tmux("kill-server");
        std::filesystem::remove_all(control);
    }

    std::string tmux(const std::string& arguments) const {
        return runCommand("tmux -L " + socket + " " + arguments + " 2>&1");
    }
    ShownScreen screen() const { return parseCapture(tmux("capture-pane -e -p")); }
    // Column, row (0-based) and whether the cursor shows.
    std::string cursor() const { return tmux("display-message -p '#{cursor_x},#{cursor_y},#{cursor_flag}'"); }
    std::string raw() const { return readFile(control + "/raw"); }
    // The terminal type that tmux gives its panes.
    std::string terminalType() const {
        std::string type = tmux("show-options -gv default-terminal");
        while (!type.empty() && type.back() == '\n') type.pop_back();
        return type;
    }
    std::string returnCode() const { return readFile(control + "/rc"); }
    std::string pid() const { return readFile(control + "/pid"); }
    void sendKeys(const std::string& keys) const { tmux("send-keys " + keys); }

    // The input modes of the pane's terminal, as any program in it would see them.
    std::optional<termios> paneModes() const {
        std::string tty = tmux("display-message -p '#{pane_tty}'");
        while (!tty.empty() && tty.back() == '\n') tty.pop_back();
        const int descriptor = open(tty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
        if (descriptor < 0) return std::nullopt;
        termios modes {};
        const bool got = tcgetattr(descriptor, &modes) == 0;
        close(descriptor);
        return got ? std::optional<termios>(modes) : std::nullopt;
    }
    // The prompt reads its key with the terminal's signal keys off, and only after it has
    // discarded the keys typed before: a key sent from now on is the one it reads.
    bool waitingForKey() const {
        const std::optional<termios> modes = paneModes();
        return modes && (modes->c_lflag & ISIG) == 0;
    }
    bool waitForKeyWait(double seconds = 10) const {
        return waitFor([this] { return waitingForKey(); }, seconds);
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
    bool waitForEnd(double seconds = 10) const {
        return waitFor([this] { return !returnCode().empty(); }, seconds);
    }

private:
    std::string socket;
    std::string control;
};
