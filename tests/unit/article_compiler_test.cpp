// The article compiler on small texts: what it accepts, and the file, line
// and column it names for what the screen could not show.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "tests/support/command_output.hpp"

namespace qm {
namespace {

// Runs the compiler program on short texts kept in temporary files and checks its exit code, its
// messages and the module it generates. Compile makes that round trip and returns all three, so
// the tests handle no files. One test expects an exact message and no module for each faulty text;
// the other looks for fragments of the generated C++ for a good one.
struct Result {
  int exitCode;
  std::string messages;
  std::string module;
};

Result Compile(const std::string& text) {
  // ctest runs tests side by side: each run gets files of its own.
  static int runs = 0;
  // The process id keeps parallel test processes apart, the counter keeps calls within one process
  // apart.
  const std::string stem = ::testing::TempDir() + "quillmoor-" + std::to_string(getpid()) + "-" +
                           std::to_string(++runs) + "-";
  const std::string input = stem + "article_99.txt";
  const std::string output = stem + "article_99.cpp";
  // The temporary stream closes at the end of this statement, so the text is written out before
  // the compiler starts.
  std::ofstream(input, std::ios::binary) << text;
  std::remove(output.c_str());
  const std::string command =
      std::string(QM_ARTICLE_COMPILER_PATH) + " " + input + " " + output + " 99 2>&1";
  const testing::CommandResult run = testing::CommandOutput(command);
  Result result{run.exitCode, run.output, ""};
  // If the compiler wrote no module, this open fails and the string stays empty; the earlier
  // remove keeps a leftover file from being read instead.
  std::ifstream module(output, std::ios::binary);
  result.module.assign(std::istreambuf_iterator<char>(module), std::istreambuf_iterator<char>());
  // Only the file's own name matters in a message.
  const size_t at = result.messages.find(input);
  if (at != std::string::npos) result.messages.replace(at, input.size(), "article_99.txt");
  std::remove(input.c_str());
  std::remove(output.c_str());
  return result;
}

struct BadCase {
  const char* name;
  std::string text;
  const char* message;
};

TEST(ArticleCompilerTest, RefusesWhatTheScreenCannotShowNamingLineAndColumn) {
  // Columns count from 1: "price " fills six, so the euro sign is at 7, and of 81 letters the last
  // is named.
  const BadCase cases[] = {
      {"tab", "fine\nab\tc\n", "article_99.txt:2:3: error: tab\n"},
      {"control", "bell \x07\n", "article_99.txt:1:6: error: control character U+0007\n"},
      {"carriage return", "dos line\r\n", "article_99.txt:1:9: error: control character U+000D\n"},
      {"not in the code page",
       "price \xE2\x82\xAC"
       "5\n",
       "article_99.txt:1:7: error: U+20AC has no code page 437 form\n"},
      {"broken UTF-8", "ok\n\xC3(\n", "article_99.txt:2:1: error: broken UTF-8\n"},
      {"81 columns", std::string(81, 'w') + "\n",
       "article_99.txt:1:81: error: line longer than 80 columns\n"},
      {"no final line end", "one\ntwo", "article_99.txt:2: error: missing final line end\n"},
  };
  for (const auto& c : cases) {
    const Result result = Compile(c.text);
    EXPECT_EQ(result.exitCode, 1) << c.name;
    EXPECT_EQ(result.messages, c.message) << c.name;
    EXPECT_TRUE(result.module.empty()) << c.name << ": no module is written";
  }
}

TEST(ArticleCompilerTest, TurnsGlyphsIntoCodePageBytesKeepingEverySpace) {
  std::string eightyBoxes;
  for (int i = 0; i < 80; ++i) eightyBoxes += "\xE2\x94\x80";  // U+2500, code C4
  const Result result = Compile("  \xE2\x99\xA6 A  \n\n   \n" + eightyBoxes + "\n");
  ASSERT_EQ(result.exitCode, 0) << result.messages;
  // Seven bytes: two spaces, the diamond cut from three UTF-8 bytes to one, a space, A, two
  // spaces.
  EXPECT_NE(result.module.find("std::string_view(\"  \\004 A  \", 7)"), std::string::npos)
      << "the diamond is code 4 and trailing spaces stay";
  EXPECT_NE(result.module.find("std::string_view(\"\", 0)"), std::string::npos);
  EXPECT_NE(result.module.find("std::string_view(\"   \", 3)"), std::string::npos);
  // The row is 240 bytes of UTF-8, so the limit of 80 must count glyphs, not input bytes.
  EXPECT_NE(result.module.find(", 80)"), std::string::npos) << "80 columns of box glyphs fit";
  EXPECT_NE(result.module.find("namespace qm::article99"), std::string::npos);
}

}  // namespace
}  // namespace qm
