#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/locale_separators.h"
#include "core/sample.h"
#include "records/datarec.h"
#include "records/export_feedback.h"
#include "records/table_cells.h"

namespace export_test {

inline constexpr LocaleSeparators Dot{'.', ':'};
inline constexpr LocaleSeparators Comma{',', '.'};

// A record in automatic scale mode holding the given samples.
inline std::unique_ptr<tdatarec> RecordOf(int channelCount, const std::vector<TSample>& samples) {
  auto record = tdatarec::CreateEmpty(channelCount, 0, 20, 0);
  for (const TSample& s : samples) record->AddSample(s);
  return record;
}

namespace fs = std::filesystem;

constexpr double SecondsPerDay = 86400.0;
// An arbitrary start date-time (a day in 2023) for the samples of a test record.
constexpr double StartDay = 45000.25;

inline TSample At(double seconds, double x, double y = 0, double z = 0) {
  return TSample{StartDay + seconds / SecondsPerDay, {x, y, z}};
}

// A fresh folder per test, removed afterwards.
class ExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("ivx_export_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }
  static std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
    return names;
  }

  fs::path dir_;
};

// Makes every write beyond maxBytes of a file fail (EFBIG) while it lives: a disk that fills up.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t maxBytes) {
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &old_);
    rlimit limit = old_;
    limit.rlim_cur = maxBytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, oldHandler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_{};
  void (*oldHandler_)(int) = nullptr;
};

class VectorTable final : public TableCells {
 public:
  explicit VectorTable(std::vector<std::vector<std::string>> rows) : rows_(std::move(rows)) {}
  int RowCount() const override { return static_cast<int>(rows_.size()); }
  int ColumnCount() const override {
    return rows_.empty() ? 0 : static_cast<int>(rows_.front().size());
  }
  std::string Cell(int column, int row) const override { return rows_[row][column]; }

 private:
  std::vector<std::vector<std::string>> rows_;
};

// The manual table's headings, one data row and one with a typed tag and empty readings.
inline VectorTable ManualTable() {
  return VectorTable({
      {"No.", "    X [mT]", "    Y [mT]", "    Z [mT]", "    Tag 1", "    Tag 2", "    Tag 3",
       "    Tag 4"},
      {"1", "+12,279", "-0,500", "", "coil A", "", "", ""},
      {"2", "", "", "", "", "", "", " note"},
  });
}

// Writes the cursor changes and messages into a log that a spreadsheet may share.
class LoggingFeedback final : public ExportFeedback {
 public:
  explicit LoggingFeedback(std::vector<std::string>& log) : log_(log) {}
  void BeginBusy() override { log_.push_back("BeginBusy"); }
  void EndBusy() override { log_.push_back("EndBusy"); }
  void ShowMessage(const std::string& text) override { log_.push_back("Message " + text); }

 private:
  std::vector<std::string>& log_;
};

}  // namespace export_test
