// Running the built halvo binary in a folder, as a user would, for end-to-end tests.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

struct BinaryRun {
    int returnCode;
    std::string output;
};

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

// Runs `command` (the binary first) in `folder`, entered one component at a time so that it may be
// deeper than PATH_MAX; standard output to a file, input from /dev/null, in a session of its own,
// so that it has no terminal to draw on. `quietErrors` sends standard error to /dev/null too.
inline BinaryRun runIn(const std::string& folder, const std::vector<std::string>& command,
                       const std::vector<std::string>& environment = {}, bool quietErrors = false) {
    static int runs = 0;
    const std::string outputPath = std::filesystem::temp_directory_path() /
                                   ("halvo-output-" + std::to_string(getpid()) + "-" + std::to_string(++runs));
    const pid_t child = fork();
    if (child == 0) {
        setsid();
        if (folder.empty() || folder[0] != '/' || chdir("/") != 0) _exit(120);
        size_t start = 1;
        while (start < folder.size()) {
            const size_t end = std::min(folder.find('/', start), folder.size());
            if (end > start && chdir(folder.substr(start, end - start).c_str()) != 0) _exit(120);
            start = end + 1;
        }
        const int output = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int input = open("/dev/null", O_RDONLY);
        dup2(output, 1);
        dup2(input, 0);
        if (quietErrors) dup2(input, 2);
        // Only the three standard handles stay open, as for a program started from a shell.
        close_range(3, ~0U, 0);
        unsetenv("NO_COLOR");
        unsetenv("HALVO_DRIVE_C");
        // The C library fills what it allocates with garbage: memory left unset never reads as zeros.
        setenv("MALLOC_PERTURB_", "165", 0);
        for (const std::string& setting : environment) putenv(const_cast<char*>(setting.c_str()));
        std::vector<char*> arguments;
        for (const std::string& word : command) arguments.push_back(const_cast<char*>(word.c_str()));
        arguments.push_back(nullptr);
        execv(arguments[0], arguments.data());
        _exit(121);
    }
    int status = 0;
    waitpid(child, &status, 0);
    BinaryRun run{WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), readFile(outputPath)};
    std::filesystem::remove(outputPath);
    return run;
}

// Runs halvo in `folder` as a user would.
inline BinaryRun runHalvo(const std::string& folder, const std::vector<std::string>& environment = {}) {
    return runIn(std::filesystem::absolute(folder).string(), {HALVO_BINARY}, environment);
}

// Every file below `folder` with its contents, size and modification time: the tree as it stands.
inline std::map<std::string, std::string> snapshot(const std::string& folder) {
    std::map<std::string, std::string> tree;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        struct stat info {};
        lstat(entry.path().c_str(), &info);
        std::string state = std::to_string(info.st_mode) + " " + std::to_string(info.st_mtim.tv_sec) + "." +
                            std::to_string(info.st_mtim.tv_nsec);
        if (entry.is_regular_file()) state += " " + readFile(entry.path().string());
        tree[entry.path().string()] = state;
    }
    return tree;
}
