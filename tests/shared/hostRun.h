// The host machine in a test: files from a temporary folder, no terminal, the end and the report caught.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/host/hostMachine.h"
#include "programRun.h"

// A temporary folder that goes away with the test.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "halvo-test-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~TempFolder() { std::filesystem::remove_all(path); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // Writes `contents` to the file at `relative`, making the folders on the way.
    void write(const std::string& relative, const std::string& contents) const {
        const std::filesystem::path file = std::filesystem::path(path) / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << contents;
    }
    std::string operator/(const std::string& relative) const { return path + "/" + relative; }

    std::string path;
};

inline const char* const systemFiles[] = {"IBMBIO.COM", "IBMDOS.COM", "COMMAND.COM"};

// Made-up bytes for a system file, with CR, LF and NUL in them.
inline std::string systemFileContents(const std::string& name) {
    return std::string("MZ\r\n\0\0", 6) + name + "\n\r\r\n" + std::string(700, 'x');
}

// A folder with "halvo.cfg" naming C:\ORIG and C:\COPY, both holding the three files alike.
struct CheckFolder : TempFolder {
    CheckFolder() {
        write("halvo.cfg", "C:\\ORIG\r\nC:\\COPY\r\n");
        for (const char* name : systemFiles) {
            write(std::string("ORIG/") + name, systemFileContents(name));
            write(std::string("COPY/") + name, systemFileContents(name));
        }
    }
};

class TestHost : public HostMachine {
public:
    explicit TestHost(HostDrives drives) : HostMachine(settingsFor(std::move(drives))) {}
    explicit TestHost(const std::string& folderOfC) : TestHost(HostDrives::single(folderOfC)) {}

    void endProcess(uint8_t returnCode) override {
        refresh();
        restoreHost();
        throw ProcessEnded{returnCode};
    }
    void directConsoleOutput(uint8_t byte) override { output += static_cast<char>(byte); }
    uint16_t deviceInformation(uint16_t handle, uint16_t& information) override {
        if (handle > 1) return HostMachine::deviceInformation(handle, information);
        information = deviceWord::fileOn(2);  // standard input and output are files
        return 0;
    }
    uint16_t writeHandle(uint16_t handle, const uint8_t* bytes, uint16_t count, uint16_t& written) override {
        output.append(reinterpret_cast<const char*>(bytes), count);
        written = count;
        return handle == 1 ? 0 : 5;
    }
    uint16_t readHandle(uint16_t handle, uint8_t* buffer, uint16_t count, uint16_t& delivered) override {
        ++reads;
        return HostMachine::readHandle(handle, buffer, count, delivered);
    }
    uint16_t readWindow(uint16_t handle, uint8_t* buffer, uint16_t count, uint16_t most, ReadWindow& window) override {
        const uint16_t refusal = HostMachine::readWindow(handle, buffer, count, most, window);
        reads += window.made;
        return refusal;
    }
    uint16_t readInTurn(uint16_t first, uint16_t second, uint16_t count, uint16_t turns, ReadWindow& firstWindow,
                        ReadWindow& secondWindow) override {
        const uint16_t refusal = HostMachine::readInTurn(first, second, count, turns, firstWindow, secondWindow);
        if (refusal == 0) reads += firstWindow.made + secondWindow.made;
        return refusal;
    }

    std::string output;
    int reads = 0;

private:
    static HostSettings settingsFor(HostDrives drives) {
        HostSettings settings;
        settings.drives = std::move(drives);
        settings.useTerminal = false;
        return settings;
    }
};
