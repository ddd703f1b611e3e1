/*
 * Writes a record out as text, CSV or a workbook by copying its samples into a vector and passing
 * that, with the channel count, to the format's writer; being const, the exports leave the
 * modified mark alone, unlike SaveToFile.
 */
#include <vector>

#include "records/csv_export.h"
#include "records/datarec.h"
#include "records/excel_export.h"
#include "records/text_export.h"

namespace {

std::vector<TSample> SamplesOf(const tdatarec& record) {
  std::vector<TSample> samples;
  samples.reserve(static_cast<std::size_t>(record.Count()));
  for (int i = 0; i < record.Count(); ++i) samples.push_back(record.Sample(i));
  return samples;
}

}  // namespace

void tdatarec::ExportToText(const std::string& fileName, const LocaleSeparators& locale) const {
  // The whole text is built before WriteExportFile runs, so a failure in building it leaves the
  // file untouched.
  WriteExportFile(fileName, RecordText(ChannelCount(), SamplesOf(*this), locale));
}

void tdatarec::ExportToCsv(const std::string& fileName, FieldUnit unit,
                           const std::optional<std::array<double, 4>>& reference) const {
  WriteExportFile(fileName, RecordCsv(ChannelCount(), SamplesOf(*this), unit, reference));
}

void tdatarec::ExportToExcel(const std::string& fileName, const LocaleSeparators& locale,
                             SpreadsheetApp& spreadsheet, ExportFeedback& feedback) const {
  ExportRecordToExcel(fileName, ChannelCount(), SamplesOf(*this), locale, spreadsheet, feedback);
}
