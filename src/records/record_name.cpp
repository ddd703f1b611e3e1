/*
 * Makes display names by cutting strings; no file is touched.
 */
#include "records/record_name.h"

#include "records/value_format.h"

std::string NameWithoutFolderAndExtension(const std::string& path) {
  const auto slash = path.find_last_of('/');
  std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
  // The folder is already gone here, so a dot in a folder name cannot cut the result; ".profile"
  // becomes empty.
  if (const auto dot = name.find_last_of('.'); dot != std::string::npos) name.erase(dot);
  return name;
}

std::string RecordChartTitle(const std::string& name, std::optional<double> firstDateTime) {
  const auto first = name.find_first_not_of(" \t");
  std::string trimmed = first == std::string::npos
                            ? std::string()
                            : name.substr(first, name.find_last_not_of(" \t") - first + 1);
  if (!firstDateTime) return trimmed;
  const std::string at = FormatDateTime(*firstDateTime, LocaleSeparators{}, false);
  // A date outside the printable years comes back empty, and the title then gets no trailing
  // blanks.
  return at.empty() ? trimmed : trimmed + "  " + at;
}
