#pragma once

#include <string>

// "in use by process N", or "in use by another process" when N cannot be told (holder -1).
std::string InUseText(long holder);

// The path a port name means: a relative name is taken from the current folder, as any other
// file name on the command line.
std::string PortPathFromName(const std::string& name);
