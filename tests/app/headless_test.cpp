#include "app/headless.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <limits>
#include <string>

#include "export_test_support.h"
#include "records/datarec.h"

namespace fs = std::filesystem;

namespace {

struct RunResult {
  int exitCode = -1;
  std::string err;
  std::string out;
};

class HeadlessTest : public export_test::ExportTest {
 protected:
  // The program in the C locale, so that its separators are "." and ":", and in UTC.
  static void Start(QProcess& process, const QStringList& args) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LC_ALL", "C");
    env.insert("TZ", "UTC0");
    process.setProcessEnvironment(env);
    process.start(INDUVANTIX_BINARY, args);
    ASSERT_TRUE(process.waitForStarted(5000));
  }
  static RunResult Finish(QProcess& process) {
    EXPECT_TRUE(process.waitForFinished(20000));
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardError().toStdString(),
            process.readAllStandardOutput().toStdString()};
  }
  static RunResult Execute(const QStringList& args) {
    QProcess process;
    Start(process, args);
    return Finish(process);
  }

  // A three-axis record file with five samples a quarter second apart.
  static void SaveSampleRecord(const std::string& path) {
    auto record = tdatarec::CreateEmpty(3, 0, 20, 0);
    for (int i = 0; i < 5; ++i) {
      record->AddSample(TSample{45000.5 + i * 0.25 / 86400, {12.34 * i, -0.5, 9999999}});
    }
    record->SaveToFile(path);
  }
};

TEST_F(HeadlessTest, ConvertWritesEachKindAsTheExportsDo) {
  const std::string in = PathOf("in.ivx");
  SaveSampleRecord(in);

  ASSERT_EQ(Execute({"--convert", in.c_str(), PathOf("copy.IVX").c_str()}).exitCode, 0);
  EXPECT_EQ(ReadAll(PathOf("copy.IVX")), ReadAll(in));

  ASSERT_EQ(Execute({"--convert", in.c_str(), PathOf("out.txt").c_str()}).exitCode, 0);
  EXPECT_EQ(
      ReadAll(PathOf("out.txt")),
      "Time\tX\tY\tZ\r\n"
      "00:00:00.000\t 0.00000000000000E+0000\t-5.00000000000000E-0001\t 9.99999900000000E+0006\r\n"
      "00:00:00.250\t 1.23400000000000E+0001\t-5.00000000000000E-0001\t 9.99999900000000E+0006\r\n"
      "00:00:00.500\t 2.46800000000000E+0001\t-5.00000000000000E-0001\t 9.99999900000000E+0006\r\n"
      "00:00:00.750\t 3.70200000000000E+0001\t-5.00000000000000E-0001\t 9.99999900000000E+0006\r\n"
      "00:00:01.000\t 4.93600000000000E+0001\t-5.00000000000000E-0001\t 9.99999900000000E+0006"
      "\r\n");

  ASSERT_EQ(Execute({"--convert", in.c_str(), PathOf("out.csv").c_str()}).exitCode, 0);
  EXPECT_EQ(ReadAll(PathOf("out.csv")),
            "time,elapsed_s,x_mT,y_mT,z_mT,magnitude_mT\n"
            "2023-03-15T12:00:00.000+00:00,0.000,0,-0.5,,\n"
            "2023-03-15T12:00:00.250+00:00,0.250,12.34,-0.5,,\n"
            "2023-03-15T12:00:00.500+00:00,0.500,24.68,-0.5,,\n"
            "2023-03-15T12:00:00.750+00:00,0.750,37.019999999999996,-0.5,,\n"
            "2023-03-15T12:00:01.000+00:00,1.000,49.36,-0.5,,\n");

  ASSERT_EQ(Execute({"--convert", in.c_str(), PathOf("out.xlsx").c_str()}).exitCode, 0);
  QProcess unzip;
  unzip.start("unzip", {"-p", PathOf("out.xlsx").c_str(), "xl/worksheets/sheet1.xml"});
  ASSERT_TRUE(unzip.waitForStarted(5000)) << "unzip is missing (scripts/setup.sh installs it)";
  ASSERT_TRUE(unzip.waitForFinished(10000));
  ASSERT_EQ(unzip.exitCode(), 0);
  const std::string sheet = unzip.readAllStandardOutput().toStdString();
  EXPECT_NE(sheet.find("<c r=\"D1\" t=\"inlineStr\"><is><t>Z</t></is></c>"), std::string::npos);
  EXPECT_NE(sheet.find("<c r=\"B3\"><v>12.34</v>"), std::string::npos) << sheet;
  EXPECT_NE(sheet.find("<c r=\"D6\"><v>9999999</v>"), std::string::npos) << sheet;
}

TEST_F(HeadlessTest, ConvertFailuresGiveOneLineAndNoFile) {
  const std::string good = PathOf("good.ivx");
  SaveSampleRecord(good);
  const std::string bytes = ReadAll(good);
  WriteAll(PathOf("cut.ivx"), bytes.substr(0, bytes.size() - 1));
  WriteAll(PathOf("text.ivx"), "Time\tX\r\n");

  const std::pair<std::string, std::string> cases[] = {
      {PathOf("missing.ivx"), PathOf("a.txt")}, {PathOf("cut.ivx"), PathOf("b.txt")},
      {PathOf("text.ivx"), PathOf("c.xlsx")},   {good, PathOf("d.doc")},
      {good, PathOf("no/such/folder/e.txt")},   {good, PathOf("no/such/folder/f.xlsx")},
      {PathOf("fifo.ivx"), PathOf("g.txt")},
  };
  // Opening a FIFO for reading would wait for a writer; the program must refuse it at once.
  ASSERT_EQ(::mkfifo(PathOf("fifo.ivx").c_str(), 0600), 0);
  for (const auto& [in, out] : cases) {
    const RunResult run = Execute({"--convert", in.c_str(), out.c_str()});
    EXPECT_NE(run.exitCode, 0) << in << " -> " << out;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_FALSE(fs::exists(out)) << out;
  }
}

TEST_F(HeadlessTest, ConvertDrawsTheChartAsPngOrSvgWithoutADisplay) {
  const std::string in = PathOf("in.ivx");
  auto record = tdatarec::CreateEmpty(3, 0, 20, 1);  // -20 .. +20 mT
  for (int i = 0; i <= 60; ++i) record->AddSample(TSample{45000.5 + i / 86400.0, {10, 0, -10}});
  record->SaveToFile(in);

  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("DISPLAY");
  env.remove("WAYLAND_DISPLAY");
  env.remove("QT_QPA_PLATFORM");
  process.setProcessEnvironment(env);
  process.start(INDUVANTIX_BINARY, {"--convert", in.c_str(), PathOf("chart.png").c_str()});
  ASSERT_TRUE(process.waitForFinished(20000));
  ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
  QImage image(QString::fromStdString(PathOf("chart.png")));
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.width(), 2 * 638);
  EXPECT_GT(image.height(), 2 * 199);
  int green = 0, red = 0, blue = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QRgb c = image.pixel(x, y);
      green += c == qRgb(0, 128, 0);
      red += c == qRgb(255, 0, 0);
      blue += c == qRgb(0, 0, 255);
    }
  }
  // Three level traces, each 60 s at 8 pixels a second, green above red above blue.
  EXPECT_GT(green, 400);
  EXPECT_GT(red, 400);
  EXPECT_GT(blue, 400);

  ASSERT_EQ(
      Execute({"--convert", in.c_str(), PathOf("small.png").c_str(), "--size", "700x250"}).exitCode,
      0);
  EXPECT_EQ(QImage(QString::fromStdString(PathOf("small.png"))).size(), QSize(700, 250));

  ASSERT_EQ(Execute({"--convert", in.c_str(), PathOf("chart.svg").c_str()}).exitCode, 0);
  const std::string svg = ReadAll(PathOf("chart.svg"));
  EXPECT_NE(svg.find("<svg"), std::string::npos);
  EXPECT_NE(svg.find("stroke=\"#0000ff\""), std::string::npos);
  // Titled by the record's name, as the window names the same file once loaded: no extension.
  EXPECT_NE(svg.find("<title>in  2023-03-15 12:00:00</title>"), std::string::npos)
      << svg.substr(0, 400);
  EXPECT_EQ(svg.find("in.ivx"), std::string::npos);

  // An unreadable input or an output that cannot be written: one line, no file.
  RunResult run = Execute({"--convert", PathOf("missing.ivx").c_str(), PathOf("a.png").c_str()});
  EXPECT_NE(run.exitCode, 0);
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_FALSE(fs::exists(PathOf("a.png")));
  run = Execute({"--convert", in.c_str(), PathOf("no/such/folder/b.svg").c_str()});
  EXPECT_NE(run.exitCode, 0);
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
}

TEST_F(HeadlessTest, StatsPrintsTheTableOfTheStoredViewOrOfEverySample) {
  const std::string in = PathOf("view.ivx");
  constexpr double Inf = std::numeric_limits<double>::infinity();
  auto record = tdatarec::CreateEmpty(3, 0, 20, 0);
  const double values[5][3] = {
      {100, 100, -100}, {1, -7, 2}, {7, 1, 2}, {9999999, Inf, 2}, {-50, 0, 0}};
  for (int i = 0; i < 5; ++i) {
    record->AddSample(TSample{45000.5 + i / 86400.0, {values[i][0], values[i][1], values[i][2]}});
  }
  // The stored view window holds the samples at 1, 2 and 3 seconds.
  record->SetViewStart(0.5 / 86400);
  record->SetViewEnd(3.5 / 86400);
  record->SaveToFile(in);

  const RunResult view = Execute({"--stats", in.c_str()});
  ASSERT_EQ(view.exitCode, 0) << view.err;
  EXPECT_EQ(view.err, "");
  EXPECT_EQ(view.out,
            "channel\tcount\tmin\tmin_time\tmax\tmax_time\tmean\tstd\trms\tpeak_to_peak\t"
            "left_out\n"
            "x\t2\t1\t00:00:01.000\t7\t00:00:02.000\t4\t3\t5\t6\t1\n"
            "y\t2\t-7\t00:00:01.000\t1\t00:00:02.000\t-3\t4\t5\t8\t1\n"
            "z\t3\t2\t00:00:01.000\t2\t00:00:01.000\t2\t0\t2\t0\t0\n"
            "magnitude\t2\t7.3484692283495345\t00:00:01.000\t7.3484692283495345\t00:00:01.000\t"
            "7.3484692283495345\t0\t7.3484692283495345\t0\t1\n");

  const RunResult whole = Execute({"--stats", in.c_str(), "--whole"});
  ASSERT_EQ(whole.exitCode, 0) << whole.err;
  EXPECT_NE(whole.out.find("\nx\t4\t-50\t00:00:04.000\t100\t00:00:00.000\t14.5\t"),
            std::string::npos)
      << whole.out;
  EXPECT_NE(whole.out.find("\nz\t5\t-100\t00:00:00.000\t2\t00:00:01.000\t"), std::string::npos)
      << whole.out;

  for (const std::string& bad : {PathOf("missing.ivx"), PathOf("no-record.ivx")}) {
    if (bad.ends_with("no-record.ivx")) WriteAll(bad, "Time\tX\r\n");
    const RunResult run = Execute({"--stats", bad.c_str()});
    EXPECT_EQ(run.exitCode, 1) << bad;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
}

TEST_F(HeadlessTest, RecordWithDurationWritesTheSimulatedSamples) {
  const std::string out = PathOf("rec.ivx");
  const RunResult run = Execute({"--record", out.c_str(), "--simulate", "3", "--duration", "1"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const auto record = tdatarec::LoadFromFile(out);
  EXPECT_EQ(record->ChannelCount(), 3);
  EXPECT_GE(record->Count(), 1);
  EXPECT_NE(run.err.find("wrote " + std::to_string(record->Count()) + " samples"),
            std::string::npos)
      << run.err;
}

TEST_F(HeadlessTest, InterruptedRecordingKeepsEverySample) {
  const std::string out = PathOf("rec.txt");
  QProcess process;
  process.setReadChannel(QProcess::StandardError);
  Start(process, {"--record", out.c_str(), "--simulate", "1"});
  std::string err;
  while (err.find("one axis") == std::string::npos) {
    ASSERT_TRUE(process.waitForReadyRead(10000)) << err;
    err += process.readAllStandardError().toStdString();
  }
  // A few samples arrive while the meter answers a few times per second.
  process.waitForFinished(1000);
  ::kill(static_cast<pid_t>(process.processId()), SIGINT);
  const RunResult run = Finish(process);
  ASSERT_EQ(run.exitCode, 0) << err << run.err;

  const std::string text = ReadAll(out);
  ASSERT_EQ(text.rfind("Time\tX\r\n", 0), 0u);
  const long lines = std::count(text.begin(), text.end(), '\n');
  EXPECT_GE(lines, 2);
  EXPECT_NE(run.err.find("wrote " + std::to_string(lines - 1) + " samples"), std::string::npos)
      << run.err;
}

TEST_F(HeadlessTest, RecordRefusesAnOutputItCannotWriteBeforeRecording) {
  for (const std::string& out : {PathOf("rec.doc"), PathOf("missing/rec.ivx")}) {
    const RunResult run = Execute({"--record", out.c_str(), "--simulate", "1", "--duration", "60"});
    EXPECT_EQ(run.exitCode, 1) << out;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
}

TEST(OutputKindOf, ChoosesByExtensionInAnyCase) {
  EXPECT_EQ(OutputKindOf("a.ivx"), OutputKind::RawRecord);
  EXPECT_EQ(OutputKindOf("dir.x/A.TXT"), OutputKind::Text);
  EXPECT_EQ(OutputKindOf("b.XlSx"), OutputKind::Workbook);
  EXPECT_EQ(OutputKindOf("c.Csv"), OutputKind::Csv);
  EXPECT_EQ(OutputKindOf("b.xls"), std::nullopt);
  EXPECT_EQ(OutputKindOf("txt"), std::nullopt);
}

}  // namespace
