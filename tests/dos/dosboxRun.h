// Running HALVO.COM in a headless DOSBox: a scratch folder per run with its own HOME, conf and
// batch file, the tree mounted as C:, and RUNNER.COM's dump of the screen read back.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "binaryRun.h"
#include "hostRun.h"

// The text buffer and cursor that RUNNER.COM found after the program ended.
struct ScreenDump {
    uint16_t result = 0;     // INT 21h 4Dh: return code in the low byte, kind of end in the high byte
    uint16_t execError = 0;  // nonzero when the program could not be started
    uint8_t mode = 0;
    uint16_t columns = 0;
    uint8_t rows = 0;
    uint8_t page = 0;
    uint8_t cursorRow = 0;  // 0-based, as INT 10h 03h gives it
    uint8_t cursorColumn = 0;
    uint16_t cursorShape = 0;
    uint16_t shapeBefore = 0;
    uint8_t keyWaits = 0;        // calls of INT 21h AX=0C07h
    uint8_t breakChecking = 0;  // after the run; the runner turns it on before
    uint16_t codeSegment = 0;   // where the program made its first INT 21h call
    uint8_t openAccess = 0;     // the access bytes of every open, or-ed together
    uint8_t opens = 0;
    uint8_t breakCheckingCalls = 0;  // console calls that look for Ctrl-C
    uint8_t criticalAnswer = 0xFF;   // what the program's handler answered the runner's INT 24h
    uint16_t promptPauseTicks = 0;   // from the last character written to the first wait for a key
    uint16_t programParagraphs = 0;  // the memory DOS gave the program
    std::string cells;     // character and attribute of each cell, row after row
    std::string cellsBefore;
    bool valid = false;
};

struct DosSetup {
    std::string machine = "svga_s3";
    std::string version;                 // for "ver set", e.g. "2 0"; empty leaves DOSBox's 5.00
    std::string output = "Y:\\OUT.TXT";  // where standard output goes; empty for the console
    bool inputFromNul = false;
    std::string directory;               // the current directory of C:, empty for the root
    std::map<char, std::string> drives;  // further letters, each a folder of the tree
    std::string imageMount;              // imgmount's arguments after the letter: C: an image instead of the tree
    std::string runnerFlags;             // besides "K", the runner's: see runner.S
    std::string arguments;               // HALVO.COM's command tail
};

struct DosRun {
    bool ended = false;          // DOSBox ran the batch file to its end and quit
    bool errorLevelSet = false;  // the batch file saw ERRORLEVEL 1 or more
    std::string output;          // what the program wrote to the redirected standard output
    ScreenDump screen;
    std::string log;  // DOSBox's own messages, for a failing test
};

inline bool haveDosbox() { return std::system("command -v dosbox >/dev/null 2>&1") == 0; }

inline uint16_t wordAt(const std::string& bytes, size_t offset) {
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[offset]) | static_cast<uint8_t>(bytes[offset + 1]) << 8);
}

// The dump's layout is written down in runner.S.
inline ScreenDump readDump(const std::string& bytes) {
    constexpr size_t headerBytes = 32;
    ScreenDump dump;
    if (bytes.size() < headerBytes) return dump;
    dump.result = wordAt(bytes, 0);
    dump.execError = wordAt(bytes, 2);
    dump.mode = static_cast<uint8_t>(bytes[4]);
    dump.columns = wordAt(bytes, 5);
    dump.rows = static_cast<uint8_t>(static_cast<uint8_t>(bytes[7]) + 1);
    dump.page = static_cast<uint8_t>(bytes[10]);
    dump.cursorColumn = static_cast<uint8_t>(bytes[11]);
    dump.cursorRow = static_cast<uint8_t>(bytes[12]);
    dump.cursorShape = wordAt(bytes, 13);
    dump.shapeBefore = wordAt(bytes, 15);
    dump.keyWaits = static_cast<uint8_t>(bytes[17]);
    dump.breakChecking = static_cast<uint8_t>(bytes[20]);
    dump.codeSegment = wordAt(bytes, 22);
    dump.openAccess = static_cast<uint8_t>(bytes[24]);
    dump.opens = static_cast<uint8_t>(bytes[25]);
    dump.breakCheckingCalls = static_cast<uint8_t>(bytes[26]);
    dump.criticalAnswer = static_cast<uint8_t>(bytes[27]);
    dump.promptPauseTicks = wordAt(bytes, 28);
    dump.programParagraphs = wordAt(bytes, 30);
    const size_t beforeBytes = wordAt(bytes, 18);
    const size_t afterBytes = size_t{dump.rows == 1 ? uint8_t{25} : dump.rows} * dump.columns * 2;
    if (bytes.size() != headerBytes + afterBytes + beforeBytes) return dump;
    dump.cells = bytes.substr(headerBytes, afterBytes);
    dump.cellsBefore = bytes.substr(headerBytes + afterBytes);
    dump.valid = true;
    return dump;
}

inline std::string dosboxConf(const std::string& machine) {
    return "[sdl]\noutput=surface\n[render]\nframeskip=10\n[cpu]\ncycles=max\n[mixer]\nnosound=true\n"
           "[speaker]\npcspeaker=false\ntandy=off\ndisney=false\n[sblaster]\nsbtype=none\n[gus]\ngus=false\n"
           "[midi]\nmpu401=none\n[dosbox]\nmachine=" +
           machine + "\n";
}

// A hang (a prompt nobody answers, a program that never ends) is ended after this long, well
// inside the test's own CTest timeout, so no DOSBox outlives its test.
constexpr int dosboxDeadlineSeconds = 45;

// Runs HALVO.COM in DOSBox with `tree` (or the image of `imageMount`) as C: and the current
// directory its root. The runner, the
// program and everything the run writes live on drive Y:, a scratch folder, so the tree stays as
// it was.
inline DosRun runInDosbox(const std::string& tree, const DosSetup& setup) {
    TempFolder scratch;
    const std::string tools = scratch / "Y";
    std::filesystem::create_directories(tools);
    std::filesystem::create_directories(scratch / "home");
    std::filesystem::copy_file(HALVO_COM, tools + "/HALVO.COM");
    std::filesystem::copy_file(HALVO_RUNNER, tools + "/RUNNER.COM");
    scratch.write("dosbox.conf", dosboxConf(setup.machine));

    std::string batch = "@ECHO OFF\r\n";
    if (!setup.version.empty()) batch += "VER SET " + setup.version + "\r\n";
    if (!setup.directory.empty()) batch += "CD " + setup.directory + "\r\n";
    batch += "Y:\\RUNNER.COM K" + setup.runnerFlags + " Y:\\SCREEN.DAT Y:\\HALVO.COM";
    if (!setup.arguments.empty()) batch += " " + setup.arguments;
    if (!setup.output.empty()) batch += " > " + setup.output;
    if (setup.inputFromNul) batch += " < NUL";
    batch += "\r\nIF ERRORLEVEL 1 ECHO set> Y:\\LEVEL.TXT\r\nECHO done> Y:\\DONE.TXT\r\n";
    scratch.write("Y/RUNIT.BAT", batch);

    const std::string mountC = setup.imageMount.empty() ? "mount c \"" + tree + "\"" : "imgmount c " + setup.imageMount;
    std::vector<std::string> arguments = {"dosbox", "-conf", scratch / "dosbox.conf", "-c", mountC};
    for (const auto& [letter, folder] : setup.drives) {
        arguments.push_back("-c");
        arguments.push_back(std::string("mount ") + letter + " \"" + tree + "/" + folder + "\"");
    }
    for (const std::string& command :
         {"mount y \"" + tools + "\"", std::string("c:"), std::string("call y:\\runit.bat"), std::string("exit")}) {
        arguments.push_back("-c");
        arguments.push_back(command);
    }

    const std::string logPath = scratch / "dosbox.log";
    const pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);
        const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int input = open("/dev/null", O_RDONLY);
        dup2(input, 0);
        dup2(log, 1);
        dup2(log, 2);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("HOME", (scratch / "home").c_str(), 1);
        std::vector<char*> argv;
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        execvp("dosbox", argv.data());
        _exit(121);
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(dosboxDeadlineSeconds);
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(-child, SIGKILL);
            waitpid(child, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    DosRun run;
    run.ended = std::filesystem::exists(tools + "/DONE.TXT");
    // DOSBox's shell opens a redirection before it looks at the IF, so the file is always there.
    run.errorLevelSet = readFile(tools + "/LEVEL.TXT").find("set") != std::string::npos;
    run.output = readFile(tools + "/OUT.TXT");
    run.screen = readDump(readFile(tools + "/SCREEN.DAT"));
    run.log = readFile(logPath);
    return run;
}
