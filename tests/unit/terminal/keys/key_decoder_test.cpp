// The key decoder against tables of terminal input and the DOS keys they
// stand for. Every table case is decoded whole, cut in two at each byte
// boundary, and one byte at a time, with gaps under the Esc timeout; all
// three must agree. Timing cases give each piece its own arrival time.
#include "terminal/keys/key_decoder.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/key_text.hpp"

namespace qm {
namespace {

using namespace std::string_literals;
using Kind = KeyEvent::Kind;
using Events = std::vector<KeyEvent>;

constexpr uint64_t Gap = 10;         // well under the timeout
constexpr uint64_t Later = 1000000;  // long after anything pends

KeyEvent C(uint8_t code) {
  return {Kind::Code, code};
}
KeyEvent X(uint8_t scanCode) {
  return {Kind::Extended, scanCode};
}
const KeyEvent Brk{Kind::Break, 3};
const KeyEvent Esc = C(27);

using testing::Describe;
using testing::Escaped;

// Pieces arrive Gap apart; whatever still pends is settled at the end.
Events DecodePieces(const std::vector<std::string>& pieces) {
  KeyDecoder decoder;
  Events out;
  uint64_t now = 0;
  for (const std::string& piece : pieces) {
    decoder.Feed(piece, now, out);
    now += Gap;
  }
  decoder.Tick(now + Later, out);
  return out;
}

struct Case {
  std::string bytes;
  Events want;
};

void ExpectDecodes(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    const std::string want = Describe(c.want);
    EXPECT_EQ(Describe(DecodePieces({c.bytes})), want) << Escaped(c.bytes) << " whole";
    for (size_t cut = 1; cut < c.bytes.size(); ++cut) {
      const Events got = DecodePieces({c.bytes.substr(0, cut), c.bytes.substr(cut)});
      EXPECT_EQ(Describe(got), want) << Escaped(c.bytes) << " cut after byte " << cut;
    }
    std::vector<std::string> bytes;
    for (const char b : c.bytes) bytes.emplace_back(1, b);
    EXPECT_EQ(Describe(DecodePieces(bytes)), want) << Escaped(c.bytes) << " byte by byte";
  }
}

TEST(KeyDecoder, PlainBytesAreTheirOwnCodes) {
  ExpectDecodes({
      {"aZ~ 0", {C('a'), C('Z'), C('~'), C(' '), C('0')}},
      {"\r", {C(13)}},
      {"\n", {C(13)}},
      {"\t", {C(9)}},
      {"\x7f", {C(8)}},
      {"\b", {C(8)}},
      {"\x01", {C(1)}},
      {"\x0f", {C(15)}},
      {"\x1a", {C(26)}},
      {"\x1c\x1d\x1e\x1f", {C(28), C(29), C(30), C(31)}},
      {"\x03", {Brk}},
      {"a\003c", {C('a'), Brk, C('c')}},
      {"\0"s, {X(3)}},
  });
}

TEST(KeyDecoder, Utf8InCodePage437IsItsCodeAndAnythingElseIsDropped) {
  ExpectDecodes({
      {"\xc3\xa9", {C(0x82)}},      // é
      {"\xe2\x96\x91", {C(0xB0)}},  // ░
      {"\xc2\xa0", {C(0xFF)}},      // no-break space
      {"\xc3\xa9\xc3\xa9", {C(0x82), C(0x82)}},
      {"<\xe2\x82\xac>", {C('<'), C('>')}},  // € is not in the code page
      {"\xf0\x9f\x98\x80", {}},              // nor is an emoji
      {"\xc3(", {C('(')}},                   // lead without continuation
      {"\xe2\x96x", {C('x')}},               // cut one byte short
      {"\xa9z", {C('z')}},                   // stray continuation
      {"\xc0\xafq", {C('q')}},               // overlong '/'
      {"\xe0\x80\xaf", {}},                  // overlong, three bytes
      {"\xed\xa0\x80", {}},                  // a surrogate
      {"\xf4\x90\x80\x80", {}},              // past U+10FFFF
      {"\xff\xfe", {}},                      // never in UTF-8
      {"\xc3\033[A", {X(72)}},               // Esc cuts a character short
      // The glyphs of control codes are no keys: typing them is not Esc,
      // Enter, Tab or Backspace.
      {"\xe2\x86\x90", {}},  // ← the glyph of 1B
      {"\xe2\x99\xaa", {}},  // ♪ of 0D
      {"\xe2\x97\x8b", {}},  // ○ of 09
      {"\xe2\x97\x98", {}},  // ◘ of 08
      {"\xe2\x98\xba", {}},  // ☺ of 01
      {"\xe2\x8c\x82", {}},  // ⌂ of 7F
      {"\033[8592u", {}},    // ← reported by kitty
      {"\033[27u", {Esc}},   // Esc is Esc, by its own code
  });
}

TEST(KeyDecoder, CursorAndEditingKeysInEveryForm) {
  ExpectDecodes({
      {"\033[A", {X(72)}},  {"\033OA", {X(72)}},
      {"\033[B", {X(80)}},  {"\033OB", {X(80)}},
      {"\033[C", {X(77)}},  {"\033OC", {X(77)}},
      {"\033[D", {X(75)}},  {"\033OD", {X(75)}},
      {"\033[H", {X(71)}},  {"\033OH", {X(71)}},
      {"\033[1~", {X(71)}}, {"\033[7~", {X(71)}},
      {"\033[F", {X(79)}},  {"\033OF", {X(79)}},
      {"\033[4~", {X(79)}}, {"\033[8~", {X(79)}},
      {"\033[2~", {X(82)}}, {"\033[3~", {X(83)}},
      {"\033[5~", {X(73)}}, {"\033[6~", {X(81)}},
      {"\033[Z", {X(15)}},  {"a\033[Ab\033OBc", {C('a'), X(72), C('b'), X(80), C('c')}},
  });
}

TEST(KeyDecoder, FunctionKeysOfLinuxXtermAndRxvt) {
  ExpectDecodes({
      {"\033[[A", {X(59)}},   {"\033[[B", {X(60)}},  {"\033[[C", {X(61)}},  {"\033[[D", {X(62)}},
      {"\033[[E", {X(63)}},   {"\033OP", {X(59)}},   {"\033OQ", {X(60)}},   {"\033OR", {X(61)}},
      {"\033OS", {X(62)}},    {"\033[11~", {X(59)}}, {"\033[12~", {X(60)}}, {"\033[13~", {X(61)}},
      {"\033[14~", {X(62)}},  {"\033[15~", {X(63)}}, {"\033[17~", {X(64)}}, {"\033[18~", {X(65)}},
      {"\033[19~", {X(66)}},  {"\033[20~", {X(67)}}, {"\033[21~", {X(68)}}, {"\033[23~", {X(133)}},
      {"\033[24~", {X(134)}},
  });
}

TEST(KeyDecoder, ModifiersGiveTheDosCodeOrElseThePlainKey) {
  ExpectDecodes({
      // xterm's modifier parameter
      {"\033[1;5D", {X(115)}},
      {"\033[1;5C", {X(116)}},
      {"\033[1;5H", {X(119)}},
      {"\033[1;5F", {X(117)}},
      {"\033[5;5~", {X(132)}},
      {"\033[6;5~", {X(118)}},
      {"\033[1;2P", {X(84)}},
      {"\033[1;5P", {X(94)}},
      {"\033[1;3P", {X(104)}},
      {"\033[15;2~", {X(88)}},
      {"\033[21;5~", {X(103)}},
      {"\033[21;3~", {X(113)}},
      {"\033[24;2~", {X(136)}},
      {"\033[23;5~", {X(137)}},
      {"\033[24;3~", {X(140)}},
      {"\033O5D", {X(115)}},
      {"\033O2P", {X(84)}},
      // rxvt's own forms
      {"\033Od", {X(115)}},
      {"\033Oc", {X(116)}},
      {"\033[7^", {X(119)}},
      {"\033[8^", {X(117)}},
      {"\033[5^", {X(132)}},
      {"\033[6^", {X(118)}},
      {"\033[11^", {X(94)}},
      {"\033[25~", {X(86)}},
      {"\033[34~", {X(93)}},
      // no DOS code for the combination
      {"\033[1;5A", {X(72)}},
      {"\033[1;3D", {X(75)}},
      {"\033[1;2C", {X(77)}},
      {"\033[3;5~", {X(83)}},
      {"\033[1;5Z", {X(15)}},
      {"\033Oa", {X(72)}},
      {"\033[a", {X(72)}},
      {"\033[d", {X(75)}},
      {"\033[2$", {X(82)}},
      // one modifier decides: Alt over Ctrl over Shift
      {"\033[1;6D", {X(115)}},
      {"\033[1;7P", {X(104)}},
      {"\033[1;4P", {X(104)}},
      // the keypad in application mode
      {"\033OM", {C(13)}},
      {"\033Op", {C('0')}},
      {"\033Oy", {C('9')}},
      {"\033Ok", {C('+')}},
      {"\033Oj", {C('*')}},
  });
}

TEST(KeyDecoder, EscThenACharacterIsAltWhenDosHasTheCode) {
  ExpectDecodes({
      {"\033q", {X(16)}},
      {"\033p", {X(25)}},
      {"\033a", {X(30)}},
      {"\033l", {X(38)}},
      {"\033z", {X(44)}},
      {"\033m", {X(50)}},
      {"\033Q", {X(16)}},
      {"\033M", {X(50)}},
      {"\0331", {X(120)}},
      {"\0339", {X(128)}},
      {"\0330", {X(129)}},
      {"\033-", {X(130)}},
      {"\033=", {X(131)}},
      {"\033;", {Esc, C(';')}},
      {"\033 ", {Esc, C(' ')}},
      {"\033\r", {Esc, C(13)}},
      {"\033\003", {Esc, Brk}},
      {"\033\x7f", {Esc, C(8)}},
      {"\033\xc3\xa9", {Esc, C(0x82)}},
  });
}

TEST(KeyDecoder, WhatPendsAtTheEndIsSettled) {
  ExpectDecodes({
      {"\033", {Esc}},
      {"\033\033", {Esc, Esc}},
      {"\033\033\033", {Esc, Esc, Esc}},
      {"\033\033[A", {Esc, X(72)}},
      {"\033\033a", {Esc, X(30)}},
      {"\033O", {X(24)}},  // Alt-Shift-O
      {"\033[", {Esc, C('[')}},
      {"\033[1;5", {}},
      {"\033[[", {}},
      {"\xe2\x96", {}},
  });
}

TEST(KeyDecoder, AControlKeyCutsASequenceShortAndCounts) {
  ExpectDecodes({
      {"\033[\r", {Esc, C('['), C(13)}},
      {"\033O\t", {X(24), C(9)}},
      {"\033[1\003", {Brk}},
      {"\033[?\r", {C(13)}},
      {"\033[M !\r", {C(13)}},
      {"\033[1;5\033[B", {X(80)}},
  });
}

TEST(KeyDecoder, ReportedCharacterKeysDecodeToTheirKey) {
  ExpectDecodes({
      // CSI u
      {"\033[97u", {C('a')}},
      {"\033[97;2u", {C('A')}},
      {"\033[97;5u", {C(1)}},
      {"\033[122;5u", {C(26)}},
      {"\033[99;5u", {Brk}},
      {"\033[113;3u", {X(16)}},
      {"\033[49;3u", {X(120)}},
      {"\033[97;7u", {X(30)}},
      {"\033[13u", {C(13)}},
      {"\033[9u", {C(9)}},
      {"\033[27u", {C(27)}},
      {"\033[127u", {C(8)}},
      {"\033[9;2u", {X(15)}},
      {"\033[13;5u", {C(10)}},
      {"\033[127;5u", {C(127)}},
      {"\033[32;5u", {X(3)}},
      {"\033[233u", {C(0x82)}},
      {"\033[8364u", {}},
      {"\033[57399u", {}},
      {"\033[97;5:1u", {C(1)}},
      {"\033[59;3u", {C(';')}},
      // xterm's modifyOtherKeys
      {"\033[27;5;97~", {C(1)}},
      {"\033[27;5;99~", {Brk}},
      {"\033[27;3;120~", {X(45)}},
      {"\033[27;2;9~", {X(15)}},
      {"\033[27;5;13~", {C(10)}},
      {"\033[27;5;50~", {X(3)}},
      {"\033[27;6;65~", {C(1)}},
      {"\033[27;1;27~", {Esc}},
  });
}

TEST(KeyDecoder, UnknownAndBrokenSequencesAreSwallowedWhole) {
  const std::vector<std::string> swallowed = {
      "\033[9999z",
      "\033[1?5A",
      "\033[1;5!D",
      "\033[1\xff"
      "A",
      "\033[ A",
      "\033[M !\"",
      "\033[M\x7f\xff\x80",
      "\033[<0;10;20M",
      "\033[<0;10;20m",
      "\033[32;10;5M",
      "\033[I",
      "\033[O",
      "\033[200~",
      "\033[201~",
      "\033[5;9999999999~",
      "\033[3;5;7~",
      "\033[1;2;3;4;5A",
      "\033OZ",
      "\033O1;2;3P",
      "\033[[Z",
      "\033[[1A",
      "\033[?1;2c",
      "\033[12;40R",
      "\033[E",
      "\033[2A",
      "\033[1;5E",
      "\033[1;999D",
      "\033[1114112u",
  };
  std::vector<Case> cases;
  for (const std::string& sequence : swallowed)
    cases.push_back({"x" + sequence + "y", {C('x'), C('y')}});
  cases.push_back({"\033[200~hi\033[201~", {C('h'), C('i')}});
  ExpectDecodes(cases);
}

// Answers to the host's questions, as terminals send them, arriving after
// the host stopped waiting for them.
const std::vector<std::string> LateAnswers = {
    "\033P1$r0;1m\033\\",                           // DECRQSS
    "\033P0$r\033\\",                               // DECRQSS, not understood
    "\033P>|XTerm(388)\033\\",                      // XTVERSION
    "\033P>|kitty(0.31.0)\033\\",                   // XTVERSION
    "\033P1+r524742=382f382f38\033\\",              // XTGETTCAP
    "\033P0+r5443\033\\",                           // XTGETTCAP, unknown name
    "\033P1+r" + std::string(400, 'f') + "\033\\",  // a long one
    "\033]11;rgb:0000/0000/0000\007",               // OSC, BEL
    "\033]10;rgb:ffff/ffff/ffff\033\\",             // OSC, ST
    "\033]4;1;rgb:cdcd/0000/0000\033\\",
    "\033]l\xc3\xa9t\xc3\xa9\033\\",           // UTF-8 inside
    "\033_Gi=1;OK\033\\",                      // APC
    "\033^note\033\\",                         // PM
    "\033Xstart\033\\",                        // SOS
    "\033[?64;1;2;6;9;15;16;17;18;21;22;28c",  // DA1, xterm's
    "\033[?62;c",                              // DA1, kitty's
    "\033[>41;388;0c",                         // DA2
    "\033[>1;10;0c",
    "\033[?2026;2$y",  // DECRPM
    "\033[?1049;1$y",
    "\033[?1u",  // kitty's flags
    "\033[?0u",
    "\033[24;80R",  // cursor position
    "\033[1;1R",
    "\033[1;9R",
    "\033[1;80R",
    "\033[2;5R",
    "\033[I",  // focus
    "\033[O",
    "\033[0n",  // status
};

TEST(KeyDecoder, LateAnswersAreDroppedWholeAmongKeys) {
  std::vector<Case> cases;
  for (const std::string& answer : LateAnswers) {
    cases.push_back({"x" + answer + "y", {C('x'), C('y')}});
    cases.push_back({"\033[A" + answer + "\033[27u" + answer + "\033OP", {X(72), Esc, X(59)}});
  }
  ExpectDecodes(cases);
}

// The answers that pace the output are counted: Esc [ 0 n, the terminal's
// "drawn so far", and DA1's Esc [ ? ... c. A private or other status, DA2,
// another report, or one cut short by a key is no answer to count.
TEST(KeyDecoder, PacingAnswersAreCounted) {
  struct CountCase {
    std::string input;
    size_t status;
    size_t device;
  };
  // input | status answers | DA1 answers
  const CountCase cases[] = {
      {"\033[0n", 1, 0},       {"a\033[0nb\033[0n", 2, 0},
      {"\033[3n", 0, 0},       {"\033[?0n", 0, 0},
      {"\033[0;0n", 0, 0},     {"\033[n", 0, 0},
      {"\033[0\003n", 0, 0},   {"\033[0n\033[A", 1, 0},
      {"\033[?6c", 0, 1},      {"a\033[?62;22cb\033[?1;2c", 0, 2},
      {"\033[>1;10;0c", 0, 0}, {"\033[?2026;2$y", 0, 0},
      {"\033[?1u", 0, 0},      {"\033[?6\003c", 0, 0},
      {"\033[c", 0, 0},        {"\033[0n\033[?64;1c", 1, 1},
  };
  for (const CountCase& c : cases) {
    SCOPED_TRACE(Escaped(c.input));
    KeyDecoder whole;
    Events events;
    whole.Feed(c.input, 0, events);
    EXPECT_EQ(whole.TakeStatusReports(), c.status);
    EXPECT_EQ(whole.TakeDeviceReports(), c.device);
    EXPECT_EQ(whole.TakeStatusReports() + whole.TakeDeviceReports(), 0u) << "taken once";
    KeyDecoder bytewise;
    for (char byte : c.input) bytewise.Feed(std::string(1, byte), 0, events);
    EXPECT_EQ(bytewise.TakeStatusReports(), c.status) << "a byte at a time";
    EXPECT_EQ(bytewise.TakeDeviceReports(), c.device) << "a byte at a time";
  }
}

TEST(KeyDecoder, AStringIsAKeyUnlessItsBodyFollowsAtOnce) {
  ExpectDecodes({
      {"\033P", {X(25)}},  // Alt-P
      {"\033Pa", {X(25), C('a')}},
      {"\033P\r", {X(25), C(13)}},
      {"\033P\033[A", {X(25), X(72)}},
      {"\033P\xc3\xa9", {X(25), C(0x82)}},
      {"\033X", {X(45)}},  // Alt-X
      {"\033]", {Esc, C(']')}},
      {"\033^", {Esc, C('^')}},
      {"\033_", {Esc, C('_')}},
      {"\033]\t", {Esc, C(']'), C(9)}},
      {"\033\\", {Esc, C('\\')}},  // ST with no string
  });
}

// Only Esc \ ends a string, and BEL an OSC; any other control byte cuts it
// short and counts as its key, and Esc starts a sequence afresh.
TEST(KeyDecoder, AControlKeyCutsAStringShort) {
  ExpectDecodes({
      {"\033P1$r0m\r", {C(13)}},
      {"\033]11;rgb\003z", {Brk, C('z')}},
      {"\033P>|XTerm\007z", {C(7), C('z')}},
      {"\033_G\007z", {C(7), C('z')}},
      {"\033]11;rgb\033[A", {X(72)}},
      {"\033]11;rgb\033a", {X(30)}},
      {"\033P1+r\033\033\\", {Esc, Esc, C('\\')}},
      {"\033]2;x\x7fz", {C(8), C('z')}},
      {"\033]2;x\033P>|a\033\\z", {C('z')}},
      {"\033]2;x\033", {}},  // the start of an ST, its end lost
  });
}

TEST(KeyDecoder, ARunawayStringIsDroppedWithinItsBound) {
  const std::string bytes = "\033P1+r" + std::string(1000, 'a') + "\r";
  const Events got = DecodePieces({bytes});
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back(), C(13));
  size_t fillers = 0;
  for (const KeyEvent& e : got) fillers += e == C('a') ? 1 : 0;
  EXPECT_EQ(fillers + 1, got.size());
  EXPECT_GE(fillers + KeyDecoder::MaxStringBytes, 1000u);
  EXPECT_LT(fillers, 1000u);
}

// With the kitty protocol's first enhancement pushed, the keys the reader
// needs, in the forms kitty, foot and WezTerm send.
TEST(KeyDecoder, KittyDisambiguatedKeysGiveTheLegacyCodes) {
  ExpectDecodes({
      {"\033[27u", {Esc}},
      {"\033[27;2u", {Esc}},
      {"\033[27;65u", {Esc}},  // Caps Lock on
      {"\r\t\x7f", {C(13), C(9), C(8)}},
      {"\033[13;2u", {C(13)}},
      {"\033[13;5u", {C(10)}},
      {"\033[9;2u", {X(15)}},
      {"\033[127;5u", {C(127)}},
      {"\033[99;5u", {Brk}},
      {"\033[99;69u", {Brk}},   // Caps Lock on
      {"\033[99;133u", {Brk}},  // Num Lock on
      {"\033[97;5u", {C(1)}},
      {"\033[97;6u", {C(1)}},
      {"\033[122;5u", {C(26)}},
      {"\033[92;5u", {C(28)}},
      {"\033[91;5u", {C(27)}},
      {"\033[97;3u", {X(30)}},
      {"\033[97;4u", {X(30)}},
      {"\033[120;3u", {X(45)}},
      {"aZ\xc3\xa9", {C('a'), C('Z'), C(0x82)}},
      {"\033[A\033[B\033[C\033[D", {X(72), X(80), X(77), X(75)}},
      {"\033[1;5D", {X(115)}},
      {"\033[1;129A", {X(72)}},  // Num Lock on
      {"\033[H\033[F", {X(71), X(79)}},
      {"\033[1;5H", {X(119)}},
      {"\033[1;5F", {X(117)}},
      {"\033[5~\033[6~", {X(73), X(81)}},
      {"\033[5;5~", {X(132)}},
      {"\033[6;5~", {X(118)}},
      {"\033[13~", {X(61)}},  // F3 as kitty sends it
      {"\033[13;2~", {X(86)}},
      {"\033[97:65;2u", {C('A')}},  // with the alternate key
  });
}

TEST(KeyDecoder, KittyReleaseIsNoKeyAndRepeatIsOne) {
  ExpectDecodes({
      {"\033[97;5:1u", {C(1)}},
      {"\033[97;5:2u", {C(1)}},
      {"\033[97;5:3u", {}},
      {"\033[97;5u\033[97;5:3u", {C(1)}},
      {"\033[27;1:3u", {}},
      {"\033[99;5:3u", {}},
      {"\033[1;1:3A", {}},
      {"\033[1;5:2D", {X(115)}},
      {"\033[1;5:3D", {}},
      {"\033[5;1:3~", {}},
      {"\033[13;1:3~", {}},
      {"\033[1;2:3R", {}},
      {"\033[97:65;2:3u", {}},
      {"\033[97;1:4u", {}},  // no such type
      {"\033[97;1:99999999999u", {}},
  });
}

TEST(KeyDecoder, KittyEscNeedsNoTimeout) {
  KeyDecoder decoder;
  Events out;
  decoder.Feed("\033[27u", 0, out);
  EXPECT_EQ(Describe(out), Describe({Esc}));
  EXPECT_FALSE(decoder.Deadline().has_value());
  decoder.Feed("\033[27u\033[27u", 1, out);
  EXPECT_EQ(Describe(out), Describe({Esc, Esc, Esc}));
  EXPECT_FALSE(decoder.Deadline().has_value());
}

TEST(KeyDecoder, ARunawaySequenceIsDroppedWithinTheBound) {
  for (const std::string& start : {"\033["s, "\033[?"s}) {
    for (const char filler : {'1', ';'}) {
      const std::string bytes = start + std::string(1000, filler) + "q";
      const Events got = DecodePieces({bytes});
      ASSERT_FALSE(got.empty()) << Escaped(start) << " + " << filler;
      EXPECT_EQ(got.back(), C('q')) << Escaped(start) << " + " << filler;
      size_t fillers = 0;
      for (const KeyEvent& e : got) fillers += e == C(static_cast<uint8_t>(filler)) ? 1 : 0;
      EXPECT_EQ(fillers + 1, got.size()) << Escaped(start) << " + " << filler;
      EXPECT_GE(fillers + KeyDecoder::MaxSequenceBytes, 1000u) << Escaped(start) << " + " << filler;
      EXPECT_LT(fillers, 1000u) << Escaped(start) << " + " << filler;
    }
  }
}

// Every state, cut off by every byte and then Enter: the Enter is never lost.
TEST(KeyDecoder, NoStateSwallowsAControlKey) {
  const std::vector<std::string> prefixes = {
      "",       "\033",   "\033[",  "\033O",   "\033[1", "\033[1;",    "\033[?",
      "\033[ ", "\033[[", "\033[M", "\033[M ", "\xe2",   "\xe2\x96",   "\033P",
      "\033P1", "\033]",  "\033]1", "\033X",   "\033_",  "\033]1\033", "\033[1;5:",
  };
  for (const std::string& prefix : prefixes) {
    for (int byte = 0; byte < 256; ++byte) {
      KeyDecoder decoder;
      Events out;
      decoder.Feed(prefix + static_cast<char>(byte) + "\r", 0, out);
      const std::string input = Escaped(prefix + static_cast<char>(byte) + "\r");
      ASSERT_FALSE(out.empty()) << input;
      EXPECT_EQ(out.back(), C(13)) << input;
      EXPECT_FALSE(decoder.Deadline().has_value()) << input;
    }
  }
}

TEST(KeyDecoder, LoneEscWaitsForItsTimeout) {
  KeyDecoder decoder;
  Events out;
  EXPECT_FALSE(decoder.Deadline().has_value());
  decoder.Feed("\033", 1000, out);
  EXPECT_EQ(decoder.Deadline(), 1000 + KeyDecoder::EscTimeoutMs);
  decoder.Tick(1049, out);
  EXPECT_EQ(Describe(out), "[]");
  decoder.Tick(1050, out);
  EXPECT_EQ(Describe(out), Describe({Esc}));
  EXPECT_FALSE(decoder.Deadline().has_value());
}

TEST(KeyDecoder, SecondEscDeliversTheFirstAtOnce) {
  KeyDecoder decoder;
  Events out;
  decoder.Feed("\033\033", 0, out);
  EXPECT_EQ(Describe(out), Describe({Esc}));
  EXPECT_EQ(decoder.Deadline(), KeyDecoder::EscTimeoutMs);
  decoder.Tick(KeyDecoder::EscTimeoutMs, out);
  EXPECT_EQ(Describe(out), Describe({Esc, Esc}));
}

struct TimedCase {
  std::vector<std::pair<uint64_t, std::string>> pieces;
  Events want;
};

// Decoded twice: Tick called at each deadline that passes between pieces,
// as the host does, and never called; both must agree.
void ExpectTimedDecodes(const TimedCase& c) {
  std::string input;
  for (const auto& [at, bytes] : c.pieces)
    input += std::to_string(at) + "ms:" + Escaped(bytes) + " ";
  for (const bool ticking : {true, false}) {
    KeyDecoder decoder;
    Events out;
    for (const auto& [at, bytes] : c.pieces) {
      const std::optional<uint64_t> deadline = decoder.Deadline();
      if (ticking && deadline && *deadline <= at) decoder.Tick(*deadline, out);
      decoder.Feed(bytes, at, out);
    }
    decoder.Tick(Later, out);
    EXPECT_EQ(Describe(out), Describe(c.want)) << input << (ticking ? "ticking" : "no ticks");
  }
}

TEST(KeyDecoder, TheTimeoutRunsFromEachByte) {
  const std::vector<TimedCase> cases = {
      {{{0, "\033"}, {40, "["}, {80, "A"}}, {X(72)}},
      {{{0, "\033"}, {49, "[A"}}, {X(72)}},
      {{{0, "\033"}, {50, "[A"}}, {Esc, C('['), C('A')}},
      {{{0, "\033"}, {60, "[A"}}, {Esc, C('['), C('A')}},
      {{{0, "\033"}, {49, "a"}}, {X(30)}},
      {{{0, "\033"}, {50, "a"}}, {Esc, C('a')}},
      {{{0, "\033["}, {60, "A"}}, {Esc, C('['), C('A')}},
      {{{0, "\033O"}, {60, "A"}}, {X(24), C('A')}},
      {{{0, "\033[1;5"}, {60, "D"}}, {C('D')}},
      {{{0, "\xc3"}, {60, "\xa9"}}, {}},
      {{{0, "\033"}, {30, "\033"}, {70, "[A"}}, {Esc, X(72)}},
      {{{0, "\033"}, {30, "\033"}, {80, "[A"}}, {Esc, Esc, C('['), C('A')}},
      {{{0, "\033P"}, {49, "1$r0m\033\\"}}, {}},
      {{{0, "\033P"}, {50, "1"}}, {X(25), C('1')}},
      {{{0, "\033]"}, {60, "a"}}, {Esc, C(']'), C('a')}},
      {{{0, "\033]11;rgb:"}, {40, "0/0/0"}, {80, "\007z"}}, {C('z')}},
      {{{0, "\033P>|XTerm"}, {60, "(388)"}}, {C('('), C('3'), C('8'), C('8'), C(')')}},
      {{{0, "\033]2;x\033"}, {60, "\\"}}, {C('\\')}},
  };
  for (const TimedCase& c : cases) ExpectTimedDecodes(c);
}

TEST(KeyDecoder, DeadlineOnlyWhileSomethingPends) {
  KeyDecoder decoder;
  Events out;
  decoder.Feed("a", 0, out);
  EXPECT_FALSE(decoder.Deadline().has_value());
  decoder.Feed("\033[1;", 5, out);
  EXPECT_EQ(decoder.Deadline(), 5 + KeyDecoder::EscTimeoutMs);
  decoder.Feed("5", 20, out);
  EXPECT_EQ(decoder.Deadline(), 20 + KeyDecoder::EscTimeoutMs);
  decoder.Feed("D", 30, out);
  EXPECT_FALSE(decoder.Deadline().has_value());
  decoder.Feed("\xe2", 40, out);
  EXPECT_EQ(decoder.Deadline(), 40 + KeyDecoder::EscTimeoutMs);
  EXPECT_EQ(Describe(out), Describe({C('a'), X(115)}));
}

}  // namespace
}  // namespace qm

namespace qm {
namespace {

// Bytes that waited while the reader was busy: (arrived no earlier than,
// read at, bytes), then a final tick.
struct LateRead {
  uint64_t arrived;
  uint64_t read;
  const char* bytes;
};

TEST(KeyDecoder, BytesReadLateAreJoinedByArrivalAndTimedFromTheirRead) {
  struct Case {
    const char* name;
    std::vector<LateRead> reads;
    uint64_t tickAt;
    Events want;
  };
  const Case cases[] = {
      // The Esc sat unread for 200 ms; its rest came 1 ms after it was read.
      {"an arrow split over a busy spell", {{0, 200, "\033"}, {201, 260, "[B"}}, 261, {X(80)}},
      {"a lone Esc read late is still an Esc", {{0, 200, "\033"}}, 250, {Esc}},
      {"not yet judged 49 ms after its read", {{0, 200, "\033"}}, 249, {}},
      // Its rest came a real pause after the Esc was read: two keys.
      {"a real pause after the read",
       {{0, 200, "\033"}, {260, 300, "[B"}},
       400,
       {Esc, C('['), C('B')}},
  };
  for (const Case& c : cases) {
    KeyDecoder decoder;
    Events out;
    for (const LateRead& read : c.reads) {
      decoder.Tick(read.arrived, out);
      decoder.Feed(read.bytes, read.arrived, read.read, out);
    }
    decoder.Tick(c.tickAt, out);
    EXPECT_EQ(Describe(out), Describe(c.want)) << c.name;
  }
}

}  // namespace
}  // namespace qm
