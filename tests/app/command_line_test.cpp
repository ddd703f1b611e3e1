#include "app/command_line.h"

#include <gtest/gtest.h>

namespace {

using Mode = CommandLine::Mode;

TEST(CommandLine, AcceptedForms) {
  std::string error;
  auto cl = ParseCommandLine({}, error);
  ASSERT_TRUE(cl);
  EXPECT_EQ(cl->mode, Mode::Window);
  EXPECT_EQ(cl->simulateAxes, 0);

  cl = ParseCommandLine({"--simulate", "1", "a.ivx", "b.ivx"}, error);
  ASSERT_TRUE(cl) << error;
  EXPECT_EQ(cl->simulateAxes, 1);
  EXPECT_EQ(cl->loadFiles, (std::vector<std::string>{"a.ivx", "b.ivx"}));

  cl =
      ParseCommandLine({"--record", "out.txt", "--duration", "2.5", "--port", "/dev/pts/3"}, error);
  ASSERT_TRUE(cl) << error;
  EXPECT_EQ(cl->mode, Mode::Record);
  EXPECT_EQ(cl->recordOut, "out.txt");
  EXPECT_EQ(cl->durationSeconds, 2.5);
  EXPECT_EQ(cl->port, "/dev/pts/3");

  cl = ParseCommandLine({"--convert", "in.ivx", "out.xlsx"}, error);
  ASSERT_TRUE(cl) << error;
  EXPECT_EQ(cl->mode, Mode::Convert);
  EXPECT_EQ(cl->convertIn, "in.ivx");
  EXPECT_EQ(cl->convertOut, "out.xlsx");

  cl = ParseCommandLine({"--size", "800x300", "--convert", "in.ivx", "out.PNG"}, error);
  ASSERT_TRUE(cl) << error;
  EXPECT_EQ(cl->imageWidth, 800);
  EXPECT_EQ(cl->imageHeight, 300);
  EXPECT_EQ(ParseCommandLine({"--convert", "in.ivx", "out.svg"}, error)->imageWidth, 0);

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

  EXPECT_EQ(ParseCommandLine({"--simulate", "3", "--help"}, error)->mode, Mode::Help);
  EXPECT_EQ(ParseCommandLine({"--version"}, error)->mode, Mode::Version);
}

TEST(CommandLine, RefusedFormsSayWhy) {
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
      {"--size", "800x300"},
      {"--convert", "a.ivx", "b.png", "--size"},
      {"--convert", "a.ivx", "b.png", "--size", "800"},
      {"--convert", "a.ivx", "b.png", "--size", "800x"},
      {"--convert", "a.ivx", "b.png", "--size", "99x300"},
      {"--convert", "a.ivx", "b.png", "--size", "800x8001"},
      {"--convert", "a.ivx", "b.png", "--size", "-800x300"},
      {"--convert", "a.ivx", "b.png", "--size", "80 0x300"},
  };
  for (const auto& args : refused) {
    std::string error;
    EXPECT_FALSE(ParseCommandLine(args, error)) << args.front();
    EXPECT_FALSE(error.empty()) << args.front();
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

TEST(CommandLine, ARepeatedOptionIsRefusedNotOverridden) {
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
