#pragma once

#include <string>

// The program's folder in the user's state folder: $XDG_STATE_HOME/induvantix, or
// ~/.local/state/induvantix when XDG_STATE_HOME is unset or not an absolute path. Empty when
// neither that variable nor a home folder is known.
std::string StateFolder();

// Creates folder and its missing parents, new ones readable by the user only. False with errno
// set when it cannot be made or is not a folder.
bool MakeFolder(const std::string& folder);
