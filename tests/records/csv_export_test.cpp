/*
 * Feeds hand-built samples to the CSV export and compares the text with bytes written out in the
 * tests, so a change to a header, rounding rule, offset or number format shows up as a failure.
 * Most cases go through both RecordCsv, which returns the text, and a record's ExportToCsv, whose
 * file is read back and must match. Expected times carry a UTC offset, so a TimeZone guard has to
 * be alive before the text is produced. The last test instead passes an exported file through an
 * external Python script and compares the parsed fields with the samples.
 */
#include "records/csv_export.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "export_test_support.h"
#include "records/datarec.h"

namespace {

using namespace export_test;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// OLE Automation date of a local day (days since 30 Dec 1899) and a time of day.
double Local(int day, int h, int m, double s) {
  // The time of day becomes a fraction of a day: 10:15:30.25 is 36930.25 s, about 0.42743 of a
  // day.
  return day + (h * 3600 + m * 60 + s) / 86400;
}
// Days since 30 Dec 1899 of a few dates, counted by hand from 1 Jan 2024 = 45292.
constexpr int Day2024Feb29 = 45351;
// 2024 has 366 days and 2025 has 365, so 1 Jan 2026 is 45292 + 731 = 46023, and 14 days later is
// 46037.
constexpr int Day2026Jan15 = 46037;
constexpr int Day2026Jul01 = 46204;
constexpr int Day2026Dec17 = 46373;

// Sets the process's time zone for the life of the guard (POSIX rules, no tz database needed).
class TimeZone {
 public:
  explicit TimeZone(const char* tz) {
    // The old value is copied before setenv, which may invalidate the pointer getenv returned.
    if (const char* old = std::getenv("TZ")) old_ = old;
    hadOld_ = std::getenv("TZ") != nullptr;
    setenv("TZ", tz, 1);
    // The C library keeps its own parsed copy of TZ, so it has to be told to read the variable
    // again.
    tzset();
  }
  // Puts the variable back and reloads it, so a zone set for one case cannot leak into the next.
  ~TimeZone() {
    if (hadOld_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  // A copy would restore the old zone a second time, possibly while another guard is still in
  // force.
  TimeZone(const TimeZone&) = delete;
  TimeZone& operator=(const TimeZone&) = delete;

 private:
  std::string old_;
  // Kept apart from old_ because a TZ that was set but empty is not the same as one that was
  // unset.
  bool hadOld_ = false;
};

// POSIX offsets count westwards: IST-5:30 is five and a half hours east of UTC and appears as
// +05:30 in the output.
constexpr const char* Utc = "UTC0";
constexpr const char* Kolkata = "IST-5:30";
// Daylight saving runs from the first Sunday of October to the first Sunday of April, so January
// has +10:30 and July +09:30.
constexpr const char* Adelaide = "ACST-9:30ACDT,M10.1.0,M4.1.0/3";
constexpr const char* Newfoundland = "NST3:30NDT,M3.2.0,M11.1.0";

// One record and the complete file expected from it, header and final newline included; tz is in
// force while the text is made.
struct CsvCase {
  const char* name;
  const char* tz;
  int channelCount;
  std::vector<TSample> samples;
  std::string expected;
};

class CsvExport : public ExportTest {};

TEST_F(CsvExport, AwkwardRecordsGiveTheseBytes) {
  const double t0 = Local(Day2026Dec17, 10, 15, 30.25);
  const double s = 1.0 / 86400;
  // A reading of 9999999 stands for an unreadable one and gives an empty field, as NaN and
  // infinity do. Times are rounded to the millisecond: 0.0004 s after the start still prints .250
  // and 0.000, while 0.0006 s prints .251 and 0.001. Elapsed time is the difference of the stored
  // local date-times, so it goes negative when the clock is set back, and from 15 January to 1
  // July it is exactly 167 × 86400 = 14428800 s although the offset changes.
  const CsvCase cases[] = {
      {"empty, three axes", Utc, 3, {}, "time,elapsed_s,x_mT,y_mT,z_mT,magnitude_mT\n"},
      {"empty, one axis", Utc, 1, {}, "time,elapsed_s,x_mT\n"},
      {"one axis: shortest numbers, unreadable, NaN, infinity",
       Utc,
       1,
       {{t0, {12.34}},
        {t0 + 1.25 * s, {-0.5}},
        {t0 + 2 * s, {9999999}},
        {t0 + 3 * s, {NaN}},
        {t0 + 4 * s, {-Inf}},
        {t0 + 5 * s, {0.1 + 0.2}},
        {t0 + 6 * s, {1999}},
        {t0 + 7 * s, {0}}},
       "time,elapsed_s,x_mT\n"
       "2026-12-17T10:15:30.250+00:00,0.000,12.34\n"
       "2026-12-17T10:15:31.500+00:00,1.250,-0.5\n"
       "2026-12-17T10:15:32.250+00:00,2.000,\n"
       "2026-12-17T10:15:33.250+00:00,3.000,\n"
       "2026-12-17T10:15:34.250+00:00,4.000,\n"
       "2026-12-17T10:15:35.250+00:00,5.000,0.30000000000000004\n"
       "2026-12-17T10:15:36.250+00:00,6.000,1999\n"
       "2026-12-17T10:15:37.250+00:00,7.000,0\n"},
      {"three axes: magnitude, a gap in any axis empties it, clock set back",
       Kolkata,
       3,
       {{t0, {3, 4, 12}},
        {t0 + 0.0004 * s, {9999999, 1, 1}},
        {t0 + 0.0006 * s, {1, NaN, 1}},
        {t0 - 1 * s, {-2, 0, Inf}},
        {t0 + 2 * s, {-1, -2, 2}}},
       "time,elapsed_s,x_mT,y_mT,z_mT,magnitude_mT\n"
       "2026-12-17T10:15:30.250+05:30,0.000,3,4,12,13\n"
       "2026-12-17T10:15:30.250+05:30,0.000,,1,1,\n"
       "2026-12-17T10:15:30.251+05:30,0.001,1,,1,\n"
       "2026-12-17T10:15:29.250+05:30,-1.000,-2,0,,\n"
       "2026-12-17T10:15:32.250+05:30,2.000,-1,-2,2,3\n"},
      {"a day later, over midnight and a leap day",
       Newfoundland,
       1,
       {{Local(Day2024Feb29 - 1, 23, 59, 59.999), {1}}, {Local(Day2024Feb29 + 1, 0, 0, 0), {2}}},
       "time,elapsed_s,x_mT\n"
       "2024-02-28T23:59:59.999-03:30,0.000,1\n"
       "2024-03-01T00:00:00.000-03:30,86400.001,2\n"},
      {"daylight saving time in January, standard time in July",
       Adelaide,
       1,
       {{Local(Day2026Jan15, 8, 0, 0), {1}}, {Local(Day2026Jul01, 8, 0, 0), {2}}},
       "time,elapsed_s,x_mT\n"
       "2026-01-15T08:00:00.000+10:30,0.000,1\n"
       "2026-07-01T08:00:00.000+09:30,14428800.000,2\n"},
      {"channel count 0 has no value columns",
       Utc,
       0,
       {{t0, {5}}, {t0 + s, {6}}},
       "time,elapsed_s\n"
       "2026-12-17T10:15:30.250+00:00,0.000\n"
       "2026-12-17T10:15:31.250+00:00,1.000\n"},
  };
  for (const CsvCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TimeZone zone(c.tz);
    EXPECT_EQ(RecordCsv(c.channelCount, c.samples), c.expected);
    // The record's export writes the same bytes and leaves Modified alone.
    const auto record = RecordOf(c.channelCount, c.samples);
    record->ExportToCsv(PathOf("record.csv"));
    EXPECT_EQ(ReadAll(PathOf("record.csv")), c.expected);
    // The empty records must still be unmodified and the filled ones still modified, so the export
    // may neither set nor clear the flag.
    EXPECT_EQ(record->Modified(), !c.samples.empty());
  }
}

// Another unit names the columns and converts every value, the magnitude too; the number format
// stays the shortest text, and a reading keeps its digits (0.07 mT is 0.7 G, not
// 0.7000000000000001). kA/m to 15 significant digits, worked out apart from the program.
TEST_F(CsvExport, AnotherUnitNamesTheColumnsAndConvertsEveryValue) {
  const TimeZone zone(Utc);
  const double t0 = Local(Day2026Dec17, 10, 15, 30.25);
  const std::vector<TSample> samples = {{t0, {3, 4, 12}}, {t0 + 1.0 / 86400, {0.07, -19.99, NaN}}};
  const std::string times[] = {"2026-12-17T10:15:30.250+00:00,0.000,",
                               "2026-12-17T10:15:31.250+00:00,1.000,"};
  // The factors from mT are 1000 for uT, 0.001 for T, 10 for G and 1/(0.4π) for kA/m, so 3 mT is
  // about 2.387 kA/m. Shortest text may mean an exponent: 0.07 mT is written as 7e-05 T. The NaN
  // on the z axis empties both z and the magnitude, hence the two trailing commas.
  const struct {
    FieldUnit unit;
    const char* header;
    const char* first;
    const char* second;
  } cases[] = {
      {FieldUnit::MilliTesla, "x_mT,y_mT,z_mT,magnitude_mT", "3,4,12,13", "0.07,-19.99,,"},
      {FieldUnit::MicroTesla, "x_uT,y_uT,z_uT,magnitude_uT", "3000,4000,12000,13000",
       "70,-19990,,"},
      {FieldUnit::Tesla, "x_T,y_T,z_T,magnitude_T", "0.003,0.004,0.012,0.013", "7e-05,-0.01999,,"},
      {FieldUnit::Gauss, "x_G,y_G,z_G,magnitude_G", "30,40,120,130", "0.7,-199.9,,"},
      {FieldUnit::KiloAmperePerMetre, "x_kA/m,y_kA/m,z_kA/m,magnitude_kA/m",
       "2.38732414637843,3.18309886183791,9.54929658551372,10.3450713009732",
       "0.0557042300821634,-15.9075365620349,,"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    const std::string expected = std::string("time,elapsed_s,") + c.header + "\n" + times[0] +
                                 c.first + "\n" + times[1] + c.second + "\n";
    EXPECT_EQ(RecordCsv(3, samples, c.unit), expected);
    const auto record = RecordOf(3, samples);
    record->ExportToCsv(PathOf("record.csv"), c.unit);
    EXPECT_EQ(ReadAll(PathOf("record.csv")), expected);
  }
  // With no samples the header still has to name the chosen unit.
  EXPECT_EQ(RecordCsv(1, {}, FieldUnit::Gauss), "time,elapsed_s,x_G\n");
}

// While the reading is relative every row carries the reference in columns of its own after the
// values, named and converted as they are; an unreadable reading keeps its reference.
TEST_F(CsvExport, AReferenceGoesInColumnsOfItsOwnAtTheEndOfEachRow) {
  const TimeZone zone(Utc);
  const double t0 = Local(Day2026Dec17, 10, 15, 30.25);
  // The second sample has an unreadable y, which empties y and the magnitude but must leave the
  // reference columns filled.
  const std::vector<TSample> samples = {{t0, {3, 4, 12}}, {t0 + 1.0 / 86400, {0.07, 9999999, 1}}};
  const std::string times[] = {"2026-12-17T10:15:30.250+00:00,0.000,",
                               "2026-12-17T10:15:31.250+00:00,1.000,"};
  const struct {
    int channels;
    FieldUnit unit;
    const char* header;
    const char* first;
    const char* second;
  } cases[] = {
      {3, FieldUnit::MilliTesla,
       "x_mT,y_mT,z_mT,magnitude_mT,ref_x_mT,ref_y_mT,ref_z_mT,ref_magnitude_mT",
       "3,4,12,13,2,-3,6,7", "0.07,,1,,2,-3,6,7"},
      {3, FieldUnit::Gauss, "x_G,y_G,z_G,magnitude_G,ref_x_G,ref_y_G,ref_z_G,ref_magnitude_G",
       "30,40,120,130,20,-30,60,70", "0.7,,10,,20,-30,60,70"},
      {1, FieldUnit::MilliTesla, "x_mT,ref_x_mT", "3,2", "0.07,2"},
      {1, FieldUnit::MicroTesla, "x_uT,ref_x_uT", "3000,2000", "70,2000"},
  };
  // The magnitude agrees with the axes: the root of 4 + 9 + 36 is 7. With one channel just the 2
  // is written, as ref_x.
  const FieldReference reference{2, -3, 6, 7};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    const std::string expected = std::string("time,elapsed_s,") + c.header + "\n" + times[0] +
                                 c.first + "\n" + times[1] + c.second + "\n";
    EXPECT_EQ(RecordCsv(c.channels, samples, c.unit, reference), expected);
    const auto record = RecordOf(c.channels, samples);
    record->ExportToCsv(PathOf("record.csv"), c.unit, reference);
    EXPECT_EQ(ReadAll(PathOf("record.csv")), expected);
  }
}

TEST_F(CsvExport, DamagedDateTimesLeaveTheTimeEmptyInsteadOfFailing) {
  const TimeZone zone(Utc);
  // Elapsed time counts from the first sample; as that one is NaN, the later rows have no elapsed
  // time either, yet their values are still written.
  const std::string text =
      RecordCsv(1, std::vector<TSample>{{NaN, {1}}, {1e300, {2}}, {-1e9, {3}}});
  EXPECT_EQ(text, "time,elapsed_s,x_mT\n,,1\n,,2\n,,3\n");
  // The first and the last millisecond of the years 100 to 9999 keep their time; the first
  // millisecond of the year 10000 loses it, but not its elapsed time.
  EXPECT_EQ(RecordCsv(1,
                      std::vector<TSample>{
                          {-657434, {1}}, {2958465 + 86399.999 / 86400, {2}}, {2958466, {3}}}),
            "time,elapsed_s,x_mT\n"
            "0100-01-01T00:00:00.000+00:00,0.000,1\n"
            "9999-12-31T23:59:59.999+00:00,312413759999.999,2\n"
            ",312413760000.000,3\n");
}

// Reads the file back with Python's csv module: every sample's time, offset and values survive.
TEST_F(CsvExport, PythonsCsvReaderReadsBackEverySample) {
  const TimeZone zone(Kolkata);
  auto record = RecordOf(3, {});
  // Starting at 23:58 with samples a quarter of a second apart, the record passes midnight at
  // sample 480.
  const double start = Local(Day2026Dec17, 23, 58, 0);
  std::vector<TSample> samples;
  for (int i = 0; i < 600; ++i) {
    // The factor runs from 1e-4 to 1e4, so both very small and large readings have to survive the
    // text.
    const double x = std::sin(i * 0.7) * std::pow(10.0, i % 9 - 4);
    // Samples 7, 57, 107 and so on are unreadable, 12 of the 600.
    const double y = i % 50 == 7 ? 9999999 : -std::cos(i * 1.3) * 1999.999;
    const double z = 1.0 / (i + 3);
    // The extra 0 to 0.6 ms puts times between whole milliseconds, so rounding both down and up is
    // exercised.
    samples.push_back({start + (i * 0.25 + 0.0001 * (i % 7)) / 86400, {x, y, z}});
    record->AddSample(samples.back());
  }
  const std::string path = PathOf("read back.csv");
  record->ExportToCsv(path);

  // The quotes keep the path one shell argument in spite of the space in its name.
  const std::string command = std::string(PYTHON3 " '") + CSV_READBACK_SCRIPT + "' '" + path + "'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  // pclose waits for the script and gives its exit status; what it printed is shown if it failed.
  ASSERT_EQ(pclose(pipe), 0) << output;

  std::istringstream lines(output);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "time,elapsed_s,x_mT,y_mT,z_mT,magnitude_mT");
  std::size_t row = 0;
  while (std::getline(lines, line)) {
    // Stops before samples is indexed past its end if the file has too many rows.
    ASSERT_LT(row, samples.size());
    SCOPED_TRACE(line);
    const TSample& s = samples[row];
    std::vector<std::string> fields;
    std::istringstream split(line);
    for (std::string f; std::getline(split, f, ';');) fields.push_back(f);
    // getline yields no field after a final separator, so an empty magnitude has to be added by
    // hand to reach seven fields.
    if (line.back() == ';') fields.push_back("");
    ASSERT_EQ(fields.size(), 7u);
    // Milliseconds: the time is rounded to them, never further off.
    EXPECT_NEAR(std::stod(fields[0]), s.DateTime, 0.00051 / 86400);
    // The offset comes back in seconds: 5.5 × 3600 = 19800.
    EXPECT_EQ(fields[1], "19800");
    EXPECT_NEAR(std::stod(fields[2]), (s.DateTime - start) * 86400, 0.00051);
    // Compared exactly, without a tolerance: the shortest text must still parse to the same
    // double.
    EXPECT_EQ(std::strtod(fields[3].c_str(), nullptr), s.Value[0]);
    if (s.Value[1] == 9999999) {
      EXPECT_EQ(fields[4], "");
      EXPECT_EQ(fields[6], "");
    } else {
      EXPECT_EQ(std::strtod(fields[4].c_str(), nullptr), s.Value[1]);
      EXPECT_NE(fields[6], "");
    }
    EXPECT_EQ(std::strtod(fields[5].c_str(), nullptr), s.Value[2]);
    ++row;
  }
  // Catches a file that ends early, which the loop alone would accept.
  EXPECT_EQ(row, samples.size());
}

}  // namespace
