/*
 * Carries out the modes that work on a finished record file without a window: converting it to
 * another kind and printing its statistics. Both load the record through the same helper, which
 * has already reported a failure when it returns null, so they only pass on exit code 1. The
 * writing helper instead returns its reason and leaves the reporting to the caller.
 */
#include "app/file_modes.h"

#include <algorithm>
#include <cerrno>
#include <ostream>

#include "records/atomic_file.h"
#include "records/datarec.h"
#include "records/export_feedback.h"
#include "records/record_formats.h"
#include "records/view_statistics.h"
#include "records/xlsx_spreadsheet.h"

namespace {

// The workbook export needs no cursor here; its message goes to the mode's error stream.
class StreamFeedback final : public ExportFeedback {
 public:
  explicit StreamFeedback(std::ostream& err) : err_(err) {}
  void BeginBusy() override {}
  void EndBusy() override {}
  void ShowMessage(const std::string& text) override { err_ << "induvantix: " << text << "\n"; }

 private:
  std::ostream& err_;
};

}  // namespace

std::optional<std::string> WriteRecord(tdatarec& record, const std::string& fileName,
                                       const LocaleSeparators& locale, std::ostream& err,
                                       FieldUnit csvUnit) {
  const RecordFormat* format = RecordFormatOf(fileName);
  if (format == nullptr) return UnknownRecordKindText(fileName);
  try {
    XlsxSpreadsheet spreadsheet(locale);
    StreamFeedback feedback(err);
    // Every format gets the same set of helpers, whether it needs them or not, so no kind of file
    // is singled out here. They are locals and live only for this call.
    format->write(record, fileName, {locale, spreadsheet, feedback, csvUnit});
  } catch (const std::exception& e) {
    return e.what();
  }
  return std::nullopt;
}

std::unique_ptr<tdatarec> LoadRecordOrSay(const std::string& in, std::ostream& err) {
  try {
    // Only a RecordFileError becomes a message; any other exception passes through to the caller.
    return tdatarec::LoadFromFile(in);
  } catch (const RecordFileError& e) {
    err << "induvantix: " << e.what() << "\n";
    return nullptr;
  }
}

int RunConvert(const std::string& in, const std::string& out, const LocaleSeparators& locale,
               std::ostream& err, FieldUnit csvUnit) {
  // Checked before loading, so that a wrong output name is reported without reading the input
  // first.
  if (RecordFormatOf(out) == nullptr) {
    err << "induvantix: " << UnknownRecordKindText(out) << "\n";
    return 1;
  }
  const std::unique_ptr<tdatarec> record = LoadRecordOrSay(in, err);
  if (!record) return 1;
  if (const auto error = WriteRecord(*record, out, locale, err, csvUnit)) {
    err << "induvantix: " << *error << "\n";
    return 1;
  }
  return 0;
}

int RunStats(const std::string& in, bool whole, std::ostream& out, std::ostream& err,
             FieldUnit unit, const std::optional<FieldLimits>& limits) {
  const std::unique_ptr<tdatarec> record = LoadRecordOrSay(in, err);
  if (!record) return 1;
  // Decided before anything is printed, so exit code 2 comes with no partial table.
  if (const auto missing = limits ? limits->MissingFrom(record->ChannelCount()) : std::nullopt) {
    err << "induvantix: --limits names " << FieldChannelName(*missing) << ", but " << in << " has "
        << (record->ChannelCount() == 1 ? "one axis" : "no axes") << "\n";
    return 2;
  }
  // Both tables use this one range, so the limits are judged on the same samples as the
  // statistics.
  const SampleRange range =
      whole ? AllSamples(*record) : SamplesBetween(*record, record->ViewStart(), record->ViewEnd());
  std::string text = StatisticsTable(ComputeStatistics(*record, range), unit);
  bool broken = false;
  if (limits) {
    const std::vector<ChannelLimitResult> results = CheckLimits(*record, range, *limits);
    text += '\n';
    text += LimitsTable(results, unit);
    broken = std::any_of(results.begin(), results.end(),
                         [](const ChannelLimitResult& r) { return !r.Passed(); });
  }
  // A failed stream does not say why. Clearing errno keeps an older error out of the message, the
  // flush brings a write error to light here, and EIO stands in when no reason was set.
  errno = 0;
  out << text << std::flush;
  if (!out) {
    err << "induvantix: cannot write the statistics: " << ErrorReason(errno != 0 ? errno : EIO)
        << "\n";
    return 1;
  }
  // Reached only once the text is out, so a failed write (1) takes precedence over a broken limit
  // (3).
  return broken ? 3 : 0;
}
