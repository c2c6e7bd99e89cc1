// The profile queries and the answer reader. Every case of input is read
// whole, cut in two at each byte boundary, and one byte at a time; all three
// must give the same keys and the same answers, so an answer split across
// reads is never taken for keys nor keys for an answer.
#include "terminal/profile/terminal_answers.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/key_text.hpp"

namespace qm {
namespace {

using namespace std::string_literals;

using testing::Escaped;

std::string Describe(const TerminalAnswers& a) {
  auto number = [](const std::optional<unsigned>& n) {
    return n ? std::to_string(*n) : std::string("-");
  };
  std::string text = "da1=" + std::string(a.da1Seen ? "yes" : "no") + "[";
  for (unsigned p : a.da1Params) text += std::to_string(p) + ";";
  text += "] da2=" + number(a.da2Type) + " version=" + Escaped(a.version);
  text += " sync=" + number(a.syncMode) + " sgr=" + (a.sgrReadBackSeen ? "seen" : "-");
  text += a.sgrReadBackDirect ? ",direct" : "";
  text += " kitty=" + number(a.kittyFlags) + " status=" + (a.statusSeen ? "seen" : "-");
  text += " caps={";
  for (const auto& [name, value] : a.capabilities) text += Escaped(name) + "=" + Escaped(value);
  return text + "}";
}

struct Read {
  std::string keys;
  TerminalAnswers answers;
};

Read ReadPieces(const std::vector<std::string>& pieces) {
  AnswerReader reader;
  Read read;
  for (const std::string& piece : pieces) reader.Feed(piece, read.keys);
  reader.Flush(read.keys);
  read.answers = reader.Answers();
  return read;
}

struct Case {
  std::string name;
  std::string bytes;
  std::string keys;
  std::function<void(TerminalAnswers&)> answered;  // fills in what the bytes answered
};

void ExpectReads(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + ": " + Escaped(c.bytes));
    TerminalAnswers want;
    if (c.answered) c.answered(want);
    auto expect = [&](const Read& got, const std::string& how) {
      EXPECT_EQ(Escaped(got.keys), Escaped(c.keys)) << how;
      EXPECT_EQ(Describe(got.answers), Describe(want)) << how;
      EXPECT_TRUE(got.answers == want) << how;
    };
    expect(ReadPieces({c.bytes}), "whole");
    for (size_t cut = 1; cut < c.bytes.size(); ++cut) {
      expect(ReadPieces({c.bytes.substr(0, cut), c.bytes.substr(cut)}),
             "cut after byte " + std::to_string(cut));
    }
    std::vector<std::string> bytes;
    for (const char b : c.bytes) bytes.emplace_back(1, b);
    expect(ReadPieces(bytes), "byte by byte");
  }
}

const std::string XtermAnswers =
    "\033P>|XTerm(379)\033\\"
    "\033[?2026;0$y"
    "\033P1$r0;38:2::1:2:3m\033\\"
    "\033P1+r524742=382F382F38\033\\"
    "\033P0+r5463\033\\"
    "\033P1+r636F6C6F7273=323536\033\\"
    "\033P1+r544E=787465726D2D323536636F6C6F72\033\\"
    "\033[>41;379;0c"
    "\033[?64;1;2;6;9;15;16;17;18;21;22;28c";

void XtermAnswered(TerminalAnswers& a) {
  a.version = "XTerm(379)";
  a.syncMode = 0;
  a.sgrReadBackSeen = a.sgrReadBackDirect = true;
  a.capabilities = {{"RGB", "8/8/8"}, {"colors", "256"}, {"TN", "xterm-256color"}};
  a.da2Type = 41;
  a.da1Seen = true;
  a.da1Params = {64, 1, 2, 6, 9, 15, 16, 17, 18, 21, 22, 28};
}

TEST(ProfileQueries, AskEverythingOnceWithDa1Last) {
  const std::string_view queries = ProfileQueries();
  const std::vector<std::string> inOrder = {
      "\033[>0q",                               // XTVERSION
      "\033[?2026$p",                           // DECRQM
      "\033[38;2;1;2;3m\033P$qm\033\\\033[0m",  // set, read back, reset
      "\033P+q524742\033\\",                    // RGB
      "\033P+q5463\033\\",                      // Tc
      "\033P+q636F6C6F7273\033\\",              // colors
      "\033[?u",                                // kitty keyboard
      "\033[>c",                                // DA2
      "\033[5n",                                // status report, for pacing
  };
  size_t at = 0;
  for (const std::string& query : inOrder) {
    const size_t found = queries.find(query, at);
    ASSERT_NE(found, std::string_view::npos) << Escaped(query) << " after byte " << at;
    at = found + query.size();
  }
  EXPECT_TRUE(queries.ends_with("\033[>c\033[5n\033[c")) << Escaped(queries);
  EXPECT_EQ(queries.find("\033[c"), queries.size() - 3) << "DA1 asked only once, last";

  const std::string_view plain = ProfileQueriesWithoutStrings();
  EXPECT_EQ(plain.find("\033P"), std::string_view::npos) << Escaped(plain);
  EXPECT_TRUE(plain.ends_with("\033[?u\033[>c\033[5n\033[c")) << Escaped(plain);
}

TEST(AnswerReader, ReadsEachAnswerOfARealTerminal) {
  ExpectReads({
      {"xterm", XtermAnswers, "", XtermAnswered},
      {"kitty",
       "\033P>|kitty(0.26.5)\033\\\033[?2026;2$y\033P1$r0;38:2:1:2:3m\033\\"
       "\033P1+r524742\033\\\033P1+r5463\033\\\033P1+r636F6C6F7273=323536\033\\"
       "\033[?0u\033[>1;4000;19c\033[?62;c",
       "",
       [](TerminalAnswers& a) {
         a.version = "kitty(0.26.5)";
         a.syncMode = 2;
         a.sgrReadBackSeen = a.sgrReadBackDirect = true;
         a.capabilities = {{"RGB", ""}, {"Tc", ""}, {"colors", "256"}};
         a.kittyFlags = 0;
         a.da2Type = 1;
         a.da1Seen = true;
         a.da1Params = {62, 0};
       }},
      {"the Linux console", "\033[?6c", "",
       [](TerminalAnswers& a) {
         a.da1Seen = true;
         a.da1Params = {6};
       }},
      {"tmux", "\033P>|tmux 3.3a\033\\\033[>84;0;0c\033[?1;2c", "",
       [](TerminalAnswers& a) {
         a.version = "tmux 3.3a";
         a.da2Type = 84;
         a.da1Seen = true;
         a.da1Params = {1, 2};
       }},
      {"DA1 without parameters", "\033[?c", "", [](TerminalAnswers& a) { a.da1Seen = true; }},
      {"another mode's DECRPM", "\033[?1049;1$y\033[?2026$y", "", nullptr},
  });
}

TEST(AnswerReader, TellsTheSgrReadBackInEverySpelling) {
  auto direct = [](TerminalAnswers& a) { a.sgrReadBackSeen = a.sgrReadBackDirect = true; };
  auto lost = [](TerminalAnswers& a) { a.sgrReadBackSeen = true; };
  ExpectReads({
      {"semicolons", "\033P1$r38;2;1;2;3m\033\\", "", direct},
      {"colons, empty colour space", "\033P1$r0;38:2::1:2:3m\033\\", "", direct},
      {"colons, no colour space", "\033P1$r38:2:1:2:3m\033\\", "", direct},
      {"colons, colour space 0", "\033P1$r38:2:0:1:2:3m\033\\", "", direct},
      {"the flag inverted", "\033P0$r0;38;2;1;2;3m\033\\", "", direct},
      {"mapped to 256", "\033P1$r0;38;5;16m\033\\", "", lost},
      {"another colour", "\033P1$r38;2;1;2;4m\033\\", "", lost},
      {"the paper's value is no ink", "\033P1$r48;2;38;2;1;2;3m\033\\", "", lost},
      {"a 256 paper's index is no ink", "\033P1$r48;5;38;2;1;2;3m\033\\", "", lost},
      {"refused", "\033P0$r\033\\", "", nullptr},
  });
}

TEST(AnswerReader, DecodesCapabilitiesFromHexAndKeepsNoControlByte) {
  ExpectReads({
      {"two in one answer", "\033P1+r524742=382F382F38;636F6C6F7273=3136\033\\", "",
       [](TerminalAnswers& a) {
         a.capabilities = {{"RGB", "8/8/8"}, {"colors", "16"}};
       }},
      {"odd or bad hex is ignored", "\033P1+r52474=31;5X63;544E=7\033\\", "", nullptr},
      {"a value's controls are dropped", "\033P1+r544E=1B5B3331096D78\033\\", "",
       [](TerminalAnswers& a) {
         a.capabilities = {{"TN", "[31mx"}};
       }},
      {"a version's controls and high bytes are dropped",
       "\033P>|ev\007il\001\x9b"
       "2J\xc3\xa9!\033\\",
       "", [](TerminalAnswers& a) { a.version = "evil2J!"; }},
      {"a long version is cut", "\033P>|" + std::string(200, 'v') + "\033\\", "",
       [](TerminalAnswers& a) { a.version = std::string(TerminalAnswers::MaxText, 'v'); }},
  });
}

TEST(AnswerReader, PassesKeysThroughUntouchedAndInOrder) {
  auto da1 = [](TerminalAnswers& a) {
    a.da1Seen = true;
    a.da1Params = {6};
  };
  ExpectReads({
      {"keys before, between and after", "ab\033[A\033[?6c\033OPx\r\033[1;5Dz",
       "ab\033[A\033OPx\r\033[1;5Dz", da1},
      {"Alt-P is no string", "\033Pq\033P1x\033P>\033P1$x\033[?6c", "\033Pq\033P1x\033P>\033P1$x",
       da1},
      {"Esc Esc: the first is a key", "\033\033[?6c\033", "\033\033", da1},
      {"a lone Esc waits, then is a key", "\033", "\033", nullptr},
      {"Esc [ waits, then is keys", "x\033[", "x\033[", nullptr},
      {"a mouse report is not ours", "\033[<0;1;1M\033[?6c", "\033[<0;1;1M", da1},
      {"utf-8 passes as it is", "\xc3\xa9\033[?6c\xe2\x96\x91", "\xc3\xa9\xe2\x96\x91", da1},
      {"a control byte cuts an answer short", "\033[?6\rc", "\rc", nullptr},
      {"Esc cuts a string short", "\033P>|abc\033[?6c", "", da1},
      {"Esc cuts a string short, then a key", "\033P>|abc\033x", "\033x", nullptr},
      {"the status report is an answer", "\033[0n\033[?6c", "",
       [&](TerminalAnswers& a) {
         da1(a);
         a.statusSeen = true;
       }},
      {"Esc [ 0 and no n is keys", "\033[0~\033[01n", "\033[0~\033[01n", nullptr},
      {"an answer cut short by the window is dropped", "k\033[?62", "k", nullptr},
      {"a string cut short by the window is dropped", "k\033P1+r5247", "k", nullptr},
  });
}

TEST(AnswerReader, BoundsRunawayAnswers) {
  ExpectReads({
      {"a long DA1 still counts", "\033[?" + std::string(1000, '1') + ";6c", "",
       [](TerminalAnswers& a) {
         a.da1Seen = true;
         a.da1Params = {0};  // the number is too long to be one
       }},
  });
  // A megabyte of string: consumed and dropped; the reader goes on.
  AnswerReader reader;
  std::string keys;
  reader.Feed("\033P>|", keys);
  const std::string chunk(64 * 1024, 'x');
  for (int i = 0; i < 16; ++i) reader.Feed(chunk, keys);
  reader.Feed("\033\\k\033[?6c", keys);
  EXPECT_EQ(keys, "k");
  EXPECT_EQ(reader.Answers().version, "");
  EXPECT_TRUE(reader.Done());

  // Twenty one-letter names: only the first MaxCapabilities are kept.
  std::string many = "\033P1+r";
  for (int name = 'a'; name < 'a' + 20; ++name) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X;", name);
    many += hex;
  }
  AnswerReader capped;
  capped.Feed(many + "\033\\", keys);
  EXPECT_EQ(capped.Answers().capabilities.size(), TerminalAnswers::MaxCapabilities);
}

// The host's Esc timeout: what may begin an answer is let go as keys, what
// is inside one is not.
TEST(AnswerReader, ReleasesOnlyWhatBeginsNoAnswerYet) {
  const struct {
    std::string bytes;
    std::string released;
  } cases[] = {
      {"\033", "\033"},
      {"x\033[", "x\033["},
      {"\033[0", "\033[0"},
      {"\033P1$", "\033P1$"},
      {"\033[?6", "\033[?6"},  // the marker began an answer: not released ...
  };
  for (const auto& c : cases) {
    AnswerReader reader;
    std::string keys;
    reader.Feed(c.bytes, keys);
    reader.Release(keys);
    if (c.bytes.starts_with("\033[?")) {
      EXPECT_EQ(keys, "") << Escaped(c.bytes);  // ... and its rest still counts
      reader.Feed("c", keys);
      EXPECT_TRUE(reader.Done()) << Escaped(c.bytes);
    } else {
      EXPECT_EQ(keys, c.released) << Escaped(c.bytes);
      EXPECT_FALSE(reader.Holding()) << Escaped(c.bytes);
    }
  }
}

TEST(AnswerReader, DoneOnlyOnceDa1IsIn) {
  const std::string beforeDa1 = XtermAnswers.substr(0, XtermAnswers.rfind("\033[?64"));
  AnswerReader reader;
  std::string keys;
  for (const char b : XtermAnswers) {
    EXPECT_FALSE(reader.Done()) << "before byte " << Escaped(std::string(1, b));
    reader.Feed(std::string(1, b), keys);
  }
  EXPECT_TRUE(reader.Done());
  EXPECT_EQ(keys, "");

  AnswerReader withoutDa1;
  withoutDa1.Feed(beforeDa1 + "\033[>0;1;0c\033[?2026;1$y", keys);
  EXPECT_FALSE(withoutDa1.Done()) << "DA2 and the rest are not DA1";
  withoutDa1.Feed("typed\033[?62c", keys);
  EXPECT_TRUE(withoutDa1.Done());
  EXPECT_EQ(keys, "typed");
}

}  // namespace
}  // namespace qm
