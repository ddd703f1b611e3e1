/*
 * Works out save-dialog names from plain text, without touching the disk. Dots in directory names
 * are kept from counting as extensions by NameStart, which finds where the last path part begins.
 */
#include "file_names.h"

#include <algorithm>
#include <cctype>

namespace {

std::string::size_type NameStart(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

}  // namespace

std::string WithFilterExtension(const std::string& path, const std::string& pattern) {
  // "run.d/plot" with "*.csv" becomes "run.d/plot.csv", but "plot.old" stays.
  if (path.find('.', NameStart(path)) != std::string::npos) return path;
  if (pattern.size() < 3 || pattern.compare(0, 2, "*.") != 0) return path;
  const std::string extension = pattern.substr(1);
  // The search starts after the dot; "*.*" gives ".*", which is no real extension.
  if (extension.find_first_of("*?", 1) != std::string::npos) return path;
  return path + extension;
}

std::string ProposedFileName(const std::string& entryText) {
  const auto first = entryText.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return entryText.substr(first, entryText.find_last_not_of(' ') - first + 1);
}

int FilterOfTypedName(const std::string& path, const std::vector<std::vector<std::string>>& kinds,
                      int chosen) {
  const auto dot = path.find_last_of('.');
  if (dot == std::string::npos || dot < NameStart(path)) return chosen;
  // The dot is kept and the text lowercased, so kinds must hold entries like ".png".
  std::string extension = path.substr(dot);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    if (std::find(kinds[i].begin(), kinds[i].end(), extension) != kinds[i].end()) {
      return static_cast<int>(i) + 1;
    }
  }
  return chosen;
}
