#pragma once

#include <string>

// A system error number in plain words: "permission denied", "no space left on device".
std::string ErrorReason(int error);
