// The session limits: the clock's deadlines, the two variables' values, the
// keys between decoder and keyboard, and whole runs on the test host that a
// limit ends from the menu and from an open article, through the credits.
#include "terminal/tty/session_limits.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/run_program.hpp"

namespace qm {
namespace {

using testing::RunProgram;
using testing::RunRecord;

struct ClockCase {
  const char* name;
  SessionLimits limits;
  std::vector<uint64_t> keysMs;  // the user's keys, from the start at 1000
  uint64_t lookMs;               // when Over is asked
  bool over;
  int exitCode;  // for a program that ended with 0
  std::optional<uint64_t> nextMs;
};

TEST(SessionClockTest, DeadlinesAndTheirExitCodes) {
  const ClockCase cases[] = {
      // name, {idle, max}, keys, look, over, exit code, next deadline
      {"no limits", {0, 0}, {}, 1u << 30, false, 0, std::nullopt},
      {"idle, not yet", {5, 0}, {}, 5999, false, 0, 6000},
      {"idle, at the second", {5, 0}, {}, 6000, true, IdleExitCode, std::nullopt},
      {"a key starts the idle time again", {5, 0}, {4000}, 8999, false, 0, 9000},
      {"idle after the last key", {5, 0}, {4000, 8000}, 13000, true, IdleExitCode, std::nullopt},
      {"longest, keys or not", {5, 10}, {4000, 8000, 10000}, 11000, true,
       LongestSessionExitCode, std::nullopt},
      {"longest is the nearer", {5, 10}, {4000, 8000, 10000}, 10999, false, 0, 11000},
      {"both at once: longest", {10, 10}, {}, 11000, true, LongestSessionExitCode, std::nullopt},
  };
  for (const ClockCase& c : cases) {
    SessionClock clock(c.limits, 1000);
    for (uint64_t key : c.keysMs) EXPECT_TRUE(clock.KeyArrived(key)) << c.name << " key " << key;
    if (!c.over) {
      EXPECT_EQ(clock.NextDeadlineMs(), c.nextMs) << c.name;
    }
    EXPECT_EQ(clock.Over(c.lookMs), c.over) << c.name;
    // The host skips an unlimited clock altogether: it must never run out.
    EXPECT_EQ(clock.Unlimited(), c.limits.idleSeconds == 0 && c.limits.maxSeconds == 0) << c.name;
    EXPECT_FALSE(clock.Unlimited() && c.over) << c.name;
    EXPECT_EQ(clock.ExitCode(0), c.exitCode) << c.name;
    EXPECT_EQ(clock.NextDeadlineMs(), c.over ? std::nullopt : c.nextMs) << c.name;
    // Any other end keeps its code; a key after the end does not count.
    EXPECT_EQ(clock.ExitCode(255), 255) << c.name;
    if (c.over) {
      EXPECT_FALSE(clock.KeyArrived(c.lookMs + 1)) << c.name;
      EXPECT_TRUE(clock.Over(c.lookMs + 1)) << c.name;
    }
  }
}

struct ParseCase {
  const char* idle;
  const char* max;
  uint32_t idleSeconds;
  uint32_t maxSeconds;
  const char* errorNames;  // nullptr: no error
};

TEST(SessionLimitsTest, TheDoorsTwoVariables) {
  const ParseCase cases[] = {
      // idle, max, idle seconds, max seconds, the variable an error names
      {nullptr, nullptr, 0, 0, nullptr},
      {"", "", 0, 0, nullptr},
      {"600", "3600", 600, 3600, nullptr},
      {"0", "0", 0, 0, nullptr},
      {"2000000", nullptr, 2000000, 0, nullptr},
      {"2000001", nullptr, 0, 0, "QUILLMOOR_IDLE_SECONDS"},
      {"99999999999999999999999", nullptr, 0, 0, "QUILLMOOR_IDLE_SECONDS"},
      {"-5", nullptr, 0, 0, "QUILLMOOR_IDLE_SECONDS"},
      {" 5", nullptr, 0, 0, "QUILLMOOR_IDLE_SECONDS"},
      {"5s", nullptr, 0, 0, "QUILLMOOR_IDLE_SECONDS"},
      {"1e3", nullptr, 0, 0, "QUILLMOOR_IDLE_SECONDS"},
      {"60", "0x10", 0, 0, "QUILLMOOR_MAX_SECONDS"},
      {"60", "one hour", 0, 0, "QUILLMOOR_MAX_SECONDS"},
  };
  for (const ParseCase& c : cases) {
    const std::string input = std::string(c.idle ? c.idle : "(unset)") + ", " +
                              (c.max ? c.max : "(unset)");
    const SessionLimitsRead read = ParseSessionLimits(c.idle, c.max);
    EXPECT_EQ(read.limits.idleSeconds, c.idleSeconds) << input;
    EXPECT_EQ(read.limits.maxSeconds, c.maxSeconds) << input;
    if (c.errorNames == nullptr) {
      EXPECT_EQ(read.error, "") << input;
    } else {
      EXPECT_EQ(read.error, std::string("quillmoor: ") + c.errorNames +
                                " must be a whole number of seconds, 0 to 2000000\n")
          << input;
    }
  }
}

TEST(SessionLimitsTest, OnceOverTheKeysGoAndEscTakesTheirPlace) {
  const KeyEvent down{KeyEvent::Kind::Extended, 80};
  const KeyEvent esc{KeyEvent::Kind::Code, 27};
  SessionClock clock({5, 0}, 0);
  Keyboard keyboard;
  std::vector<KeyEvent> events = {down};
  ScreenKeys(clock, events, keyboard, 4000);
  EXPECT_EQ(events, std::vector<KeyEvent>{down}) << "a key in time passes";
  events.clear();
  ScreenKeys(clock, events, keyboard, 8999);
  EXPECT_TRUE(events.empty()) << "idle from the key at 4000, not from the start";
  events = {down, {KeyEvent::Kind::Break, 0}};
  ScreenKeys(clock, events, keyboard, 9000);
  EXPECT_EQ(events, std::vector<KeyEvent>{esc}) << "the user's keys go, Esc comes";
  keyboard.Push(27);
  events.clear();
  ScreenKeys(clock, events, keyboard, 9001);
  EXPECT_TRUE(events.empty()) << "no second Esc while one waits";
  keyboard.Pop();
  ScreenKeys(clock, events, keyboard, 9500);
  EXPECT_EQ(events, std::vector<KeyEvent>{esc}) << "another Esc for the next read";
}

std::string Row(const PresentedFrame& frame, int row) {
  return RunRecord::RowText(frame, row);
}

void ExpectCreditsAtTheEnd(const RunRecord& run, const std::string& name) {
  ASSERT_FALSE(run.frames.empty()) << name;
  EXPECT_EQ(Row(run.Final(), 1).substr(0, 27), "\xED Quillmoor Text Reader 1.o") << name;
  EXPECT_EQ(Row(run.Final(), 3).substr(0, 17), "\xFE Coding: Velrand") << name;
  EXPECT_EQ(run.Final().palette[63], (DacEntry{63, 63, 63})) << name << ": faded back in";
}

struct RunCase {
  const char* name;
  std::vector<std::string> arguments;
  int exitCode;
  size_t keyReads;
  uint64_t endAfterMs;  // the last key read at least this late
};

TEST(SessionLimitsTest, ALimitEndsTheReaderAsEscDoesThroughTheCredits) {
  // Twelve keys four seconds apart: Down in the menu, never idle for five.
  std::vector<std::string> busy = {"--idle-seconds", "5", "--max-seconds", "30"};
  for (int k = 0; k < 12; ++k)
    for (const char* argument : {"--pause", "4000", "--ext", "80"}) busy.push_back(argument);
  std::vector<std::string> busyThenEsc = busy;
  busyThenEsc[3] = "0";
  busyThenEsc.insert(busyThenEsc.end(), {"--key", "27"});
  const RunCase cases[] = {
      // name, arguments, exit code, key reads, the last key read's time
      {"idle at the menu", {"--idle-seconds", "5", "--pause", "60000"}, IdleExitCode, 1, 5000},
      {"idle in an article: back to the menu, then out",
       {"--idle-seconds", "5", "--key", "13", "--pause", "60000"}, IdleExitCode, 3, 5000},
      // Seven Downs of two reads each, then the read the limit ends at 30 s.
      {"the longest session, however busy", busy, LongestSessionExitCode, 15, 28000},
      {"busy without a longest session: Esc leaves with 0", busyThenEsc, 0, 25, 48000},
      {"no limits: a pause is only a pause", {"--pause", "60000", "--key", "27"}, 0, 1, 0},
  };
  for (const RunCase& c : cases) {
    std::vector<std::string> arguments = {"--key-reads-only"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const RunRecord run = RunProgram(arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.name;
    const auto reads = run.KeyReads();
    ASSERT_EQ(reads.size(), c.keyReads) << c.name;
    EXPECT_NE(Row(*reads.back(), 6).find("QLM Magazine Editors Note"), std::string::npos)
        << c.name << ": the last key read is the menu's: " << Row(*reads.back(), 6);
    EXPECT_GE(run.Final().timeMs, c.endAfterMs + 384) << c.name << ": the credits' fades";
    ExpectCreditsAtTheEnd(run, c.name);
  }
}

}  // namespace
}  // namespace qm
