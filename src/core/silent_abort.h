#pragma once

#include <exception>

// Ends an operation without any message: a connection attempt that found no meter, a record that
// could not be made, a file that could not be written or read. Callers either catch it and carry
// on, or let it end the user's command unseen.
class SilentAbort : public std::exception {
 public:
  const char* what() const noexcept override { return "silent abort"; }
};
