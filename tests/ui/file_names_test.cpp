/*
 * Runs tables of input and expected text through three name helpers: path to entry text, typed
 * path to path with extension, and entry text to proposed name.
 */
#include "ui/file_names.h"

#include <gtest/gtest.h>

namespace {

TEST(FileNames, EntryTextIsTheNameWithoutFolderAndLastExtension) {
  // Only a dot after the last slash counts, so "/data.d/run" stays "run", while "/data/.ivx"
  // leaves nothing.
  const std::pair<const char*, const char*> cases[] = {
      {"/data/run1.ivx", "run1"}, {"/data/run.1.ivx", "run.1"},
      {"/data.d/run", "run"},     {"run", "run"},
      {"/data/.ivx", ""},         {"/data/ Live.ivx", " Live"}};
  for (const auto& [path, text] : cases)
    EXPECT_EQ(NameWithoutFolderAndExtension(path), text) << path;
}

TEST(FileNames, ABareNameGetsTheFilterExtension) {
  const struct {
    // An extension already typed wins over the filter's, a dot in the folder is not one, and
    // wildcard patterns add nothing.
    const char *path, *pattern, *result;
  } cases[] = {{"/d/ Live", "*.ivx", "/d/ Live.ivx"},
               {"/d/a", "*.xls", "/d/a.xls"},
               {"/d/a.txt", "*.ivx", "/d/a.txt"},
               {"/d.x/a", "*.txt", "/d.x/a.txt"},
               {"/d/a", "*.*", "/d/a"},
               {"/d/a", "*", "/d/a"}};
  for (const auto& c : cases) EXPECT_EQ(WithFilterExtension(c.path, c.pattern), c.result) << c.path;
}

TEST(FileNames, TheProposedNameIsTheEntryTextWithoutOuterBlanks) {
  // Inner blanks stay, and a text of blanks alone becomes empty.
  const std::pair<const char*, const char*> cases[] = {
      {" Live", "Live"}, {"Live2", "Live2"}, {"  run 1  ", "run 1"}, {"   ", ""}, {"", ""}};
  for (const auto& [text, name] : cases) EXPECT_EQ(ProposedFileName(text), name) << text;
}

}  // namespace
