/*
 * Looks up the C library's texts for error numbers.
 */
#include "platform/error_reason.h"

#include <cctype>
#include <cstring>

std::string ErrorReason(int error) {
  const char* text = ::strerrordesc_np(error);
  // A number the library does not know gives null and becomes "error " with the number.
  std::string reason = text != nullptr ? text : "error " + std::to_string(error);
  if (!reason.empty()) {
    reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  }
  return reason;
}

std::string SystemErrorText(int error) {
  return std::strerror(error);
}
