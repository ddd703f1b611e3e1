#pragma once

// The calls about this process and its surroundings that differ between systems.

// This process's id.
long ProcessId();

// Whether a process with this id is alive, also one of another user.
bool ProcessIsAlive(long id);

// Whether the standard error stream goes to a terminal.
bool StandardErrorIsTerminal();
