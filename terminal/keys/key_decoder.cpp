// The key decoder's tables and the code that walks them: the state
// machine's transitions, the sequences terminals send for each named key,
// and each named key's DOS codes under each modifier. Where terminals
// disagree, xterm wins (rxvt's ESC [ 23 ~ is Shift-F1, here it is F11).
#include "terminal/keys/key_decoder.hpp"

#include <algorithm>
#include <iterator>
#include <span>

#include "pc/cp437.hpp"

namespace qm {

enum class DecoderState : uint8_t {
  Ground = 0,    // a value-initialised decoder starts here
  Escape,        // after Esc
  CsiEntry,      // after Esc [
  Ss3Entry,      // after Esc O
  Params,        // digits and separators of either
  Ignore,        // a malformed or unwanted sequence, up to its final byte
  LinuxFn,       // after Esc [ [
  Mouse,         // the raw bytes of an X10 mouse report
  Utf8,          // inside a multi-byte character
  DcsEntry,      // after Esc P: Alt-P, or a device control string
  StringEntry,   // after Esc ] X ^ _: a key, or an OSC, SOS, PM or APC string
  String,        // the body of any of those strings, up to its terminator
  StringEscape,  // Esc inside a string: ST if '\\' follows
  Attributes,    // after Esc [ ?: a report (DA1 among them), up to its final byte
};

enum class DecoderAction : uint8_t {
  None,       // swallow the byte
  Key,        // an ASCII byte typed on its own
  Begin,      // Esc: a sequence may follow
  EscAgain,   // Esc after Esc: the first one was a key
  Alt,        // Esc then a character
  Introduce,  // '[' or 'O' after Esc
  Param,
  Dispatch,
  Linux,
  MouseByte,
  Utf8Start,
  Utf8Next,
  StringBel,  // BEL: ends an OSC string, cuts any other short
  Restart,    // Esc inside a string began a new sequence: decode the byte after Esc
  Abandon,    // cannot go on: settle what is pending, decode the byte afresh
  Report,     // the final byte of Esc [ ? ...: counted if it is DA1's
};

namespace {

using State = DecoderState;
using Action = DecoderAction;
using Kind = KeyEvent::Kind;

struct Transition {
  uint8_t first;
  uint8_t last;
  Action action;
  State next;
};

// Each table covers 00-FF in order. C0 controls and DEL are keys in their
// own right and never part of a sequence, so inside one they cut it short.
constexpr Transition GroundTable[] = {
    {0x00, 0x1A, Action::Key, State::Ground},
    {0x1B, 0x1B, Action::Begin, State::Escape},
    {0x1C, 0x7F, Action::Key, State::Ground},
    {0x80, 0xC1, Action::None, State::Ground},  // stray continuation, overlong lead
    {0xC2, 0xF4, Action::Utf8Start, State::Utf8},
    {0xF5, 0xFF, Action::None, State::Ground},
};
constexpr Transition EscapeTable[] = {
    {0x00, 0x1A, Action::Abandon, State::Ground},
    {0x1B, 0x1B, Action::EscAgain, State::Escape},
    {0x1C, 0x1F, Action::Abandon, State::Ground},
    {0x20, 0x4E, Action::Alt, State::Ground},
    {0x4F, 0x4F, Action::Introduce, State::Ss3Entry},
    {0x50, 0x50, Action::Introduce, State::DcsEntry},  // P
    {0x51, 0x57, Action::Alt, State::Ground},
    {0x58, 0x58, Action::Introduce, State::StringEntry},  // X: SOS
    {0x59, 0x5A, Action::Alt, State::Ground},
    {0x5B, 0x5B, Action::Introduce, State::CsiEntry},
    {0x5C, 0x5C, Action::Alt, State::Ground},
    {0x5D, 0x5F, Action::Introduce, State::StringEntry},  // ] ^ _: OSC, PM, APC
    {0x60, 0x7E, Action::Alt, State::Ground},
    {0x7F, 0xFF, Action::Abandon, State::Ground},
};
constexpr Transition CsiEntryTable[] = {
    {0x00, 0x1F, Action::Abandon, State::Ground},
    {0x20, 0x2F, Action::None, State::Ignore},  // an intermediate: no key has one
    {0x30, 0x3B, Action::Param, State::Params},
    {0x3C, 0x3E, Action::None, State::Ignore},      // a private marker: a report (SGR mouse)
    {0x3F, 0x3F, Action::None, State::Attributes},  // ?: DA1, DECRPM, kitty's flags
    {0x40, 0x5A, Action::Dispatch, State::Ground},
    {0x5B, 0x5B, Action::None, State::LinuxFn},
    {0x5C, 0x7E, Action::Dispatch, State::Ground},
    {0x7F, 0x7F, Action::Abandon, State::Ground},
    {0x80, 0xFF, Action::None, State::Ignore},
};
constexpr Transition Ss3EntryTable[] = {
    {0x00, 0x1F, Action::Abandon, State::Ground},  {0x20, 0x2F, Action::None, State::Ignore},
    {0x30, 0x3B, Action::Param, State::Params},    {0x3C, 0x3F, Action::None, State::Ignore},
    {0x40, 0x7E, Action::Dispatch, State::Ground}, {0x7F, 0x7F, Action::Abandon, State::Ground},
    {0x80, 0xFF, Action::None, State::Ignore},
};
constexpr Transition ParamsTable[] = {
    {0x00, 0x1F, Action::Abandon, State::Ground},  {0x20, 0x23, Action::None, State::Ignore},
    {0x24, 0x24, Action::Dispatch, State::Ground},  // rxvt ends Shift keys with '$'
    {0x25, 0x2F, Action::None, State::Ignore},     {0x30, 0x3B, Action::Param, State::Params},
    {0x3C, 0x3F, Action::None, State::Ignore},  // a marker after digits is malformed
    {0x40, 0x7E, Action::Dispatch, State::Ground}, {0x7F, 0x7F, Action::Abandon, State::Ground},
    {0x80, 0xFF, Action::None, State::Ignore},
};
constexpr Transition IgnoreTable[] = {
    {0x00, 0x1F, Action::Abandon, State::Ground}, {0x20, 0x3F, Action::None, State::Ignore},
    {0x40, 0x7E, Action::None, State::Ground},    {0x7F, 0x7F, Action::Abandon, State::Ground},
    {0x80, 0xFF, Action::None, State::Ignore},
};
constexpr Transition AttributesTable[] = {
    {0x00, 0x1F, Action::Abandon, State::Ground},  {0x20, 0x3F, Action::None, State::Attributes},
    {0x40, 0x7E, Action::Report, State::Ground},   {0x7F, 0x7F, Action::Abandon, State::Ground},
    {0x80, 0xFF, Action::None, State::Attributes},
};
constexpr Transition LinuxFnTable[] = {
    {0x00, 0x1F, Action::Abandon, State::Ground}, {0x20, 0x3F, Action::None, State::Ignore},
    {0x40, 0x7E, Action::Linux, State::Ground},   {0x7F, 0x7F, Action::Abandon, State::Ground},
    {0x80, 0xFF, Action::None, State::Ignore},
};
// Report bytes are 32 plus a value, so DEL and the high half are data here.
constexpr Transition MouseTable[] = {
    {0x00, 0x1F, Action::Abandon, State::Ground},
    {0x20, 0xFF, Action::MouseByte, State::Mouse},
};
constexpr Transition Utf8Table[] = {
    {0x00, 0x7F, Action::Abandon, State::Ground},
    {0x80, 0xBF, Action::Utf8Next, State::Utf8},
    {0xC0, 0xFF, Action::Abandon, State::Ground},
};
// Every answer in a DCS opens with a parameter or an intermediate (1 $ r,
// > |, 1 + r), so Alt-P and a letter typed at once stay keys.
constexpr Transition DcsEntryTable[] = {
    {0x00, 0x1F, Action::Abandon, State::Ground},
    {0x20, 0x3F, Action::None, State::String},
    {0x40, 0xFF, Action::Abandon, State::Ground},
};
constexpr Transition StringEntryTable[] = {
    {0x00, 0x1F, Action::Abandon, State::Ground},
    {0x20, 0x7E, Action::None, State::String},
    {0x7F, 0xFF, Action::Abandon, State::Ground},
};
// The high half is data: an OSC answer may hold UTF-8.
constexpr Transition StringTable[] = {
    {0x00, 0x06, Action::Abandon, State::Ground}, {0x07, 0x07, Action::StringBel, State::Ground},
    {0x08, 0x1A, Action::Abandon, State::Ground}, {0x1B, 0x1B, Action::None, State::StringEscape},
    {0x1C, 0x1F, Action::Abandon, State::Ground}, {0x20, 0x7E, Action::None, State::String},
    {0x7F, 0x7F, Action::Abandon, State::Ground}, {0x80, 0xFF, Action::None, State::String},
};
constexpr Transition StringEscapeTable[] = {
    {0x00, 0x5B, Action::Restart, State::Escape},
    {0x5C, 0x5C, Action::None, State::Ground},  // ST
    {0x5D, 0xFF, Action::Restart, State::Escape},
};

// In DecoderState order.
constexpr std::span<const Transition> Tables[] = {
    GroundTable,      EscapeTable,  CsiEntryTable,     Ss3EntryTable,   ParamsTable,
    IgnoreTable,      LinuxFnTable, MouseTable,        Utf8Table,       DcsEntryTable,
    StringEntryTable, StringTable,  StringEscapeTable, AttributesTable,
};
static_assert(std::size(Tables) == static_cast<size_t>(State::Attributes) + 1);

constexpr bool InString(State state) {
  return state == State::String || state == State::StringEscape;
}

constexpr bool CoversEveryByte(std::span<const Transition> table) {
  int next = 0;
  for (const Transition& t : table) {
    if (t.first != next || t.last < t.first) return false;
    next = t.last + 1;
  }
  return next == 256;
}
static_assert(std::all_of(std::begin(Tables), std::end(Tables), CoversEveryByte));

// The tables looked up in two steps instead of searched: bytes that start
// no range in any table fall in the class of the byte before them, so every
// byte of a class has the same transition in every state.
constexpr size_t StateCount = std::size(Tables);

constexpr bool StartsARange(int byte) {
  for (const std::span<const Transition> table : Tables) {
    for (const Transition& t : table) {
      if (t.first == byte) return true;
    }
  }
  return false;
}

constexpr size_t CountClasses() {
  size_t count = 0;
  for (int byte = 0; byte < 256; ++byte) count += StartsARange(byte) ? 1 : 0;
  return count;
}
constexpr size_t ClassCount = CountClasses();

constexpr std::array<uint8_t, 256> ByteClasses() {
  std::array<uint8_t, 256> classes{};
  int current = -1;
  for (int byte = 0; byte < 256; ++byte) {
    if (StartsARange(byte)) ++current;
    classes[static_cast<size_t>(byte)] = static_cast<uint8_t>(current);
  }
  return classes;
}
constexpr std::array<uint8_t, 256> ClassOf = ByteClasses();

struct ClassStep {
  Action action;
  State next;
};

constexpr std::array<std::array<ClassStep, ClassCount>, StateCount> ClassSteps() {
  std::array<std::array<ClassStep, ClassCount>, StateCount> steps{};
  for (size_t state = 0; state < StateCount; ++state) {
    for (const Transition& t : Tables[state]) {
      for (int byte = t.first; byte <= t.last; ++byte)
        steps[state][ClassOf[static_cast<size_t>(byte)]] = {t.action, t.next};
    }
  }
  return steps;
}
constexpr std::array<std::array<ClassStep, ClassCount>, StateCount> Steps = ClassSteps();

// The lookup and the search agree on every byte in every state.
constexpr bool StepsAreTheTables() {
  for (size_t state = 0; state < StateCount; ++state) {
    for (const Transition& t : Tables[state]) {
      for (int byte = t.first; byte <= t.last; ++byte) {
        const ClassStep& step = Steps[state][ClassOf[static_cast<size_t>(byte)]];
        if (step.action != t.action || step.next != t.next) return false;
      }
    }
  }
  return true;
}
static_assert(StepsAreTheTables());

const ClassStep& Find(State state, uint8_t byte) {
  return Steps[static_cast<size_t>(state)][ClassOf[byte]];
}

constexpr KeyEvent Code(uint8_t code) {
  return {Kind::Code, code};
}
constexpr KeyEvent Extended(uint8_t scanCode) {
  return {Kind::Extended, scanCode};
}
constexpr KeyEvent Esc = Code(27);
constexpr KeyEvent CtrlAt = Extended(3);
constexpr KeyEvent AltO = Extended(24);
constexpr KeyEvent BackTab = Extended(15);
constexpr KeyEvent Break = {Kind::Break, 3};

// xterm's modifier bits; a modifier parameter is one more than their sum.
constexpr uint8_t ShiftBit = 1;
constexpr uint8_t AltBit = 2;
constexpr uint8_t CtrlBit = 4;

uint8_t Modifiers(uint32_t param) {
  return param > 1 ? static_cast<uint8_t>((param - 1) & (ShiftBit | AltBit | CtrlBit)) : 0;
}

// clang-format off
enum class NamedKey : uint8_t {
  Up, Down, Left, Right, Home, End, PgUp, PgDn, Insert, Delete, ShiftTab,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
};
// clang-format on

struct ScanCodes {
  uint8_t plain, shift, ctrl, alt;
};

// In NamedKey order. 0: DOS has no code for it, and the plain key stands in.
constexpr ScanCodes KeyCodes[] = {
    // plain shift ctrl alt
    {72, 0, 0, 0},         // Up
    {80, 0, 0, 0},         // Down
    {75, 0, 115, 0},       // Left
    {77, 0, 116, 0},       // Right
    {71, 0, 119, 0},       // Home
    {79, 0, 117, 0},       // End
    {73, 0, 132, 0},       // PgUp
    {81, 0, 118, 0},       // PgDn
    {82, 0, 0, 0},         // Insert
    {83, 0, 0, 0},         // Delete
    {15, 0, 0, 0},         // Shift-Tab
    {59, 84, 94, 104},     // F1
    {60, 85, 95, 105},     // F2
    {61, 86, 96, 106},     // F3
    {62, 87, 97, 107},     // F4
    {63, 88, 98, 108},     // F5
    {64, 89, 99, 109},     // F6
    {65, 90, 100, 110},    // F7
    {66, 91, 101, 111},    // F8
    {67, 92, 102, 112},    // F9
    {68, 93, 103, 113},    // F10
    {133, 135, 137, 139},  // F11
    {134, 136, 138, 140},  // F12
};
static_assert(std::size(KeyCodes) == static_cast<size_t>(NamedKey::F12) + 1);

// As the BIOS does, one modifier picks the code: Alt over Ctrl over Shift.
KeyEvent NamedKeyEvent(NamedKey key, uint8_t mods) {
  const ScanCodes& codes = KeyCodes[static_cast<size_t>(key)];
  const uint8_t chosen = (mods & AltBit)     ? codes.alt
                         : (mods & CtrlBit)  ? codes.ctrl
                         : (mods & ShiftBit) ? codes.shift
                                             : codes.plain;
  return Extended(chosen != 0 ? chosen : codes.plain);
}

struct SequenceKey {
  uint32_t id;  // the number before '~', or the final byte
  NamedKey key;
  uint8_t mods;
};

// Esc [ id ~, and rxvt's ^ (Ctrl), $ (Shift), @ (Ctrl+Shift) endings.
constexpr SequenceKey TildeKeys[] = {
    {1, NamedKey::Home, 0},        {2, NamedKey::Insert, 0},     {3, NamedKey::Delete, 0},
    {4, NamedKey::End, 0},         {5, NamedKey::PgUp, 0},       {6, NamedKey::PgDn, 0},
    {7, NamedKey::Home, 0},        {8, NamedKey::End, 0},        {11, NamedKey::F1, 0},
    {12, NamedKey::F2, 0},         {13, NamedKey::F3, 0},        {14, NamedKey::F4, 0},
    {15, NamedKey::F5, 0},         {17, NamedKey::F6, 0},        {18, NamedKey::F7, 0},
    {19, NamedKey::F8, 0},         {20, NamedKey::F9, 0},        {21, NamedKey::F10, 0},
    {23, NamedKey::F11, 0},        {24, NamedKey::F12, 0},       {25, NamedKey::F3, ShiftBit},
    {26, NamedKey::F4, ShiftBit},  {28, NamedKey::F5, ShiftBit}, {29, NamedKey::F6, ShiftBit},
    {31, NamedKey::F7, ShiftBit},  {32, NamedKey::F8, ShiftBit}, {33, NamedKey::F9, ShiftBit},
    {34, NamedKey::F10, ShiftBit},
};
// Esc [ final, bare or with 1;m. Esc [ 1 ; m R doubles as a cursor position
// report: see MaxF3Modifier.
constexpr SequenceKey CsiFinals[] = {
    {'A', NamedKey::Up, 0},          {'B', NamedKey::Down, 0},
    {'C', NamedKey::Right, 0},       {'D', NamedKey::Left, 0},
    {'H', NamedKey::Home, 0},        {'F', NamedKey::End, 0},
    {'P', NamedKey::F1, 0},          {'Q', NamedKey::F2, 0},
    {'R', NamedKey::F3, 0},          {'S', NamedKey::F4, 0},
    {'Z', NamedKey::ShiftTab, 0},    {'a', NamedKey::Up, ShiftBit},
    {'b', NamedKey::Down, ShiftBit}, {'c', NamedKey::Right, ShiftBit},
    {'d', NamedKey::Left, ShiftBit},
};
constexpr SequenceKey Ss3Finals[] = {
    {'A', NamedKey::Up, 0},          {'B', NamedKey::Down, 0},       {'C', NamedKey::Right, 0},
    {'D', NamedKey::Left, 0},        {'H', NamedKey::Home, 0},       {'F', NamedKey::End, 0},
    {'P', NamedKey::F1, 0},          {'Q', NamedKey::F2, 0},         {'R', NamedKey::F3, 0},
    {'S', NamedKey::F4, 0},          {'a', NamedKey::Up, CtrlBit},   {'b', NamedKey::Down, CtrlBit},
    {'c', NamedKey::Right, CtrlBit}, {'d', NamedKey::Left, CtrlBit},
};
// The keypad in application mode, Esc O final: each final and what it types.
constexpr std::string_view KeypadFinals = "jklmnopqrstuvwxyMX";
constexpr std::string_view KeypadChars = "*+,-./0123456789\r=";
static_assert(KeypadFinals.size() == KeypadChars.size());

const SequenceKey* FindKey(std::span<const SequenceKey> keys, uint32_t id) {
  const auto it =
      std::find_if(keys.begin(), keys.end(), [id](const SequenceKey& k) { return k.id == id; });
  return it == keys.end() ? nullptr : &*it;
}

// Alt codes run along the keyboard rows: a row's first scan code, its keys.
struct AltRow {
  uint8_t first;
  std::string_view keys;
};
constexpr AltRow AltRows[] = {
    {16, "qwertyuiop"}, {30, "asdfghjkl"}, {44, "zxcvbnm"}, {120, "1234567890-="}};

std::optional<KeyEvent> AltKey(char32_t key) {
  if (key >= 'A' && key <= 'Z') key += 'a' - 'A';
  if (key >= 0x80) return std::nullopt;
  for (const AltRow& row : AltRows) {
    const size_t at = row.keys.find(static_cast<char>(key));
    if (at != std::string_view::npos) return Extended(static_cast<uint8_t>(row.first + at));
  }
  return std::nullopt;
}

KeyEvent ControlCode(uint8_t code) {
  if (code == 0) return CtrlAt;
  if (code == 3) return Break;
  return Code(code);
}

// Ctrl with something other than a letter or @ [ \ ] ^ _.
struct CtrlKey {
  char32_t key;
  KeyEvent event;
};
constexpr CtrlKey CtrlKeys[] = {
    {' ', CtrlAt},    {'2', CtrlAt},     {'6', Code(30)},   {'-', Code(31)},
    {'\r', Code(10)}, {0x7F, Code(127)}, {'\b', Code(127)},
};

std::optional<KeyEvent> CtrlKeyEvent(char32_t key) {
  if ((key >= '@' && key <= '_') || (key >= 'a' && key <= 'z')) return ControlCode(key & 0x1F);
  for (const CtrlKey& k : CtrlKeys) {
    if (k.key == key) return k.event;
  }
  return std::nullopt;
}

KeyEvent AsciiKey(uint8_t byte) {
  switch (byte) {
    case '\n':
      return Code('\r');
    case 0x7F:
      return Code('\b');
    default:
      return byte < 0x20 ? ControlCode(byte) : Code(byte);
  }
}

void EmitUnicode(char32_t key, std::vector<KeyEvent>& out) {
  if (key < 0x80) {
    out.push_back(AsciiKey(static_cast<uint8_t>(key)));
  } else if (const std::optional<uint8_t> code = TypedCharacterCode(key)) {
    out.push_back(Code(*code));
  }
}

// A character with modifiers, as CSI u and modifyOtherKeys report one.
void EmitCharKey(char32_t key, uint8_t mods, std::vector<KeyEvent>& out) {
  std::optional<KeyEvent> event;
  if (mods & AltBit) {
    event = AltKey(key);
  } else if (mods & CtrlBit) {
    event = CtrlKeyEvent(key);
  } else if (mods & ShiftBit) {
    if (key == '\t') event = BackTab;
    if (key >= 'a' && key <= 'z') key -= 'a' - 'A';
  }
  if (event) {
    out.push_back(*event);
  } else {
    EmitUnicode(key, out);
  }
}

void EmitAlt(uint8_t byte, std::vector<KeyEvent>& out) {
  if (const std::optional<KeyEvent> alt = AltKey(byte)) {
    out.push_back(*alt);
  } else {
    out.push_back(Esc);
    out.push_back(AsciiKey(byte));
  }
}

// What a sequence cut short stands for: only its first bytes mean anything.
// A string cut short is dropped, however far it got.
void Settle(State pending, uint8_t introducer, std::vector<KeyEvent>& out) {
  switch (pending) {
    case State::DcsEntry:
    case State::StringEntry:
      EmitAlt(introducer, out);
      break;
    case State::Escape:
      out.push_back(Esc);
      break;
    case State::CsiEntry:  // Alt-[ has no DOS code
      out.push_back(Esc);
      out.push_back(Code('['));
      break;
    case State::Ss3Entry:  // Alt-Shift-O
      out.push_back(AltO);
      break;
    default:
      break;
  }
}

// The largest key number is a code point; the largest modifier parameter is
// kitty's, all eight of its bits set, plus one.
constexpr uint32_t MaxParamValue = 0x10FFFF;
constexpr uint32_t MaxModifierParam = 256;
// kitty's event types: 1 press (also when left out), 2 repeat, 3 release.
constexpr uint32_t KittyRepeat = 2;
constexpr uint32_t MaxEventType = 3;

// Esc [ 1 ; m R is Shift, Alt or Ctrl F3 to xterm and a cursor position
// report of row 1, column m to everyone; only the modifiers xterm sends with
// F3 (2 to 8) are read as the key.
constexpr uint32_t MaxF3Modifier = 8;

}  // namespace

void KeyDecoder::Feed(std::string_view bytes, uint64_t arrivedMs, uint64_t readMs,
                      std::vector<KeyEvent>& out) {
  Tick(arrivedMs, out);
  for (const char c : bytes) Step(static_cast<uint8_t>(c), out);
  lastByteMs_ = std::max(lastByteMs_, readMs);
}

void KeyDecoder::Tick(uint64_t nowMs, std::vector<KeyEvent>& out) {
  const std::optional<uint64_t> deadline = Deadline();
  if (!deadline || nowMs < *deadline) return;
  Settle(state_, introducer_, out);
  state_ = State::Ground;
}

std::optional<uint64_t> KeyDecoder::Deadline() const {
  if (state_ == State::Ground) return std::nullopt;
  return lastByteMs_ + EscTimeoutMs;
}

void KeyDecoder::Step(uint8_t byte, std::vector<KeyEvent>& out) {
  bool again = true;
  while (again) {
    const State from = state_;
    const auto& t = Find(from, byte);
    state_ = t.next;
    again = Run(t.action, byte, from, out);
  }
  const size_t bound = InString(state_) ? MaxStringBytes : MaxSequenceBytes;
  if (state_ != State::Ground && ++length_ > bound) {
    // The byte past the bound is what follows the dropped run: an Esc there
    // still begins a sequence.
    state_ = State::Ground;
    Step(byte, out);
  }
}

// Returns whether the byte must be decoded again in the new state.
[[gnu::noinline]] bool KeyDecoder::Run(DecoderAction action, uint8_t byte, DecoderState from,
                     std::vector<KeyEvent>& out) {
  switch (action) {
    case Action::None:
      break;
    case Action::Key:
      out.push_back(AsciiKey(byte));
      break;
    case Action::EscAgain:
      out.push_back(Esc);
      StartSequence();
      break;
    case Action::Begin:
      StartSequence();
      break;
    case Action::Alt:
      EmitAlt(byte, out);
      break;
    case Action::Introduce:
      introducer_ = byte;
      break;
    case Action::Param:
      AddParam(byte);
      break;
    case Action::Dispatch:
      Dispatch(byte, out);
      break;
    case Action::Linux:
      if (byte >= 'A' && byte <= 'E') {
        out.push_back(
            NamedKeyEvent(static_cast<NamedKey>(static_cast<int>(NamedKey::F1) + byte - 'A'), 0));
      }
      break;
    case Action::MouseByte:
      if (--mouseLeft_ == 0) state_ = State::Ground;
      break;
    case Action::Utf8Start:
      StartUtf8(byte);
      break;
    case Action::Utf8Next:
      ContinueUtf8(byte, out);
      break;
    case Action::StringBel:
      if (introducer_ == ']') break;
      return true;
    case Action::Restart:
      StartSequence();
      return true;
    case Action::Abandon:
      Settle(from, introducer_, out);
      return true;
    case Action::Report:
      // Only DA1 ends in 'c' after '?'; the others are dropped as they are.
      if (byte == 'c') ++deviceReports_;
      break;
  }
  return false;
}

void KeyDecoder::StartSequence() {
  length_ = 0;
  introducer_ = 0;
  params_ = {};
  paramCount_ = 0;
  subParam_ = 0;
  eventType_ = 0;
  paramsBad_ = false;
}

// Digits, ';' between parameters, ':' before a sub-parameter. Of those only
// kitty's event type counts, the first after the modifiers; the rest (the
// alternate keys, say) no key here needs.
void KeyDecoder::AddParam(uint8_t byte) {
  if (paramCount_ == 0) paramCount_ = 1;
  if (byte == ';') {
    if (paramCount_ == MaxParams) {
      paramsBad_ = true;
      return;
    }
    params_[paramCount_++] = 0;
    subParam_ = 0;
  } else if (byte == ':') {
    if (subParam_ < UINT8_MAX) ++subParam_;
  } else if (subParam_ > 0) {
    if (paramCount_ == 2 && subParam_ == 1) {
      eventType_ = std::min<uint32_t>(eventType_ * 10 + (byte - '0'), MaxEventType + 1);
    }
  } else {
    uint32_t& param = params_[paramCount_ - 1];
    param = param * 10 + (byte - '0');
    if (param > MaxParamValue) {
      paramsBad_ = true;
      param = 0;
    }
  }
}

void KeyDecoder::Dispatch(uint8_t final, std::vector<KeyEvent>& out) {
  const uint32_t modifierParam = introducer_ == 'O' && paramCount_ == 1 ? Param(0) : Param(1);
  if (paramsBad_ || modifierParam > MaxModifierParam) return;
  // A release, or a type kitty has not defined, is no key; a repeat is one,
  // as the BIOS's typematic gives one.
  if (eventType_ > KittyRepeat) return;
  if (introducer_ == 'O') {
    DispatchSs3(final, out);
  } else {
    DispatchCsi(final, out);
  }
}

void KeyDecoder::DispatchCsi(uint8_t final, std::vector<KeyEvent>& out) {
  switch (final) {
    case '~':
    case '^':
    case '$':
    case '@':
      DispatchTilde(final, out);
      return;
    case 'u':  // Esc [ key ; mods u
      if (Param(0) > 0) EmitCharKey(Param(0), Modifiers(Param(1)), out);
      return;
    case 'n':  // a status answer: the terminal has drawn what came before it
      if (paramCount_ == 1 && Param(0) == 0) ++statusReports_;
      return;
    case 'M':  // an X10 mouse report: three raw bytes follow
      if (paramCount_ == 0) {
        state_ = State::Mouse;
        mouseLeft_ = 3;
      }
      return;
    default:
      break;
  }
  if (paramCount_ > 2 || Param(0) > 1) return;
  if (final == 'R' && paramCount_ == 2 && (Param(1) < 2 || Param(1) > MaxF3Modifier)) return;
  if (const SequenceKey* key = FindKey(CsiFinals, final)) {
    out.push_back(NamedKeyEvent(key->key, key->mods | Modifiers(Param(1))));
  }
}

void KeyDecoder::DispatchTilde(uint8_t final, std::vector<KeyEvent>& out) {
  // xterm's modifyOtherKeys: Esc [ 27 ; mods ; key ~
  if (final == '~' && Param(0) == 27 && paramCount_ == 3) {
    EmitCharKey(Param(2), Modifiers(Param(1)), out);
    return;
  }
  if (paramCount_ > 2) return;
  const uint8_t finalMods = final == '^'   ? CtrlBit
                            : final == '$' ? ShiftBit
                            : final == '@' ? CtrlBit | ShiftBit
                                           : 0;
  if (const SequenceKey* key = FindKey(TildeKeys, Param(0))) {
    out.push_back(NamedKeyEvent(key->key, key->mods | finalMods | Modifiers(Param(1))));
  }
}

// Older xterms put the modifier alone (Esc O 5 D), newer ones after a 1.
void KeyDecoder::DispatchSs3(uint8_t final, std::vector<KeyEvent>& out) {
  if (paramCount_ > 2 || (paramCount_ == 2 && Param(0) > 1)) return;
  const uint8_t mods = Modifiers(Param(paramCount_ == 2 ? 1 : 0));
  if (const SequenceKey* key = FindKey(Ss3Finals, final)) {
    out.push_back(NamedKeyEvent(key->key, key->mods | mods));
    return;
  }
  const size_t at = KeypadFinals.find(static_cast<char>(final));
  if (at != std::string_view::npos) EmitCharKey(KeypadChars[at], mods, out);
}

void KeyDecoder::StartUtf8(uint8_t byte) {
  StartSequence();
  if (byte < 0xE0) {
    utf8Left_ = 1;
    utf8Point_ = byte & 0x1F;
    utf8Min_ = 0x80;
  } else if (byte < 0xF0) {
    utf8Left_ = 2;
    utf8Point_ = byte & 0x0F;
    utf8Min_ = 0x800;
  } else {
    utf8Left_ = 3;
    utf8Point_ = byte & 0x07;
    utf8Min_ = 0x10000;
  }
}

void KeyDecoder::ContinueUtf8(uint8_t byte, std::vector<KeyEvent>& out) {
  utf8Point_ = (utf8Point_ << 6) | (byte & 0x3F);
  if (--utf8Left_ > 0) return;
  state_ = State::Ground;
  // Overlong forms, surrogates and points past Unicode are not characters.
  const bool valid = utf8Point_ >= utf8Min_ && utf8Point_ <= 0x10FFFF &&
                     (utf8Point_ < 0xD800 || utf8Point_ > 0xDFFF);
  if (valid) EmitUnicode(utf8Point_, out);
}

}  // namespace qm
