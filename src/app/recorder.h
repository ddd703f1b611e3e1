#pragma once

#include <iosfwd>

struct CommandLine;

// --record OUT: records from the meter without a window until the duration has passed since the
// first sample, or until a stop signal, then writes OUT. Shows its progress and every message on
// err, rewriting the progress line in place when err is a terminal. Makes its own Qt application
// from argc and argv. Returns the exit code.
int RunRecord(const CommandLine& commandLine, int& argc, char** argv, std::ostream& err,
              bool errIsTerminal);
