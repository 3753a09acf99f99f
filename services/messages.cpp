// The message table: each entry a message code and its text, in a fixed order, ended by code FFFFh.
#include "services/messages.h"

namespace {
struct Message {
    uint16_t code;
    const char* text;
};

constexpr Message messageTable[] = {
    {runErrorCode(runError::illegalFunctionCall), "Illegal function call"},
    {runErrorCode(runError::outOfMemory), "Out of memory"},
    {runErrorCode(runError::outOfStringSpace), "Out of string space"},
    {runErrorCode(runError::deviceTimeout), "Device timeout"},
    {runErrorCode(runError::deviceFault), "Device fault"},
    {runErrorCode(runError::outOfPaper), "Out of paper"},
    {runErrorCode(runError::badFileNameOrNumber), "Bad file name or number"},
    {runErrorCode(runError::fileNotFound), "File not found"},
    {runErrorCode(runError::badFileMode), "Bad file mode"},
    {runErrorCode(runError::fileAlreadyOpen), "File already open"},
    {runErrorCode(runError::deviceIoError), "Device I/O error"},
    {runErrorCode(runError::inputPastEndOfFile), "Input past end of file"},
    {runErrorCode(runError::badRecordNumber), "Bad record number"},
    {runErrorCode(runError::badFileName), "Bad file name"},
    {runErrorCode(runError::deviceUnavailable), "Device unavailable"},
    {runErrorCode(runError::permissionDenied), "Permission denied"},
    {runErrorCode(runError::diskNotReady), "Disk not ready"},
    {runErrorCode(runError::diskMediaError), "Disk-media error"},
    {runErrorCode(runError::pathFileAccessError), "Path/File access error"},
    {runErrorCode(runError::pathNotFound), "Path not found"},
    {runErrorCode(runError::unprintableError), "Unprintable error"},
    {messageCode::hitAnyKey, "Hit any key to return to system"},
    {messageCode::in, " in "},
    {messageCode::module, "module "},
    {messageCode::atAddress, " at address "},
    {messageCode::requiresDos210, "Requires DOS 2.10 or later"},
    {messageCode::endOfTable, ""},
};
}

const char* messageText(uint16_t code) {
    for (int pass = 0; pass < 2; ++pass) {
        for (const Message* entry = messageTable; entry->code != messageCode::endOfTable; ++entry) {
            if (entry->code == code) return entry->text;
        }
        code = runErrorCode(runError::unprintableError);
    }
    return "";
}
