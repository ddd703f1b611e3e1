#pragma once

#include <ctime>
#include <string>

// The calls about this process and its surroundings that differ between systems.

// This process's id.
long ProcessId();

// Whether a process with this id is alive, also one of another user.
bool ProcessIsAlive(long id);

// Whether the standard error stream goes to a terminal.
bool StandardErrorIsTerminal();

// The system's text for an error number, as strerror gives it (in the locale's language).
std::string SystemErrorText(int error);

// The local date and time now.
std::tm LocalTimeNow();
