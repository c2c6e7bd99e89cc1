// The reader's command line, each case run twice: with pipes for standard
// output and error (no terminal), and in a real pseudo-terminal. An answer
// never starts the reader and never needs a terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/terminal/pty_session.hpp"

namespace qm {
namespace {

using testing::PtySession;

struct Outcome {
  int exitCode = -1;
  std::string out;
  std::string err;
};

std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
  close(fd);
  return text;
}

// Standard input from /dev/null, standard output and error to pipes.
Outcome RunWithoutTerminal(const std::vector<std::string>& arguments) {
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    const int none = open("/dev/null", O_RDONLY);
    dup2(none, STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    close(out[0]);
    close(err[0]);
    std::vector<char*> argv{const_cast<char*>(QM_READER_PATH)};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(QM_READER_PATH, argv.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  Outcome outcome;
  outcome.out = ReadAll(out[0]);  // the answers are far smaller than a pipe holds
  outcome.err = ReadAll(err[0]);
  int status = 0;
  waitpid(child, &status, 0);
  outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

const std::string UsageStart = "Usage: quillmoor [--help | --version]\n";

struct Case {
  std::vector<std::string> arguments;
  int exitCode;
  bool onStandardError;
  std::string begins;  // what the answer starts with
};

std::string Describe(const std::vector<std::string>& arguments) {
  std::string text = "quillmoor";
  for (const std::string& a : arguments) text.append(" [").append(a).append("]");
  return text;
}

const Case Cases[] = {
    {{"--help"}, 0, false, UsageStart},
    {{"--version"}, 0, false, "quillmoor " QM_VERSION "\n"},
    {{"--bogus"}, 2, true, "quillmoor: unknown argument '--bogus'\n\n" + UsageStart},
    {{"-h"}, 2, true, "quillmoor: unknown argument '-h'\n\n" + UsageStart},
    {{""}, 2, true, "quillmoor: unknown argument ''\n\n" + UsageStart},
    {{"--help", "--version"}, 2, true, "quillmoor: too many arguments\n\n" + UsageStart},
    // An argument's control bytes are shown, never sent.
    {{"\x1b]0;x\x07"}, 2, true, "quillmoor: unknown argument '\\x1B]0;x\\x07'\n\n" + UsageStart},
};

TEST(CommandLine, AnswersWithoutATerminalOnTheRightStream) {
  for (const Case& c : Cases) {
    SCOPED_TRACE(Describe(c.arguments));
    const Outcome outcome = RunWithoutTerminal(c.arguments);
    EXPECT_EQ(outcome.exitCode, c.exitCode);
    const std::string& answer = c.onStandardError ? outcome.err : outcome.out;
    const std::string& silent = c.onStandardError ? outcome.out : outcome.err;
    EXPECT_EQ(answer.substr(0, c.begins.size()), c.begins);
    EXPECT_EQ(silent, "");
    if (c.arguments[0] == "--help") {
      EXPECT_NE(answer.find("man quillmoor"), std::string::npos);
      // What the reader needs of a terminal: its size and UTF-8, any colours.
      EXPECT_NE(answer.find("at least 80 x 24 that speaks UTF-8,\nin any colour depth"),
                std::string::npos);
      // It fits the 80 columns it asks for.
      for (std::size_t start = 0, end; start < answer.size(); start = end + 1) {
        end = answer.find('\n', start);
        if (end == std::string::npos) end = answer.size();
        EXPECT_LE(end - start, 80u) << answer.substr(start, end - start);
      }
    }
  }
}

TEST(CommandLine, AnswersTheSameInATerminalAndLeavesItAlone) {
  for (const Case& c : Cases) {
    SCOPED_TRACE(Describe(c.arguments));
    PtySession pty(80, 25);
    ASSERT_TRUE(pty.Start(QM_READER_PATH, c.arguments));
    EXPECT_EQ(pty.WaitExit(), c.exitCode);
    std::string shown = pty.Output();
    std::erase(shown, '\r');  // the terminal's own LF -> CR LF
    EXPECT_EQ(shown.substr(0, c.begins.size()), c.begins);
    EXPECT_EQ(shown.find('\x1b'), std::string::npos) << "no escape sequence at all";
    EXPECT_FALSE(pty.AltScreen());
  }
}

}  // namespace
}  // namespace qm
