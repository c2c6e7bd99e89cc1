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

struct Result {
  int exitCode;
  std::string messages;
  std::string module;
};

Result Compile(const std::string& text) {
  // ctest runs tests side by side: each run gets files of its own.
  static int runs = 0;
  const std::string stem = ::testing::TempDir() + "quillmoor-" + std::to_string(getpid()) + "-" +
                           std::to_string(++runs) + "-";
  const std::string input = stem + "article_99.txt";
  const std::string output = stem + "article_99.cpp";
  std::ofstream(input, std::ios::binary) << text;
  std::remove(output.c_str());
  const std::string command =
      std::string(QM_ARTICLE_COMPILER_PATH) + " " + input + " " + output + " 99 2>&1";
  const testing::CommandResult run = testing::CommandOutput(command);
  Result result{run.exitCode, run.output, ""};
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
  const BadCase cases[] = {
      {"tab", "fine\nab\tc\n", "article_99.txt:2:3: error: tab\n"},
      {"control", "bell \x07\n", "article_99.txt:1:6: error: control character U+0007\n"},
      {"carriage return", "dos line\r\n", "article_99.txt:1:9: error: control character U+000D\n"},
      {"not in the code page",
       "price \xE2\x82\xAC"
       "5\n",
       "article_99.txt:1:7: error: U+20AC has no code page 437 form\n"},
      {"broken UTF-8", "ok\n\xC3(\n",
       "article_99.txt:2:1: error: truncated UTF-8: 0xC3 wants 1 continuation byte, found 0\n"},
      {"81 columns", std::string(81, 'w') + "\n",
       "article_99.txt:1:81: error: line longer than 80 columns\n"},
      {"no final line end", "one\ntwo", "article_99.txt:2: error: missing final line end\n"},
      // Glyphs whose codes the console acts on when it writes a line: bell,
      // backspace, line feed and carriage return.
      {"bullet, code 7", "a \xE2\x80\xA2 b\n",
       "article_99.txt:1:3: error: U+2022 is code 0x07, which the console acts on instead of "
       "drawing\n"},
      {"inverse bullet, code 8", "\xE2\x97\x98\n",
       "article_99.txt:1:1: error: U+25D8 is code 0x08, which the console acts on instead of "
       "drawing\n"},
      {"inverse circle, code 10", "ok\nxy\xE2\x97\x99\n",
       "article_99.txt:2:3: error: U+25D9 is code 0x0A, which the console acts on instead of "
       "drawing\n"},
      {"note, code 13", "\xE2\x94\x80\xE2\x99\xAA\n",
       "article_99.txt:1:2: error: U+266A is code 0x0D, which the console acts on instead of "
       "drawing\n"},
      // Anything but strict UTF-8, at the column of the character it spoils.
      {"overlong slash", "a\xC0\xAF\n",
       "article_99.txt:1:2: error: overlong UTF-8: 2 bytes for U+002F\n"},
      {"overlong NUL", "\xC0\x80\n",
       "article_99.txt:1:1: error: overlong UTF-8: 2 bytes for U+0000\n"},
      {"overlong in three bytes", "ab\xE0\x81\x81\n",
       "article_99.txt:1:3: error: overlong UTF-8: 3 bytes for U+0041\n"},
      {"overlong in four bytes", "\xF0\x82\x82\xAC\n",
       "article_99.txt:1:1: error: overlong UTF-8: 4 bytes for U+20AC\n"},
      {"high surrogate", "x\xED\xA0\x80\n",
       "article_99.txt:1:2: error: UTF-8 of surrogate U+D800, which is no character\n"},
      {"low surrogate", "\xED\xBF\xBF\n",
       "article_99.txt:1:1: error: UTF-8 of surrogate U+DFFF, which is no character\n"},
      {"past U+10FFFF", "\xF4\x90\x80\x80\n",
       "article_99.txt:1:1: error: UTF-8 of U+110000, beyond U+10FFFF\n"},
      {"truncated at the line end", "ab\xE2\x94\n",
       "article_99.txt:1:3: error: truncated UTF-8: 0xE2 wants 2 continuation bytes, found 1\n"},
      {"truncated before a space", "\xF0\x9F\x98 x\n",
       "article_99.txt:1:1: error: truncated UTF-8: 0xF0 wants 3 continuation bytes, found 2\n"},
      {"truncated at the file end", "ok\n\xC3",
       "article_99.txt:2:1: error: truncated UTF-8: 0xC3 wants 1 continuation byte, found 0\n"},
      {"lone continuation byte", "a\x80\n",
       "article_99.txt:1:2: error: broken UTF-8: byte 0x80 starts no character\n"},
      {"byte no UTF-8 has", "\xFF\n",
       "article_99.txt:1:1: error: broken UTF-8: byte 0xFF starts no character\n"},
  };
  for (const auto& c : cases) {
    const Result result = Compile(c.text);
    EXPECT_EQ(result.exitCode, 1) << c.name;
    EXPECT_EQ(result.messages, c.message) << c.name;
    EXPECT_TRUE(result.module.empty()) << c.name << ": no module is written";
  }
}

// The codes the console draws as glyphs, even those below 32, stay allowed.
TEST(ArticleCompilerTest, KeepsTheGlyphsTheConsoleDraws) {
  const Result result = Compile(
      "\xE2\x98\xBA\xE2\x99\xA6\xE2\x97\x8B\xE2\x99\x82\xE2\x99\xAB\xE2\x86\x90\xE2\x8C\x82"
      "\xC2\xA0\n");
  ASSERT_EQ(result.exitCode, 0) << result.messages;
  EXPECT_NE(result.module.find("std::string_view(\"\\001\\004\\011\\013\\016\\033\\177\\377\", 8)"),
            std::string::npos)
      << result.module;
}

TEST(ArticleCompilerTest, TurnsGlyphsIntoCodePageBytesKeepingEverySpace) {
  std::string eightyBoxes;
  for (int i = 0; i < 80; ++i) eightyBoxes += "\xE2\x94\x80";  // U+2500, code C4
  const Result result = Compile("  \xE2\x99\xA6 A  \n\n   \n" + eightyBoxes + "\n");
  ASSERT_EQ(result.exitCode, 0) << result.messages;
  EXPECT_NE(result.module.find("std::string_view(\"  \\004 A  \", 7)"), std::string::npos)
      << "the diamond is code 4 and trailing spaces stay";
  EXPECT_NE(result.module.find("std::string_view(\"\", 0)"), std::string::npos);
  EXPECT_NE(result.module.find("std::string_view(\"   \", 3)"), std::string::npos);
  EXPECT_NE(result.module.find(", 80)"), std::string::npos) << "80 columns of box glyphs fit";
  EXPECT_NE(result.module.find("namespace qm::article99"), std::string::npos);
}

}  // namespace
}  // namespace qm
