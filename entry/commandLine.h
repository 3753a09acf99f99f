// The host program's command line: a plain run takes no arguments; the options only ask for the
// usage, the version, or an exit status a script can use.
#pragma once

enum class CommandLineRequest { run, runWithStatus, help, version, usageError };

CommandLineRequest readCommandLine(int argumentCount, char** arguments);

// Each writes its text and ends the process: the usage and the version with 0 on standard output,
// a usage error with 2 on standard error, naming the argument.
[[noreturn]] void showUsage();
[[noreturn]] void showVersion();
[[noreturn]] void refuseArguments(int argumentCount, char** arguments);

// The exit status of a usage error, and of a run with --status that ends with an error report.
constexpr int statusOfError = 2;
