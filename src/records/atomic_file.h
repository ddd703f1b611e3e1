#pragma once

#include <stdexcept>
#include <string>

// Every save of the records goes through the platform's safe writer; its failures are told with
// the platform's plain-words reasons.
#include "platform/error_reason.h"
#include "platform/safe_file.h"

// A file that could not be written. Its message names the file and the reason in plain words
// ("Cannot save /path/name.ivx: permission denied"); the earlier file of that name is intact.
class FileWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
