// The reader in the terminals its users have, each told by its name (and,
// for one, its answers) in a real pseudo-terminal: the way it draws follows
// what the terminal can do, and one reading works in every one of them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "pc/cp437.hpp"
#include "tests/support/run_program.hpp"
#include "tests/terminal/pty_session.hpp"
#include "tests/terminal/screen_compare.hpp"

namespace qm {
namespace {

using testing::PtySession;
using testing::RunProgram;
using testing::RunRecord;

// The first cell whose glyph differs, or "". A short terminal shows the
// frame's last rows.
std::string GlyphMismatch(const PtySession& pty, const PresentedFrame& frame) {
  const int hidden = std::max(0, 25 - pty.Rows());
  for (int row = hidden; row < 25; ++row)
    for (int column = 0; column < 80; ++column) {
      const uint8_t code = frame.screen[static_cast<size_t>(row * 160 + column * 2)];
      if (pty.Cell(column, row - hidden).glyph != Cp437ToUnicode(code))
        return "cell " + std::to_string(column) + "," + std::to_string(row);
    }
  return "";
}

int Count(const std::string& text, const std::string& what) {
  int count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// What a terminal's output can hold that tells how it was drawn.
enum class Trait { Direct, Indexed, AltScreen, ScrollUpDown, ConsolePalette };

const char* TraitName(Trait trait) {
  static const char* const names[] = {"24-bit SGR", "256-colour SGR", "alternate screen", "SU/SD",
                                      "Linux console palette"};
  return names[static_cast<int>(trait)];
}

// Each CSI sequence's parameters and final byte.
template <typename Visit>
void ForEachCsi(const std::string& output, Visit visit) {
  for (size_t at = output.find("\x1b["); at != std::string::npos;
       at = output.find("\x1b[", at + 1)) {
    size_t end = at + 2;
    while (end < output.size() && (output[end] >= 0x30 && output[end] <= 0x3F)) ++end;
    if (end < output.size()) visit(output.substr(at + 2, end - at - 2), output[end]);
  }
}

bool Holds(const std::string& output, Trait trait) {
  bool found = false;
  switch (trait) {
    case Trait::AltScreen:
      return output.find("\x1b[?1049h") != std::string::npos;
    case Trait::ConsolePalette:
      return output.find("\x1b]P") != std::string::npos;
    case Trait::ScrollUpDown:
      ForEachCsi(output, [&](const std::string& parameters, char final) {
        found |= (final == 'S' || final == 'T') &&
                 parameters.find_first_not_of("0123456789") == std::string::npos;
      });
      return found;
    case Trait::Direct:
    case Trait::Indexed:
      ForEachCsi(output, [&](const std::string& parameters, char final) {
        // The 24-bit read-back query's own colour, 1;2;3, is not a drawn one.
        if (final != 'm' || parameters == "38;2;1;2;3") return;
        const std::string form = trait == Trait::Direct ? "8;2;" : "8;5;";
        for (size_t at = parameters.find(form); at != std::string::npos;
             at = parameters.find(form, at + 1))
          found |= at > 0 && (parameters[at - 1] == '3' || parameters[at - 1] == '4');
      });
      return found;
  }
  return false;
}

struct Kind {
  const char* name;
  std::vector<std::string> environment;
  int rows;
  std::vector<Trait> holds;  // what its output must hold
  std::vector<Trait> lacks;  // and must not
  bool answering = false;    // answers the queries as libvterm does
};

using enum Trait;

const Kind Kinds[] = {
    {"the Linux console",
     {"TERM=linux", "COLORTERM"},
     25,
     {ConsolePalette},
     {Direct, Indexed, AltScreen, ScrollUpDown}},
    {"the Linux console at 80 x 24",
     {"TERM=linux", "COLORTERM"},
     24,
     {ConsolePalette},
     {Direct, Indexed, AltScreen, ScrollUpDown}},
    {"GNU screen, COLORTERM inherited",
     {"TERM=screen", "COLORTERM=truecolor", "STY=1.pts-0.host"},
     25,
     {},
     {Direct, Indexed, AltScreen}},
    {"xterm by name, 8 colours", {"TERM=xterm", "COLORTERM"}, 25, {AltScreen}, {Direct, Indexed}},
    {"xterm-256color without COLORTERM",
     {"TERM=xterm-256color", "COLORTERM"},
     25,
     {Indexed, AltScreen},
     {Direct}},
    {"xterm-256color at 80 x 24", {"TERM=xterm-256color", "COLORTERM"}, 24, {Indexed}, {Direct}},
    // Its answers beat its name: it reads a 24-bit colour back.
    {"xterm-256color that answers",
     {"TERM=xterm-256color", "COLORTERM"},
     25,
     {Direct, AltScreen},
     {Indexed},
     true},
};

TEST(TerminalKinds, OneReadingWorksInEachAndDrawsAsTheTerminalCan) {
  const RunRecord expected = RunProgram({"--key-reads-only", "--ext", "80", "--ext", "80", "--key",
                                         "13", "--key", "27", "--key", "27"});
  ASSERT_EQ(expected.exitCode, 0);
  const auto reads = expected.KeyReads();
  ASSERT_EQ(reads.size(), 7u);  // an extended key is two reads
  for (const Kind& kind : Kinds) {
    SCOPED_TRACE(kind.name);
    PtySession pty(80, kind.rows);
    pty.SetEnvironment(kind.environment);
    pty.SetAnswering(kind.answering);
    ASSERT_TRUE(pty.Start(QM_READER_PATH));
    const int top = 25 - kind.rows;  // rows of the frame the terminal leaves out
    EXPECT_TRUE(pty.WaitFor([&] { return GlyphMismatch(pty, *reads[0]).empty(); }))
        << "the first menu: " << GlyphMismatch(pty, *reads[0]);
    // The brackets are dark grey on black: they must show.
    const testing::ScreenCell bracket = pty.Cell(41, 5 - top);
    EXPECT_NE(testing::ForeOf(bracket), testing::BackOf(bracket)) << "the bracket is invisible";
    pty.Send("\x1b[B\x1b[B\r");
    EXPECT_TRUE(pty.WaitFor([&] { return GlyphMismatch(pty, *reads[5]).empty(); }))
        << "article 3: " << GlyphMismatch(pty, *reads[5]);
    EXPECT_NE(pty.RowText(1 - top).find("PCC Second Release"), std::string::npos);
    pty.Send("\x1b");
    EXPECT_TRUE(pty.WaitFor([&] { return GlyphMismatch(pty, *reads[6]).empty(); }))
        << "the menu again: " << GlyphMismatch(pty, *reads[6]);
    pty.Send("\x1b");
    EXPECT_EQ(pty.WaitExit(), 0);
    std::string shown;
    for (int row = 0; row < pty.Rows(); ++row) shown += pty.RowText(row) + "\n";
    EXPECT_EQ(Count(shown, "Quillmoor Text Reader 1.o"), 1) << shown;
    for (Trait trait : kind.holds) EXPECT_TRUE(Holds(pty.Output(), trait)) << TraitName(trait);
    for (Trait trait : kind.lacks) EXPECT_FALSE(Holds(pty.Output(), trait)) << TraitName(trait);
  }
}

}  // namespace
}  // namespace qm

namespace qm {
namespace {

// The reader inside a real multiplexer, itself inside the pty: the
// multiplexer answers the queries and redraws for its own terminal.
void ReadInside(const std::vector<std::string>& multiplexer, std::vector<std::string> environment) {
  const RunRecord expected = RunProgram({"--key-reads-only", "--ext", "80", "--ext", "80", "--key",
                                         "13", "--key", "27", "--key", "27"});
  const auto reads = expected.KeyReads();
  ASSERT_EQ(reads.size(), 7u);  // an extended key is two reads
  PtySession pty(80, 25);
  pty.SetAnswering(true);
  pty.SetEnvironment(std::move(environment));
  std::vector<std::string> arguments(multiplexer.begin() + 1, multiplexer.end());
  arguments.push_back("sh");
  arguments.push_back("-c");
  arguments.push_back(std::string(QM_READER_PATH) + "; echo exit=$?; sleep 5");
  ASSERT_TRUE(pty.Start(multiplexer[0], arguments));
  EXPECT_TRUE(pty.WaitFor([&] { return GlyphMismatch(pty, *reads[0]).empty(); }))
      << "the first menu: " << GlyphMismatch(pty, *reads[0]);
  const testing::ScreenCell bracket = pty.Cell(41, 5);
  EXPECT_NE(testing::ForeOf(bracket), testing::BackOf(bracket)) << "the bracket is invisible";
  pty.Send("\x1b[B\x1b[B\r");
  EXPECT_TRUE(pty.WaitFor([&] { return GlyphMismatch(pty, *reads[5]).empty(); }))
      << "article 3: " << GlyphMismatch(pty, *reads[5]);
  pty.Send("\x1b");
  EXPECT_TRUE(pty.WaitFor([&] { return GlyphMismatch(pty, *reads[6]).empty(); }))
      << "the menu again: " << GlyphMismatch(pty, *reads[6]);
  pty.Send("\x1b");
  std::string shown;
  EXPECT_TRUE(pty.WaitFor([&] {
    shown.clear();
    for (int row = 0; row < pty.Rows(); ++row) shown += pty.RowText(row) + "\n";
    return shown.find("exit=0") != std::string::npos;
  })) << shown;
  EXPECT_EQ(Count(shown, "Quillmoor Text Reader 1.o"), 1) << shown;
}

TEST(TerminalKinds, InsideGnuScreenWithAnInheritedCOLORTERM) {
  ReadInside({"/usr/bin/screen", "-q", "-c", "/dev/null"}, {"COLORTERM=truecolor"});
}

// tmux draws for its client: a 256-colour one, and an 8-colour one whose
// dark grey must not turn black.
TEST(TerminalKinds, InsideTmux) {
  int round = 0;
  for (const char* term : {"TERM=xterm-256color", "TERM=xterm"}) {
    SCOPED_TRACE(term);
    // A server of its own each round: a dying one must not take the next.
    const std::string socket =
        "quillmoor-kinds-" + std::to_string(getpid()) + "-" + std::to_string(round++);
    // No status line, so the pane is the whole terminal.
    ReadInside({"/usr/bin/tmux", "-L", socket, "-f", "/dev/null", "start-server", ";", "set-option",
                "-g", "status", "off", ";", "new-session"},
               {"COLORTERM", term});
    std::system(("tmux -L " + socket + " kill-server >/dev/null 2>&1").c_str());
  }
}

}  // namespace
}  // namespace qm

namespace qm {
namespace {

// Answers that come after the window (a slow link) are dropped whole: not
// one of their bytes becomes a key.
TEST(TerminalKinds, AnswersThatComeLateNeverBecomeKeys) {
  PtySession pty(80, 25);
  pty.SetAnswering(true);
  pty.SetAnswerDelay(std::chrono::milliseconds(400));
  ASSERT_TRUE(pty.Start(QM_PROBE_PATH, {"keys"}));
  ASSERT_TRUE(pty.WaitFor([&] { return testing::KeysProbeReady(pty); }));
  pty.Drain(700);
  auto echoed = [&] {
    std::string text;
    for (int row = 1; row < pty.Rows(); ++row) text += pty.RowText(row);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  };
  EXPECT_GT(pty.AnswerBytesSent(), 20u) << "the terminal answered";
  EXPECT_EQ(echoed(), "") << "a late answer was taken for keys";
  pty.Send("r");
  EXPECT_TRUE(pty.WaitFor([&] { return echoed() == "114"; })) << echoed();
  pty.Send("\x03");
  EXPECT_EQ(pty.WaitExit(), 255);
}

}  // namespace
}  // namespace qm

namespace qm {
namespace {

// The Linux console's palette is the reader's while it runs and the
// console's own again at every end.
TEST(TerminalKinds, TheConsolePaletteIsGivenBackAtEveryEnd) {
  struct End {
    const char* name;
    const char* probe;
    int signal;  // 0: Ctrl-C typed
    int exitCode;
  };
  const End ends[] = {{"Ctrl-C", "keys", 0, 255},
                      {"SIGTERM", "keys", SIGTERM, 255},
                      {"SIGHUP", "keys", SIGHUP, 129},
                      {"a fault", "crash", 0, 1000 + SIGSEGV}};
  for (const End& end : ends) {
    SCOPED_TRACE(end.name);
    PtySession pty(80, 25);
    pty.SetEnvironment({"TERM=linux", "COLORTERM"});
    ASSERT_TRUE(pty.Start(QM_PROBE_PATH, {end.probe}));
    if (std::string(end.probe) == "keys") {
      ASSERT_TRUE(pty.WaitFor([&] { return testing::KeysProbeReady(pty); }));
      if (end.signal != 0)
        pty.Signal(end.signal);
      else
        pty.Send("\x03");
    }
    EXPECT_EQ(pty.WaitExit(), end.exitCode);
    const std::string& output = pty.Output();
    ASSERT_NE(output.find("\x1b]P"), std::string::npos) << "the palette was set";
    const size_t restored = output.rfind("\x1b]R");
    ASSERT_NE(restored, std::string::npos) << "the palette was not given back";
    EXPECT_GT(restored, output.rfind("\x1b]P"));
  }
}

}  // namespace
}  // namespace qm
