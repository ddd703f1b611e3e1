#pragma once

#include <cstdio>
#include <string>

namespace platform {

// The error of OpenRegularFile for a name that leads to something other than a regular file.
constexpr int NotRegularFile = -1;

// Opens a regular file (or a link to one) for reading. Anything else is refused unread: opening
// a FIFO would wait for a writer, and a device may do anything. The name is looked at before the
// open, and the open does not block, so that whatever the name refers to by then is refused too.
// Null with error set to a system error number or NotRegularFile when it cannot be opened.
std::FILE* OpenRegularFile(const std::string& name, int& error);

}  // namespace platform
