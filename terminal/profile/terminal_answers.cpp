// The profile queries and the answer reader: a small state machine that
// tells answers from keys by their shape (CSI with a '?' or '>' marker; DCS
// with one of the few introducers our questions get back), and the parsers
// for each answer's text.
#include "terminal/profile/terminal_answers.hpp"

#include <span>

namespace qm {

namespace {

constexpr char Esc = '\033';

constexpr std::string_view Version = "\033[>0q";  // XTVERSION
constexpr std::string_view SyncMode = "\033[?2026$p";
constexpr std::string_view StringQueries =
    "\033[38;2;1;2;3m\033P$qm\033\\\033[0m"  // does a 24-bit colour stay one?
    "\033P+q524742\033\\"                    // XTGETTCAP RGB
    "\033P+q5463\033\\"                      // Tc
    "\033P+q636F6C6F7273\033\\"              // colors
    "\033P+q544E\033\\"                      // TN
    "\033P+q696E697463\033\\";               // initc: its palette may be set
constexpr std::string_view Sentinels =
    "\033[?u"  // kitty keyboard flags
    "\033[>c"  // DA2
    "\033[5n"  // a status report: whether output can be paced by it
    "\033[c";  // DA1: every terminal answers it, so it goes last

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  for (size_t at = text.find(separator); at != std::string_view::npos;
       at = text.find(separator, start)) {
    fields.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  fields.push_back(text.substr(start));
  return fields;
}

std::optional<unsigned> Number(std::string_view digits) {
  if (digits.empty() || digits.size() > 9) return std::nullopt;
  unsigned value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value;
}

std::vector<unsigned> Params(std::string_view text) {
  std::vector<unsigned> params;
  if (text.empty()) return params;
  for (std::string_view field : Split(text, ';')) {
    if (params.size() == TerminalAnswers::MaxParams) break;
    params.push_back(Number(field).value_or(0));
  }
  return params;
}

std::string Printable(std::string_view text) {
  std::string kept;
  for (char c : text) {
    if (kept.size() == TerminalAnswers::MaxText) break;
    if (c >= 0x20 && c < 0x7F) kept += c;
  }
  return kept;
}

std::optional<std::string> FromHex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string bytes;
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = nibble(hex[i]);
    const int low = nibble(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes += static_cast<char>(high * 16 + low);
  }
  return bytes;
}

bool IsRgb123(std::span<const std::string_view> rgb) {
  return rgb.size() == 3 && Number(rgb[0]) == 1u && Number(rgb[1]) == 2u && Number(rgb[2]) == 3u;
}

// 38:2:r:g:b, or 38:2:<colour space>:r:g:b with the space often left empty.
bool IsColonDirect123(std::string_view field) {
  const std::vector<std::string_view> sub = Split(field, ':');
  if (sub.size() < 5 || sub.size() > 6) return false;
  if (Number(sub[0]) != 38u || Number(sub[1]) != 2u) return false;
  return IsRgb123(std::span(sub).last(3));
}

// Walks the SGR parameters as a terminal does, so that the 38 of another
// colour's value (48;2;38;2;1) is never taken for an ink.
bool SgrShowsDirect123(std::string_view text) {
  if (text.empty() || text.back() != 'm') return false;
  const std::vector<std::string_view> fields = Split(text.substr(0, text.size() - 1), ';');
  const std::span all(fields);
  for (size_t i = 0; i < fields.size();) {
    if (fields[i].find(':') != std::string_view::npos) {
      if (IsColonDirect123(fields[i])) return true;
      ++i;
      continue;
    }
    const std::optional<unsigned> code = Number(fields[i]);
    const bool extended = (code == 38u || code == 48u) && i + 1 < fields.size();
    const std::optional<unsigned> form = extended ? Number(fields[i + 1]) : std::nullopt;
    if (form == 2u) {
      if (code == 38u && i + 5 <= fields.size() && IsRgb123(all.subspan(i + 2, 3))) return true;
      i += 5;
    } else if (form == 5u) {
      i += 3;
    } else {
      ++i;
    }
  }
  return false;
}

}  // namespace

std::string_view ProfileQueries() {
  static const std::string queries =
      std::string(Version).append(SyncMode).append(StringQueries).append(Sentinels);
  return queries;
}

std::string_view ProfileQueriesWithoutStrings() {
  static const std::string queries = std::string(Version).append(SyncMode).append(Sentinels);
  return queries;
}

void AnswerReader::Feed(std::string_view bytes, std::string& keys) {
  for (char byte : bytes) Step(byte, keys);
}

void AnswerReader::Flush(std::string& keys) {
  if (state_ == State::Escape || state_ == State::CsiEntry || state_ == State::DcsEntry ||
      state_ == State::Status) {
    keys += held_;
  }
  held_.clear();
  body_.clear();
  state_ = State::Ground;
}

void AnswerReader::Release(std::string& keys) {
  if (!Holding()) return;
  keys += held_;
  held_.clear();
  state_ = State::Ground;
}

void AnswerReader::Step(char byte, std::string& keys) {
  switch (state_) {
    case State::Ground:
      if (byte == Esc) {
        held_.assign(1, byte);
        state_ = State::Escape;
      } else {
        keys += byte;
      }
      return;
    case State::Escape:
      if (byte == '[' || byte == 'P') {
        held_ += byte;
        state_ = byte == '[' ? State::CsiEntry : State::DcsEntry;
      } else {
        GiveBack(byte, keys);
      }
      return;
    case State::CsiEntry:
      if (byte == '?' || byte == '>') {
        marker_ = byte;
        body_.clear();
        overflow_ = false;
        held_.clear();
        state_ = State::Csi;
      } else if (byte == '0') {
        held_ += byte;
        state_ = State::Status;
      } else {
        GiveBack(byte, keys);
      }
      return;
    case State::Status:
      // Esc [ 0 n is the status answer; no key begins Esc [ 0.
      if (byte == 'n') {
        answers_.statusSeen = true;
        held_.clear();
        state_ = State::Ground;
      } else {
        GiveBack(byte, keys);
      }
      return;
    case State::Csi:
      StepCsi(byte, keys);
      return;
    case State::DcsEntry:
      StepDcsEntry(byte, keys);
      return;
    case State::Dcs:
    case State::DcsEscape:
      StepDcs(byte, keys);
      return;
  }
}

// Held bytes begin no answer after all: they and this byte are the user's.
void AnswerReader::GiveBack(char byte, std::string& keys) {
  keys += held_;
  held_.clear();
  state_ = State::Ground;
  Step(byte, keys);
}

void AnswerReader::StepCsi(char byte, std::string& keys) {
  const auto b = static_cast<unsigned char>(byte);
  if (b >= 0x20 && b <= 0x3F) {
    if (body_.size() < MaxCsiBytes) body_ += byte;
    return;
  }
  state_ = State::Ground;
  if (b >= 0x40 && b <= 0x7E) {
    FinishCsi(byte);
  } else {
    Step(byte, keys);  // no answer holds it: the answer is cut short, the byte is a key
  }
}

void AnswerReader::StepDcsEntry(char byte, std::string& keys) {
  // What may follow Esc P in an answer to our questions.
  struct Introducer {
    std::string_view text;
    DcsKind kind;
  };
  // clang-format off
  //        text   kind
  static constexpr Introducer Introducers[] = {
      {">|",  DcsKind::Version},
      {"1$r", DcsKind::StatusReport},
      {"0$r", DcsKind::StatusReport},  // some terminals invert the flag
      {"1+r", DcsKind::Capabilities},
      {"0+r", DcsKind::Refusal},
  };
  // clang-format on
  const std::string sofar = held_.substr(2) + byte;
  bool possible = false;
  for (const Introducer& introducer : Introducers) {
    if (introducer.text == sofar) {
      dcsKind_ = introducer.kind;
      body_.clear();
      overflow_ = false;
      held_.clear();
      state_ = State::Dcs;
      return;
    }
    possible = possible || introducer.text.starts_with(sofar);
  }
  if (possible) {
    held_ += byte;
  } else {
    GiveBack(byte, keys);
  }
}

void AnswerReader::StepDcs(char byte, std::string& keys) {
  if (state_ == State::Dcs) {
    if (byte == Esc) {
      state_ = State::DcsEscape;
    } else if (body_.size() < MaxDcsBytes) {
      body_ += byte;
    } else {
      overflow_ = true;
    }
    return;
  }
  state_ = State::Ground;
  if (byte == '\\') FinishDcs();
  body_.clear();
  if (byte != '\\') {
    // Esc and anything but '\' cut the string short; both are read afresh.
    Step(Esc, keys);
    Step(byte, keys);
  }
}

void AnswerReader::FinishCsi(char final) {
  const size_t split = body_.find_first_of(" !\"#$%&'()*+,-./");
  const std::string_view params = std::string_view(body_).substr(0, split);
  const std::string_view intermediates =
      split == std::string::npos ? std::string_view() : std::string_view(body_).substr(split);
  const std::vector<unsigned> values = Params(params);
  const unsigned first = values.empty() ? 0 : values[0];
  if (marker_ == '?' && final == 'c' && intermediates.empty()) {
    answers_.da1Seen = true;
    answers_.da1Params = values;
  } else if (marker_ == '>' && final == 'c' && intermediates.empty()) {
    answers_.da2Type = first;
  } else if (marker_ == '?' && final == 'u' && intermediates.empty()) {
    answers_.kittyFlags = first;
  } else if (marker_ == '?' && final == 'y' && intermediates == "$" && values.size() == 2 &&
             first == 2026) {
    answers_.syncMode = values[1];
  }
  body_.clear();
}

void AnswerReader::FinishDcs() {
  if (overflow_) return;
  switch (dcsKind_) {
    case DcsKind::Version:
      answers_.version = Printable(body_);
      return;
    case DcsKind::StatusReport:
      if (!body_.ends_with('m')) return;
      answers_.sgrReadBackSeen = true;
      answers_.sgrReadBackDirect = answers_.sgrReadBackDirect || SgrShowsDirect123(body_);
      return;
    case DcsKind::Capabilities:
      for (std::string_view item : Split(body_, ';')) {
        const size_t equals = item.find('=');
        const std::optional<std::string> name = FromHex(item.substr(0, equals));
        std::optional<std::string> value = std::string();
        if (equals != std::string_view::npos) value = FromHex(item.substr(equals + 1));
        if (!name || !value || Printable(*name).empty()) continue;
        if (answers_.capabilities.size() == TerminalAnswers::MaxCapabilities) return;
        answers_.capabilities[Printable(*name)] = Printable(*value);
      }
      return;
    case DcsKind::Refusal:
      return;
  }
}

}  // namespace qm
