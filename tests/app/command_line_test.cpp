/*
 * Checks how ParseCommandLine turns a list of arguments into a CommandLine, or refuses it with a
 * reason. On success the result holds the mode and the options; on refusal it is empty and the
 * error string carries one line for the user. Accepted forms are compared field by field, while
 * refused forms sit in tables that are run through one loop each. Only the parsing is exercised:
 * no mode is started, and the files named in the arguments are not created.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

namespace {

using Mode = CommandLine::Mode;

// Each result is asserted before it is dereferenced, since a refusal returns nothing to look into.
// The first case fixes the defaults: no arguments mean the window, with no simulated meter.
TEST(CommandLine, AcceptedForms) {
  std::string error;
  auto cl = ParseCommandLine({}, error);
  ASSERT_TRUE(cl);
  EXPECT_EQ(cl->mode, Mode::Window);
  EXPECT_EQ(cl->simulateAxes, 0);

  // The option takes just the one word after it; the words left over become files to load, in the
  // order given.
  cl = ParseCommandLine({"--simulate", "1", "a.ivx", "b.ivx"}, error);
  ASSERT_TRUE(cl) << error;
  EXPECT_EQ(cl->simulateAxes, 1);
  EXPECT_EQ(cl->loadFiles, (std::vector<std::string>{"a.ivx", "b.ivx"}));

  cl =
      ParseCommandLine({"--record", "out.txt", "--duration", "2.5", "--port", "/dev/pts/3"}, error);
  ASSERT_TRUE(cl) << error;
  EXPECT_EQ(cl->mode, Mode::Record);
  EXPECT_EQ(cl->recordOut, "out.txt");
  // 2.5 has an exact binary form, so comparing the doubles for equality is sound here.
  EXPECT_EQ(cl->durationSeconds, 2.5);
  EXPECT_EQ(cl->port, "/dev/pts/3");

  cl = ParseCommandLine({"--convert", "in.ivx", "out.xlsx"}, error);
  ASSERT_TRUE(cl) << error;
  EXPECT_EQ(cl->mode, Mode::Convert);
  EXPECT_EQ(cl->convertIn, "in.ivx");
  EXPECT_EQ(cl->convertOut, "out.xlsx");

  // The size comes before the conversion it belongs to, so whether the two fit can only be judged
  // once all arguments are read. The upper-case extension still counts as an image.
  cl = ParseCommandLine({"--size", "800x300", "--convert", "in.ivx", "out.PNG"}, error);
  ASSERT_TRUE(cl) << error;
  EXPECT_EQ(cl->imageWidth, 800);
  EXPECT_EQ(cl->imageHeight, 300);
  // A width of 0 stands for no size given, which leaves the choice to the code that draws the
  // chart.
  EXPECT_EQ(ParseCommandLine({"--convert", "in.ivx", "out.svg"}, error)->imageWidth, 0);
  EXPECT_FALSE(ParseCommandLine({"--convert", "in.ivx", "out.svg"}, error)->clockTime);
  cl = ParseCommandLine({"--convert", "in.ivx", "out.svg", "--clock-time"}, error);
  ASSERT_TRUE(cl) << error;
  EXPECT_TRUE(cl->clockTime);

  cl = ParseCommandLine({"--whole", "--stats", "in.ivx"}, error);
  ASSERT_TRUE(cl) << error;
  EXPECT_EQ(cl->mode, Mode::Stats);
  EXPECT_EQ(cl->statsIn, "in.ivx");
  EXPECT_TRUE(cl->statsWhole);
  EXPECT_FALSE(ParseCommandLine({"--stats", "in.ivx"}, error)->statsWhole);
  cl = ParseCommandLine({"--list-ports", "--port", "/dev/pts/3"}, error);
  ASSERT_TRUE(cl) << error;
  EXPECT_EQ(cl->mode, Mode::ListPorts);
  EXPECT_EQ(cl->port, "/dev/pts/3");
  EXPECT_EQ(ParseCommandLine({"--list-ports"}, error)->mode, Mode::ListPorts);

  // A meter at a broker: the last topic level is its serial, the rest the prefix; the TLS options
  // serve it while --publish goes to a broker without TLS.
  cl =
      ParseCommandLine({"--record", "a.csv", "--port", "mqtts://ops@broker:8884/plant/line-2/4711A",
                        "--publish-ca", "ca.pem", "--publish", "mqtt://localhost/lab"},
                       error);
  ASSERT_TRUE(cl) << error;
  // A broker address given as the port goes to remote and leaves port empty, so the two are not
  // both set. The user name is split off as well: Text() gives the address back without "ops@" but
  // keeps the port number 8884.
  EXPECT_TRUE(cl->port.empty());
  ASSERT_TRUE(cl->remote);
  EXPECT_EQ(cl->remote->Text(), "mqtts://broker:8884/plant/line-2");
  EXPECT_EQ(cl->remote->user, "ops");
  EXPECT_EQ(cl->remoteMeter, "4711A");
  EXPECT_EQ(cl->publishCa, "ca.pem");
  EXPECT_FALSE(ParseCommandLine({"--port", "mqtt://h/lab/sim-3"}, error)->publish);
  // Starting with "mqtt" is not enough to be taken for a broker; without "://" the text stays an
  // ordinary device path.
  EXPECT_EQ(ParseCommandLine({"--port", "mqtt-not/a/url"}, error)->port, "mqtt-not/a/url");

  // Help wins over the other option on the line instead of being refused as a conflict with it.
  EXPECT_EQ(ParseCommandLine({"--simulate", "3", "--help"}, error)->mode, Mode::Help);
  EXPECT_EQ(ParseCommandLine({"--version"}, error)->mode, Mode::Version);
}

TEST(CommandLine, RefusedFormsSayWhy) {
  // The rows cover missing values, options without the mode they need, modes that exclude each
  // other, and malformed or out-of-range numbers. "nan" is refused although common number parsers
  // accept it, and "5s" because of the character left after the number. For the image size, 99 is
  // too small a width and 8001 too large a height.
  const std::vector<std::vector<std::string>> refused = {
      {"--simulate"},
      {"--simulate", "2"},
      {"--simulate", "3", "--port", "/dev/ttyUSB0"},
      {"--duration", "5"},
      {"--record", "a.ivx", "--duration", "0"},
      {"--record", "a.ivx", "--duration", "5s"},
      {"--record", "a.ivx", "--duration", "nan"},
      {"--record", "a.ivx", "--convert", "b.ivx", "c.txt"},
      {"--record", "a.ivx", "extra.ivx"},
      {"--convert", "in.ivx"},
      {"--convert", "in.ivx", "out.txt", "--simulate", "3"},
      {"--stats"},
      {"--whole"},
      {"--convert", "a.ivx", "b.txt", "--whole"},
      {"--stats", "a.ivx", "--convert", "a.ivx", "b.txt"},
      {"--stats", "a.ivx", "b.ivx"},
      {"--stats", "a.ivx", "--simulate", "1"},
      {"--list-ports", "--simulate", "3"},
      {"--list-ports", "a.ivx"},
      {"--list-ports", "--record", "a.ivx"},
      {"--colour"},
      {"--convert", "a.ivx", "b.txt", "--size", "800x300"},
      {"--convert", "a.ivx", "b.csv", "--clock-time"},
      {"--stats", "a.ivx", "--clock-time"},
      {"--clock-time"},
      {"--size", "800x300"},
      {"--convert", "a.ivx", "b.png", "--size"},
      {"--convert", "a.ivx", "b.png", "--size", "800"},
      {"--convert", "a.ivx", "b.png", "--size", "800x"},
      {"--convert", "a.ivx", "b.png", "--size", "99x300"},
      {"--convert", "a.ivx", "b.png", "--size", "800x8001"},
      {"--convert", "a.ivx", "b.png", "--size", "-800x300"},
      {"--convert", "a.ivx", "b.png", "--size", "80 0x300"},
      {"--stats", "a.ivx", "--port", "mqtt://h/lab/m"},
      {"--port", "mqtt://h/lab/m", "--publish-qos", "1"},
      {"--port", "mqtt://h/lab/m", "--publish", "mqtt://h/lab", "--publish-key", "k.pem"},
  };
  for (const auto& args : refused) {
    // A fresh string for each row, so that text found in it afterwards must come from this call
    // and not from an earlier refusal.
    std::string error;
    EXPECT_FALSE(ParseCommandLine(args, error)) << args.front();
    EXPECT_FALSE(error.empty()) << args.front();
    // The reason has to fit on a single line, so a line break inside it counts as a failure.
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

// --unit goes with what prints or writes values in it (the statistics, a CSV file), --limits with
// what reads samples against them; the limits are in the unit given, before or after them.
TEST(CommandLine, UnitAndLimitsGoWithTheModesThatTakeThem) {
  // The expected limits are in mT whatever unit was typed: 1 G is 0.1 mT, so x=-50..50 in G
  // becomes -5..5, and an upper limit of 0.7 G becomes 0.07. An empty value means that this side
  // has no limit, or that the row sets none for x.
  const struct {
    std::vector<std::string> args;
    std::optional<FieldUnit> unit;
    std::optional<double> xLower, xUpper;
  } accepted[] = {
      {{"--stats", "a.ivx", "--unit", "G", "--limits", "x=-50..50"}, FieldUnit::Gauss, -5, 5},
      {{"--stats", "a.ivx", "--limits", "x=..0.7", "--unit", "G"}, FieldUnit::Gauss, {}, 0.07},
      {{"--stats", "a.ivx", "--whole", "--limits", "x=..1"}, {}, {}, 1},
      {{"--record", "a.csv", "--unit", "µT"}, FieldUnit::MicroTesla, {}, {}},
      {{"--record", "a.ivx", "--limits", "magnitude=..50", "--simulate", "3"}, {}, {}, {}},
      {{"--record", "a.txt", "--limits", "x=-1..", "--port", "/dev/ttyUSB0"}, {}, -1, {}},
      {{"--convert", "a.ivx", "b.CSV", "--unit", "kA/m"}, FieldUnit::KiloAmperePerMetre, {}, {}},
      {{"--convert", "a.ivx", "b.csv", "--unit", "mT"}, FieldUnit::MilliTesla, {}, {}},
  };
  for (const auto& c : accepted) {
    // The trace reads the first three arguments, so a row added to this table needs at least
    // three.
    SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args[2]);
    std::string error;
    const auto cl = ParseCommandLine(c.args, error);
    ASSERT_TRUE(cl) << error;
    EXPECT_EQ(cl->unit, c.unit);
    if (cl->limits) {
      EXPECT_EQ((*cl->limits)[FieldChannel::X].lower, c.xLower);
      // Compared exactly, without a tolerance: a conversion from G that is off in the last bit of
      // 0.07 fails here.
      EXPECT_EQ((*cl->limits)[FieldChannel::X].upper, c.xUpper);
    }
  }

  const std::string windowOrListPorts =
      "--unit only goes with --stats and with --convert or --record to a .csv file";
  const std::string limitsElsewhere = "--limits only goes with --record and --stats";
  // Whole messages are compared, so changing their wording means changing this table. Units are
  // case-sensitive ("mt" is refused), and mT is refused for an .ivx file even though that is what
  // it stores. The one-axis row shows that limits are also checked against the simulated meter.
  const std::vector<std::pair<std::vector<std::string>, std::string>> refused = {
      {{"--stats", "a.ivx", "--unit", "mt"}, "--unit takes mT, µT (or uT), T, G or kA/m, not mt"},
      {{"--stats", "a.ivx", "--unit"}, "--unit needs a unit"},
      {{"--convert", "a.ivx", "b.txt", "--unit", "G"},
       "--unit only goes with a .csv file; b.txt stores mT"},
      {{"--convert", "a.ivx", "b.ivx", "--unit", "mT"},
       "--unit only goes with a .csv file; b.ivx stores mT"},
      {{"--convert", "a.ivx", "b.png", "--unit", "G"},
       "--unit only goes with a .csv file; b.png stores mT"},
      {{"--record", "a.xlsx", "--unit", "G"},
       "--unit only goes with a .csv file; a.xlsx stores mT"},
      {{"--unit", "G"}, windowOrListPorts},
      {{"--list-ports", "--unit", "G"}, windowOrListPorts},
      {{"--convert", "a.ivx", "b.csv", "--limits", "x=..1"}, limitsElsewhere},
      {{"--limits", "x=..1"}, limitsElsewhere},
      {{"--list-ports", "--limits", "x=..1"}, limitsElsewhere},
      {{"--stats", "a.ivx", "--limits"}, "--limits needs limits such as x=-5..5,magnitude=..50"},
      {{"--stats", "a.ivx", "--limits", "x=5..1"},
       "--limits: \"x=5..1\": the lower limit is above the upper one"},
      {{"--record", "a.csv", "--limits", "w=..1"},
       "--limits: \"w=..1\": unknown channel \"w\" (use x, y, z or magnitude)"},
      {{"--record", "a.ivx", "--simulate", "1", "--limits", "x=..1,magnitude=..1"},
       "--limits names magnitude, but the simulated meter has one axis"},
      {{"--stats", "a.ivx", "--unit", "G", "--unit", "T"}, "--unit is given twice"},
      {{"--stats", "a.ivx", "--limits", "x=..1", "--limits", "y=..1"}, "--limits is given twice"},
  };
  for (const auto& [args, expected] : refused) {
    std::string error;
    EXPECT_FALSE(ParseCommandLine(args, error)) << expected;
    EXPECT_EQ(error, expected);
  }
}

TEST(CommandLine, ARepeatedOptionIsRefusedNotOverridden) {
  // The rows cover options with no value, one value and two values. A repeat is refused by the
  // option's name alone, even where part of its values is the same, as with a.ivx in both
  // conversions.
  const std::vector<std::pair<std::vector<std::string>, std::string>> repeated = {
      {{"--record", "a.ivx", "--record", "b.ivx"}, "--record is given twice"},
      {{"--record", "a.ivx", "--duration", "5", "--duration", "9"}, "--duration is given twice"},
      {{"--port", "/dev/a", "--port", "/dev/b"}, "--port is given twice"},
      {{"--simulate", "1", "--simulate", "3"}, "--simulate is given twice"},
      {{"--stats", "a.ivx", "--whole", "--whole"}, "--whole is given twice"},
      {{"--convert", "a.ivx", "b.png", "--size", "200x200", "--size", "300x300"},
       "--size is given twice"},
      {{"--convert", "a.ivx", "b.txt", "--convert", "a.ivx", "c.txt"}, "--convert is given twice"},
  };
  for (const auto& [args, expected] : repeated) {
    std::string error;
    EXPECT_FALSE(ParseCommandLine(args, error)) << expected;
    EXPECT_EQ(error, expected);
  }
  // Files to load are no options: the same one twice is loaded twice.
  std::string error;
  const auto cl = ParseCommandLine({"a.ivx", "a.ivx"}, error);
  ASSERT_TRUE(cl) << error;
  EXPECT_EQ(cl->loadFiles.size(), 2u);
}

}  // namespace
