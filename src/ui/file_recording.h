#pragma once

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <string>

#include "core/locale_separators.h"
#include "core/sample.h"
#include "records/csv_export.h"

class CsvStream;
class UserPrompts;

// "Record to file…": every sample the window records also goes to a CSV file, without the live
// record's limit, through the writer and the pace of `--record OUT.csv`: the first sample replaces
// the file through the safe writer, each sample is appended, the file is synced every second, and
// while the disk refuses (full, gone) the samples wait in memory and are written when it takes
// them again.
class FileRecording : public QObject {
  Q_OBJECT
 public:
  FileRecording(UserPrompts& prompts, LocaleSeparators locale, QObject* parent = nullptr);
  ~FileRecording() override;

  bool Active() const { return stream_ != nullptr; }
  const std::string& FileName() const { return fileName_; }
  int ChannelCount() const { return channelCount_; }
  // Whether samples wait for a disk that refused them.
  bool Failing() const;

  // Streams the samples of a probe with channelCount axes to fileName from the next sample on.
  void Start(const std::string& fileName, int channelCount);
  // With the reference of a relative reading, the file gets it in columns of its own.
  void Take(const TSample& sample, const std::optional<FieldReference>& reference = std::nullopt);
  // Writes what waits and closes the file; says so when that fails. False when samples were lost.
  bool Stop();

  // For the panel: "to run.csv 1,2 MB", or why the file is not written.
  std::string StatusText() const;

 signals:
  // The status text may have changed.
  void Changed();

 private:
  void Tick();

  UserPrompts& prompts_;
  LocaleSeparators locale_;
  std::unique_ptr<CsvStream> stream_;
  std::string fileName_;
  int channelCount_ = 0;
  bool taken_ = false;
  bool failing_ = false;
  QTimer sync_;
};
