/*
 * Builds the complete export text in memory, then hands it to an atomic writer in one piece. The
 * text builders do no file access, so a write failure can only come from WriteExportFile, as an
 * exception.
 */
#include "records/text_export.h"

#include <algorithm>

#include "records/atomic_file.h"
#include "records/table_cells.h"
#include "records/value_format.h"

namespace {

constexpr std::string_view LineEnd = "\r\n";

}  // namespace

std::string RecordText(int channelCount, std::span<const TSample> samples,
                       const LocaleSeparators& locale) {
  // A sample holds three channels; a damaged count must not reach past them.
  const int channels = std::clamp(channelCount, 0, 3);
  // With three channels a line takes 12 + 3 * 24 + 2 = 86 bytes, the last two for CR LF.
  std::string text;
  // 12 characters of time, then a TAB and 23 characters per channel.
  text.reserve(16 + samples.size() * (14 + 24 * static_cast<std::size_t>(channels)));
  text += channelCount == 1 ? "Time\tX" : "Time\tX\tY\tZ";
  text += LineEnd;
  if (samples.empty()) return text;
  // Times count from the first sample, so the first line reads zero.
  const double start = samples.front().DateTime;
  for (const TSample& s : samples) {
    text += FormatTimeOfDay(s.DateTime - start, locale);
    for (int c = 0; c < channels; ++c) {
      text += '\t';
      text += FormatScientific23(s.Value[c]);
    }
    text += LineEnd;
  }
  return text;
}

std::string TableText(const TableCells& cells) {
  std::string text;
  const int rows = cells.RowCount();
  for (int r = 0; r < rows; ++r) {
    const int columns = cells.ColumnCount();
    for (int c = 0; c < columns; ++c) {
      if (c > 0) text += '\t';
      text += cells.Cell(c, r);
    }
    text += LineEnd;
  }
  return text;
}

void WriteExportFile(const std::string& fileName, std::string_view text) {
  AtomicFileWriter out;
  // The chain stops at the first failing step, so Commit is reached only after the whole text was
  // written.
  if (!out.Open(fileName) || !out.Write(text) || !out.Commit()) {
    throw ExportWriteError("Cannot save " + fileName + ": " + out.ErrorText());
  }
}

void ExportTableToText(const std::string& fileName, const TableCells& cells) {
  WriteExportFile(fileName, TableText(cells));
}
