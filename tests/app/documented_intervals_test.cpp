// How often --record writes its .ivx and syncs its .csv, and what a crash loses, must read the
// same in --help, the README and the manual page: 5 s and at most 10 s lost for the record file,
// 1 s and at most 2 s lost for the CSV stream.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_TRUE(in.good() || in.eof()) << path;
  return text.str();
}

std::string HelpText() {
  std::string out;
  FILE* help = popen(INDUVANTIX_BINARY " --help", "r");
  if (help == nullptr) return out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, help)) > 0;) out.append(buffer, n);
  EXPECT_EQ(pclose(help), 0);
  return out;
}

// One line of words: troff requests, font changes, escaped hyphens, Markdown backquotes and line
// breaks with their indentation taken out.
std::string Words(std::string text) {
  text = std::regex_replace(text, std::regex(R"(\n\.[A-Z]+ ?)"), "\n");
  text = std::regex_replace(text, std::regex(R"(\\f[BIRP]|`)"), "");
  text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
  return std::regex_replace(text, std::regex(R"(\s+)"), " ");
}

struct Intervals {
  int ivxEvery = 0, ivxLost = 0, csvSync = 0, csvLost = 0;
};

int Number(const std::string& text, const std::string& pattern) {
  std::smatch m;
  if (!std::regex_search(text, m, std::regex(pattern))) {
    ADD_FAILURE() << "no match for " << pattern;
    return 0;
  }
  const std::string n = m[1].str();
  return n == "second" ? 1 : std::stoi(n);
}

TEST(DocumentedIntervals, HelpReadmeAndManualPageSayTheSame) {
  const std::string help = Words(HelpText());
  const std::string readme = Words(ReadFile(SOURCE_DIR "/README.md"));
  const std::string manual = Words(ReadFile(SOURCE_DIR "/dist/linux/induvantix.1"));
  const struct {
    const char* name;
    const std::string& text;
    Intervals expected;
    const char* ivxEvery;
    const char* ivxLost;
    const char* csvSync;
    const char* csvLost;
  } documents[] = {
      {"--help",
       help,
       {5, 10, 1, 2},
       R"(\.ivx is rewritten every (\d+) s\b)",
       R"(loses at most the last (\d+) s of \.ivx)",
       R"(synced each (second))",
       R"(last \d+ s of \.ivx and (\d+) s of \.csv)"},
      {"README",
       readme,
       {5, 10, 1, 2},
       R"(\.ivx is rewritten [^;]* every (\d+) seconds)",
       R"(at most the last (\d+) seconds are lost)",
       R"(\.csv[^;]* synced to disk every (second))",
       R"(at most the last (\d+) seconds are missing)"},
      {"manual page",
       manual,
       {5, 10, 1, 2},
       R"(A record file is also written every (\d+) seconds while recording)",
       R"(while recording, so that a crash loses at most the last (\d+) seconds)",
       R"(A CSV file [^.]* synced to disk (?:at least )?every (second|\d+ seconds))",
       R"(synced to disk [^.]* loses at most the last (\d+) seconds)"},
  };
  for (const auto& d : documents) {
    SCOPED_TRACE(d.name);
    EXPECT_EQ(Number(d.text, d.ivxEvery), d.expected.ivxEvery);
    EXPECT_EQ(Number(d.text, d.ivxLost), d.expected.ivxLost);
    EXPECT_EQ(Number(d.text, d.csvSync), d.expected.csvSync);
    EXPECT_EQ(Number(d.text, d.csvLost), d.expected.csvLost);
  }
}

// Every option that --help lists is described in the README and the manual page as well.
TEST(DocumentedOptions, EveryOptionOfTheHelpIsInTheReadmeAndTheManualPage) {
  const std::string help = HelpText();
  const std::string readme = Words(ReadFile(SOURCE_DIR "/README.md"));
  const std::string manual = Words(ReadFile(SOURCE_DIR "/dist/linux/induvantix.1"));
  const std::regex option(R"(--[a-z][a-z-]*)");
  int options = 0;
  for (std::sregex_iterator i(help.begin(), help.end(), option), end; i != end; ++i, ++options) {
    const std::string name = i->str();
    EXPECT_NE(readme.find(name), std::string::npos) << name << " is not in the README";
    EXPECT_NE(manual.find(name), std::string::npos) << name << " is not in the manual page";
  }
  EXPECT_GT(options, 0) << help;
}

}  // namespace
