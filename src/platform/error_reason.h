#pragma once

#include <string>

// A system error number in plain words: "permission denied", "no space left on device".
std::string ErrorReason(int error);

// The system's text for an error number, as strerror gives it (in the locale's language).
std::string SystemErrorText(int error);
