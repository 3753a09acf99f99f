// The POSIX calls the host machine makes on files, folders and its output, behind one table of
// function pointers. The host calls through `hostCalls` only, so that a test can put its own entry
// in and fail the Nth call of a kind in-process; every run of the program keeps the system's own.
// A call a signal interrupted is made again through retried.h.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

struct HostCalls {
    int (*open)(const char* path, int flags);  // never creates, so no mode
    int (*fstat)(int descriptor, struct stat* info);
    int (*stat)(const char* path, struct stat* info);
    ssize_t (*pread)(int descriptor, void* buffer, size_t count, off_t offset);
    // Never made again when interrupted, as retried.h says: on Linux the descriptor is gone anyway.
    int (*close)(int descriptor);
    DIR* (*opendir)(const char* path);
    dirent* (*readdir)(DIR* directory);
    int (*closedir)(DIR* directory);
    ssize_t (*write)(int descriptor, const void* bytes, size_t count);
};

// The system's own calls.
extern const HostCalls systemHostCalls;

// The table the host calls through: the system's own calls unless a test has put others in.
extern HostCalls hostCalls;
