// The environment's reader and the question put to tmux: tmux's answer
// parsed from a table of outputs; a real tmux server on a private socket,
// with a client attached from inside a second one; and fake tmux programs
// on PATH that sleep, fail or check the command they were given.
#include "terminal/profile/terminal_environment.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "terminal/profile/tmux_client.hpp"
#include "tests/support/command_output.hpp"

namespace qm {
namespace {

using testing::CommandOutput;

// Sets (or, given nullptr, unsets) a variable for a scope.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    Set(value);
  }
  ~ScopedVariable() { Set(old_ ? old_->c_str() : nullptr); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  void Set(const char* value) {
    if (value != nullptr) {
      setenv(name_, value, 1);
    } else {
      unsetenv(name_);
    }
  }
  const char* name_;
  std::optional<std::string> old_;
};

// A directory holding one program, tmux, made of the given shell script.
class FakeTmux {
 public:
  explicit FakeTmux(const std::string& script) {
    char pattern[] = "/tmp/qm-fake-tmux-XXXXXX";
    dir_ = mkdtemp(pattern);
    std::ofstream(dir_ + "/tmux") << "#!/bin/sh\n" << script << "\n";
    chmod((dir_ + "/tmux").c_str(), 0755);
  }
  ~FakeTmux() {
    unlink((dir_ + "/tmux").c_str());
    rmdir(dir_.c_str());
  }
  const std::string& Dir() const { return dir_; }

 private:
  std::string dir_;
};

// No child of the test is left running or unreaped.
bool NoChildLeft() {
  return waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD;
}

std::string Describe(const std::optional<TmuxClient>& client) {
  if (!client) return "none";
  std::string text = client->termName + " [";
  for (const std::string& f : client->features) text += f + ",";
  return text + "]";
}

TEST(ParseTmuxClient, TakesANameAndItsFeatures) {
  struct Case {
    std::string output;
    std::optional<TmuxClient> want;
  };
  const std::vector<Case> cases = {
      {"xterm-256color|256,RGB,title\n", TmuxClient{"xterm-256color", {"256", "RGB", "title"}}},
      {"xterm|\n", TmuxClient{"xterm", {}}},
      {"xterm|RGB", TmuxClient{"xterm", {"RGB"}}},
      {"xterm|,RGB,,bad feature,\033[2J\n", TmuxClient{"xterm", {"RGB"}}},
      {"|RGB\n", std::nullopt},                  // no client attached
      {"xterm 256\n", std::nullopt},             // not our format
      {"../../etc/passwd|RGB\n", std::nullopt},  // no terminal's name
      {"xterm\033[31m|RGB\n", std::nullopt},
      {"a|b|c\n", std::nullopt},
      {"xterm|RGB\nxterm|RGB\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    EXPECT_EQ(Describe(ParseTmuxClient(c.output)), Describe(c.want));
  }
}

TEST(AskTmuxForItsClient, AsksARealTmuxServer) {
  const std::string id = std::to_string(getpid());
  const std::string inner = "tmux -L qm-inner-" + id + " -f /dev/null";
  const std::string outer = "tmux -L qm-outer-" + id + " -f /dev/null";
  ScopedVariable noTmux("TMUX", nullptr);
  ScopedVariable noPane("TMUX_PANE", nullptr);
  ASSERT_EQ(CommandOutput(inner + " new-session -d -s main 2>&1").exitCode, 0);
  // The client runs inside a second server, which gives it a terminal.
  ASSERT_EQ(CommandOutput(outer + " new-session -d -x 100 -y 30 'env -u TMUX TERM=xterm-256color " +
                          inner + " -T RGB attach -t main' 2>&1")
                .exitCode,
            0);
  std::string clients;
  for (int tries = 0; tries < 400 && clients.empty(); ++tries) {
    clients = CommandOutput(inner + " list-clients -F '#{client_termname}' 2>/dev/null").output;
    if (clients.empty()) usleep(25 * 1000);
  }
  const std::string socket = CommandOutput(inner + " display -p '#{socket_path}'").output;
  const std::string socketPath = socket.substr(0, socket.find('\n'));
  const std::string outerSocketPath =
      socketPath.substr(0, socketPath.rfind('/') + 1) + "qm-outer-" + id;
  std::optional<TmuxClient> client;
  {
    ScopedVariable tmux("TMUX", (socketPath + ",0,0").c_str());
    client = AskTmuxForItsClient(5000);  // a loaded machine must not fail the test
  }
  CommandOutput(outer + " kill-server 2>/dev/null");
  CommandOutput(inner + " kill-server 2>/dev/null");
  unlink(socketPath.c_str());
  unlink(outerSocketPath.c_str());
  ASSERT_EQ(clients, "xterm-256color\n");
  ASSERT_TRUE(client.has_value());
  EXPECT_EQ(client->termName, "xterm-256color");
  EXPECT_TRUE(client->Has("RGB")) << Describe(client);
  EXPECT_TRUE(client->Has("256")) << Describe(client);
  EXPECT_TRUE(NoChildLeft());
}

TEST(AskTmuxForItsClient, RunsTheFixedCommandWithoutAShell) {
  // The fake checks every argument it was given and that stdin is empty.
  const FakeTmux fake(
      "[ $# -eq 3 ] && [ \"$1\" = display ] && [ \"$2\" = -p ] &&\n"
      "[ \"$3\" = '#{client_termname}|#{client_termfeatures}' ] || exit 3\n"
      "read line && exit 4\n"
      "echo 'tmux says: unseen' >&2\n"
      "echo 'xterm-kitty|256,RGB,sync'");
  ScopedVariable path("PATH", fake.Dir().c_str());
  const std::optional<TmuxClient> client = AskTmuxForItsClient(5000);
  EXPECT_EQ(Describe(client), "xterm-kitty [256,RGB,sync,]");
  EXPECT_TRUE(NoChildLeft());
}

TEST(AskTmuxForItsClient, GivesNothingWhenTmuxFailsOrIsLate) {
  struct Case {
    const char* name;
    const char* script;
    int timeoutMs;
  };
  const Case cases[] = {
      {"exits non-zero", "echo 'xterm|RGB'; exit 1", 5000},
      {"prints nothing", "exit 0", 5000},
      {"sleeps past the deadline", "exec /bin/sleep 30", 100},
      {"prints, then sleeps past the deadline", "echo 'xterm|RGB'; exec /bin/sleep 30", 100},
      {"closes its output and sleeps", "exec >&-; exec /bin/sleep 30", 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FakeTmux fake(c.script);
    ScopedVariable path("PATH", fake.Dir().c_str());
    EXPECT_EQ(Describe(AskTmuxForItsClient(c.timeoutMs)), "none");
    EXPECT_TRUE(NoChildLeft()) << "the late tmux was killed and reaped";
  }
  ScopedVariable path("PATH", "/nonexistent");
  EXPECT_EQ(Describe(AskTmuxForItsClient(5000)), "none");
}

TEST(ReadTerminalEnvironment, ReadsTheVariablesAndLooksTheNamesUp) {
  ScopedVariable term("TERM", "xterm-256color");
  ScopedVariable colourTerm("COLORTERM", "truecolor");
  {
    ScopedVariable tmux("TMUX", nullptr);
    ScopedVariable sty("STY", "1234.pts-0.host");
    const TerminalEnvironment e = ReadTerminalEnvironment();
    EXPECT_EQ(e.term, "xterm-256color");
    EXPECT_EQ(e.colourTerm, "truecolor");
    EXPECT_TRUE(e.inScreen);
    EXPECT_FALSE(e.inTmux);
    EXPECT_EQ(e.terminfo.colours, 256);
    EXPECT_FALSE(e.tmuxClient.has_value());
  }
  {
    const FakeTmux fake("echo 'xterm|title'");
    ScopedVariable path("PATH", fake.Dir().c_str());
    ScopedVariable tmux("TMUX", "/tmp/qm-no-socket,1,0");
    ScopedVariable sty("STY", nullptr);
    const TerminalEnvironment e = ReadTerminalEnvironment(5000);
    EXPECT_TRUE(e.inTmux);
    EXPECT_FALSE(e.inScreen);
    EXPECT_EQ(Describe(e.tmuxClient), "xterm [title,]");
    EXPECT_TRUE(e.tmuxClientTerminfo.found);
    EXPECT_EQ(e.tmuxClientTerminfo.colours, 8);
  }
}

}  // namespace
}  // namespace qm
