// The script reader and the failure texts of the key decoder's checks, and
// the checks run on the decoder itself.
#include "tests/fuzz/key_decoder_check.hpp"

#include <cstdio>

namespace qm::fuzz {

namespace {

// Reads script from its start, one field at a time; past its end, 0.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> script) : script_(script) {}
  bool AtEnd() const { return at_ >= script_.size(); }
  uint8_t Byte() { return AtEnd() ? 0 : script_[at_++]; }
  std::string_view Bytes(size_t count) {
    count = std::min(count, script_.size() - std::min(at_, script_.size()));
    const std::string_view bytes(reinterpret_cast<const char*>(script_.data()) + at_, count);
    at_ += count;
    return bytes;
  }

 private:
  std::span<const uint8_t> script_;
  size_t at_ = 0;
};

constexpr uint8_t LongPauseStep = 63;

}  // namespace

std::vector<ScriptCall> ParseScript(std::span<const uint8_t> script) {
  std::vector<ScriptCall> calls;
  Reader reader(script);
  while (!reader.AtEnd()) {
    const uint8_t header = reader.Byte();
    const uint8_t step = header >> 2;
    ScriptCall call{
        static_cast<CallKind>(header & 3), step == LongPauseStep ? LongPauseMs : step, 0, 0, {}};
    switch (call.kind) {
      case CallKind::FeedReadLate:
        call.backMs = reader.Byte();
        [[fallthrough]];
      case CallKind::Feed:
        call.bytes = reader.Bytes(reader.Byte());
        break;
      case CallKind::Tick:
        break;
      case CallKind::TickNearDeadline:
        call.offsetMs = static_cast<int8_t>(reader.Byte());
        break;
    }
    calls.push_back(call);
  }
  return calls;
}

std::string Escaped(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 0x1B) {
      text += "\\e";
    } else if (byte >= 0x20 && byte < 0x7F && byte != '\\' && byte != '"') {
      text += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      text += hex;
    }
  }
  return "\"" + text + "\"";
}

std::string Describe(std::span<const KeyEvent> events) {
  std::string text;
  for (const KeyEvent& e : events) {
    if (!text.empty()) text += ' ';
    if (e.kind == KeyEvent::Kind::Break) {
      text += "Break";
    } else if (e.kind == KeyEvent::Kind::Extended) {
      text.append("0+").append(std::to_string(e.code));
    } else if (e.code > 0x20 && e.code < 0x7F) {
      text.append(1, '\'').append(1, static_cast<char>(e.code)).append(1, '\'');
    } else {
      text.append("#").append(std::to_string(e.code));
    }
  }
  return "[" + text + "]";
}

std::string CheckKeyDecoder(std::span<const uint8_t> script) {
  return DecoderCheck<KeyDecoder>().Run(script);
}

}  // namespace qm::fuzz
