#pragma once

#include <ostream>
#include <sstream>

// Writes the parts to out in one piece: on the unbuffered stderr that is one write, so that a
// process ended meanwhile leaves no part of a message, and messages of two processes do not mix.
template <typename... Parts>
void Say(std::ostream& out, const Parts&... parts) {
  std::ostringstream text;
  (text << ... << parts);
  out << text.str();
}
