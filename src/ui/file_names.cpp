#include "file_names.h"

namespace {

std::string::size_type NameStart(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

}  // namespace

std::string WithFilterExtension(const std::string& path, const std::string& pattern) {
  if (path.find('.', NameStart(path)) != std::string::npos) return path;
  if (pattern.size() < 3 || pattern.compare(0, 2, "*.") != 0) return path;
  const std::string extension = pattern.substr(1);
  if (extension.find_first_of("*?", 1) != std::string::npos) return path;
  return path + extension;
}

std::string ProposedFileName(const std::string& entryText) {
  const auto first = entryText.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return entryText.substr(first, entryText.find_last_not_of(' ') - first + 1);
}
