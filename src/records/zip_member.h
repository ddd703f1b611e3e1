#pragma once

#include <optional>
#include <string>
#include <string_view>

// The uncompressed bytes of one member of a zip archive held in memory (stored or deflated), or
// nothing when the archive is damaged or has no such member. Every offset and size is checked.
std::optional<std::string> ZipMember(std::string_view archive, std::string_view name);
