// The scripted machine's answers: configured values, an in-memory file table, a text screen of its own.
#include "platform/scripted/scriptedMachine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

ScriptedMachine::ScriptedMachine() : screen(80, 25) {}

// A process that a fault ended at once leaves its blocks behind, as DOS would reclaim them.
ScriptedMachine::~ScriptedMachine() {
    for (const auto& [block, bytes] : blocks) free(block);
}

void ScriptedMachine::resetScreen() { screen.setGeometry(columns, fontRowCount.value_or(25)); }

std::string ScriptedMachine::rowText(int row) const {
    std::string text;
    for (int column = 0; column < screen.columns(); ++column) text += static_cast<char>(screen.character(row - 1, column));
    return text;
}

uint16_t ScriptedMachine::strike(int& made, const Fault& fault) {
    ++made;
    if (fault.nth == 0 || made < fault.nth || (made > fault.nth && !fault.persistent)) return dosError::none;
    if (fault.code != dosError::failOnCriticalError) return fault.code;
    if (vector == nullptr) return dosError::none;
    vector(fault.failure);
    return fault.code;
}

bool ScriptedMachine::called(const std::string& call) const {
    for (const std::string& entry : calls) {
        if (entry == call) return true;
    }
    return false;
}

int ScriptedMachine::count(const std::string& prefix) const {
    int found = 0;
    for (const std::string& entry : calls) found += entry.compare(0, prefix.size(), prefix) == 0;
    return found;
}

void ScriptedMachine::getVersion(uint8_t& major, uint8_t& minor) {
    record("getVersion");
    major = versionMajor;
    minor = versionMinor;
}

InterruptVector ScriptedMachine::criticalErrorVector() { return previousVector; }

void ScriptedMachine::installCriticalErrorHandler(CriticalErrorHandler handler) {
    record("installCriticalErrorHandler");
    vector = handler;
}

void ScriptedMachine::restoreCriticalErrorVector(InterruptVector previous) {
    char text[48];
    snprintf(text, sizeof text, "restoreCriticalErrorVector %04X:%04X", previous.segment, previous.offset);
    record(text);
    vector = nullptr;
}

bool ScriptedMachine::breakChecking() { return breakOn; }

void ScriptedMachine::setBreakChecking(bool on) {
    record(on ? "setBreakChecking on" : "setBreakChecking off");
    breakOn = on;
}

uint16_t ScriptedMachine::deviceInformation(uint16_t handle, uint16_t& information) {
    record("deviceInformation " + std::to_string(handle));
    if (handle <= 1) {
        information = handleInformation[handle];
        return 0;
    }
    if (!handles.count(handle)) return dosError::invalidHandle;
    information = openAsDevice ? deviceWord::device : deviceWord::fileOn(drive);
    return 0;
}

uint16_t ScriptedMachine::setDeviceInformation(uint16_t handle, uint16_t information) {
    record("setDeviceInformation " + std::to_string(handle) + " " + std::to_string(information));
    return 0;
}

void ScriptedMachine::directConsoleOutput(uint8_t byte) {
    consoleOutput += static_cast<char>(byte);
    uint16_t written = 0;
    writeHandle(1, &byte, 1, written);
}

uint16_t ScriptedMachine::writeHandle(uint16_t handle, const uint8_t* bytes, uint16_t count, uint16_t& written) {
    if (handle == 1) ++handleOneWrites;
    written = 0;
    if (const uint16_t refused = strike(callsMade.write, faults.write)) return refused;
    written = count;
    const uint16_t output = handleInformation[1];
    const bool console = (output & deviceBit::characterDevice) != 0 &&
                         (output & (deviceBit::consoleInput | deviceBit::consoleOutput)) != 0;
    for (uint16_t i = 0; i < count; ++i) {
        if (console) {
            if (screen.teletype(bytes[i])) ++bells;
        } else {
            standardOutput += static_cast<char>(bytes[i]);
            if (bytes[i] == 0x07) ++bells;
        }
    }
    return 0;
}

uint8_t ScriptedMachine::discardTypeAheadAndReadKey() {
    record("discardTypeAheadAndReadKey");
    if (keys.empty()) return 0;
    const uint8_t key = keys.front();
    keys.pop_front();
    return key;
}

void ScriptedMachine::wait(uint32_t microseconds) { record("wait " + std::to_string(microseconds)); }

void ScriptedMachine::endProcess(uint8_t returnCode) {
    record("endProcess " + std::to_string(returnCode));
    throw ProcessEnded{returnCode};
}

void ScriptedMachine::endDos1Process() {
    record("endDos1Process");
    throw ProcessEnded{-1};
}

void* ScriptedMachine::allocateMemory(uint32_t bytes) {
    if (bytes > memoryAvailable) return nullptr;
    memoryAvailable -= bytes;
    void* block = malloc(bytes);
    // DOS clears nothing it hands out: what a run leaves unset reads as garbage here too.
    if (block != nullptr) memset(block, 0xFF, bytes);
    blocks[block] = bytes;
    return block;
}

void ScriptedMachine::freeMemory(void* block) {
    memoryAvailable += blocks[block];
    blocks.erase(block);
    free(block);
}

uint8_t ScriptedMachine::currentDrive() { return drive; }

uint16_t ScriptedMachine::currentDirectory(uint8_t driveNumber, char* directory) {
    const uint8_t letter = driveNumber == dosDrive::current ? drive : dosDrive::placeOf(driveNumber);
    const auto found = directories.find(letter);
    if (found == directories.end()) return dosError::invalidDrive;
    // As DOSBox answers: the whole directory up to 66 characters and its NUL, where DOS stops at 63.
    const size_t length = std::min<size_t>(found->second.size(), currentDirectoryRoom - 2);
    found->second.copy(directory, length);
    directory[length] = 0;
    return 0;
}

uint16_t ScriptedMachine::openFile(const char* fullName, uint8_t access, uint16_t& handle) {
    record(std::string("openFile ") + fullName + " " + std::to_string(access));
    if (const uint16_t refused = strike(callsMade.open, faults.open)) return refused;
    const auto found = files.find(fullName);
    if (found == files.end()) return missingFileCode;
    handle = nextHandle++;
    handles[handle] = OpenFile{found->second, 0};
    openNames[handle] = fullName;
    return 0;
}

uint16_t ScriptedMachine::readHandle(uint16_t handle, uint8_t* buffer, uint16_t count, uint16_t& delivered) {
    ++fileReads;
    readHandles.push_back(handle);
    if (const uint16_t refused = strike(callsMade.read, faults.read)) return refused;
    OpenFile& file = handles.at(handle);
    const size_t available = bytesLeft(file);
    delivered = static_cast<uint16_t>(available < count ? available : count);
    memcpy(buffer, file.contents.data() + file.position, delivered);
    file.position += delivered;
    return 0;
}

size_t ScriptedMachine::bytesLeft(OpenFile& file) {
    if (callsMade.read == cutShortRead && file.position < file.contents.size()) file.contents.resize(file.position);
    return file.position < file.contents.size() ? file.contents.size() - file.position : 0;
}

// Reads from the next on that no injected fault or cut hits; -1 for all of them.
long ScriptedMachine::cleanReads() const {
    const Fault& fault = faults.read;
    const int next = callsMade.read + 1;
    long clean = -1;
    if (fault.nth != 0) {
        if (next > fault.nth) clean = fault.persistent ? 0 : -1;
        else clean = fault.nth - next;
    }
    if (cutShortRead >= next && (clean < 0 || cutShortRead - next < clean)) clean = cutShortRead - next;
    return clean;
}

// The file's contents are held whole: the reads after the first are made from them unless the
// next one is a read that an injected fault hits, which is left to a call of its own.
uint16_t ScriptedMachine::readWindow(uint16_t handle, uint8_t* buffer, uint16_t count, uint16_t reads, ReadWindow& window) {
    if (readsIntoBuffer) return Machine::readWindow(handle, buffer, count, reads, window);
    window = ReadWindow{nullptr, 0, 0};
    OpenFile& file = handles.at(handle);
    for (;;) {
        ++fileReads;
        readHandles.push_back(handle);
        ++window.made;
        if (const uint16_t refused = strike(callsMade.read, faults.read)) return refused;
        const size_t left = bytesLeft(file);
        const uint32_t taken = static_cast<uint32_t>(left < count ? left : count);
        if (window.bytes == nullptr) window.bytes = reinterpret_cast<const uint8_t*>(file.contents.data()) + file.position;
        file.position += taken;
        window.delivered += taken;
        if (taken < count || window.made == reads || file.position >= file.contents.size() || cleanReads() == 0) break;
    }
    return 0;
}

// Whatever the order in which the open handles are read, each may make its share of the reads
// before a faulty one.
uint32_t ScriptedMachine::heldAhead(const OpenFile& file, uint16_t count) const {
    const size_t left = file.position < file.contents.size() ? file.contents.size() - file.position : 0;
    const long clean = cleanReads();
    if (clean < 0) return static_cast<uint32_t>(left);
    const size_t share = static_cast<size_t>(clean) / handles.size() * count;
    return static_cast<uint32_t>(share < left ? share : left);
}

// All of a file is held already; reads here are of 512 bytes.
const uint8_t* ScriptedMachine::holdAhead(uint16_t handle, uint16_t kept, uint32_t wanted, uint32_t& ahead) {
    if (readsIntoBuffer) return Machine::holdAhead(handle, kept, wanted, ahead);
    const OpenFile& file = handles.at(handle);
    ahead = heldAhead(file, 512);
    return reinterpret_cast<const uint8_t*>(file.contents.data()) + (file.position - kept);
}

// Each read as readWindow makes one, in turn; the caller asks only for reads of the bytes ahead.
uint16_t ScriptedMachine::readInTurn(uint16_t first, uint16_t second, uint16_t count, uint16_t turns,
                                     ReadWindow& firstWindow, ReadWindow& secondWindow) {
    firstWindow = secondWindow = ReadWindow{nullptr, 0, 0};
    for (uint16_t turn = 0; turn < turns; ++turn) {
        for (ReadWindow* whole : {&firstWindow, &secondWindow}) {
            ReadWindow one{};
            if (readWindow(whole == &firstWindow ? first : second, nullptr, count, 1, one) != 0 || one.delivered == 0) {
                throw std::logic_error("readInTurn beyond the bytes ahead");
            }
            if (whole->made == 0) whole->bytes = one.bytes;
            whole->delivered += one.delivered;
            ++whole->made;
        }
    }
    return 0;
}

uint16_t ScriptedMachine::movePointer(uint16_t handle, uint8_t method, int32_t distance, uint32_t& position) {
    record("movePointer " + std::to_string(method));
    if (const uint16_t refused = strike(callsMade.move, faults.move)) return refused;
    OpenFile& file = handles.at(handle);
    const int64_t base = method == 0 ? 0 : method == 1 ? file.position : static_cast<int64_t>(file.contents.size());
    file.position = static_cast<uint32_t>(base + distance);
    position = file.position;
    return 0;
}

uint16_t ScriptedMachine::closeHandle(uint16_t handle) {
    record("closeHandle " + openNames[handle]);
    // A device failing in the middle of the close leaves the handle open (its handler ends the
    // program, which closes it again); a refused close still lets the handle go.
    const uint16_t refused = strike(callsMade.close, faults.close);
    handles.erase(handle);
    return refused;
}

uint16_t ScriptedMachine::extendedError() {
    record("extendedError");
    return extendedErrorCode;
}

VideoState ScriptedMachine::videoState() { return VideoState{mode, columns, page}; }

void ScriptedMachine::setVideoMode(uint8_t newMode) {
    record("setVideoMode " + std::to_string(newMode));
    mode = newMode;
    columns = newMode <= 1 ? 40 : 80;
    screen.setGeometry(columns, 25);
}

void ScriptedMachine::selectScanLines(uint16_t lines) {
    record("selectScanLines " + std::to_string(lines));
    scanLines = lines;
}

void ScriptedMachine::loadFont8x8() {
    record("loadFont8x8");
    screen.setGeometry(columns, static_cast<uint8_t>(scanLines / 8));
}

bool ScriptedMachine::fontRows(uint8_t& rowsLessOne) {
    if (!fontRowCount) return false;
    rowsLessOne = static_cast<uint8_t>(*fontRowCount - 1);
    return true;
}

bool ScriptedMachine::displayCombination(uint8_t& code) {
    if (!combination) return false;
    code = *combination;
    return true;
}

bool ScriptedMachine::egaInformation(bool& monochrome) {
    if (!egaMonochrome) return false;
    monochrome = *egaMonochrome;
    return true;
}

CursorState ScriptedMachine::cursor(uint8_t) {
    return CursorState{screen.cursorRow, screen.cursorColumn, screen.cursorStart, screen.cursorEnd};
}

void ScriptedMachine::setCursorPosition(uint8_t, uint8_t row, uint8_t column) {
    screen.cursorRow = row;
    screen.cursorColumn = column;
}

void ScriptedMachine::setCursorShape(uint8_t startLine, uint8_t endLine) {
    record("setCursorShape " + std::to_string(startLine) + " " + std::to_string(endLine));
    screen.cursorStart = startLine;
    screen.cursorEnd = endLine;
}

void ScriptedMachine::selectPage(uint8_t selected) { record("selectPage " + std::to_string(selected)); }

void ScriptedMachine::scrollUp(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom,
                               uint8_t right) {
    record("scrollUp " + std::to_string(lines) + " " + std::to_string(attribute) + " " + std::to_string(top) + " " +
           std::to_string(left) + " " + std::to_string(bottom) + " " + std::to_string(right));
    screen.scrollUp(lines, attribute, top, left, bottom, right);
}

void ScriptedMachine::setBorder(uint8_t color) { record("setBorder " + std::to_string(color)); }

void ScriptedMachine::setPaletteRegisters(const uint8_t* registers) {
    record("setPaletteRegisters " + std::to_string(registers[16]));
}

void ScriptedMachine::storeCell(uint8_t page, uint8_t row, uint8_t column, uint8_t character, uint8_t attribute) {
    if (page != 0) record("storeCell on page " + std::to_string(page));
    screen.store(row, column, character, attribute);
}

void ScriptedMachine::waitForRetrace() { record("waitForRetrace"); }

uint8_t* ScriptedMachine::lineHoldingArea(uint16_t wanted, uint16_t& bytes) {
    bytes = wanted < lineHoldingBytes ? wanted : lineHoldingBytes;
    lineHolding.assign(bytes, 0xFF);  // not cleared, as on DOS
    return lineHolding.data();
}

// All that is asked, in an area never given back (see Machine): tests end machines with strings of
// the check's still holding blocks.
uint8_t* ScriptedMachine::stringSpaceMemory(uint32_t wanted, uint32_t& bytes) {
    static std::vector<uint8_t>& area = *new std::vector<uint8_t>;
    if (area.size() < wanted) area.resize(wanted);
    bytes = wanted;
    return area.data();
}
