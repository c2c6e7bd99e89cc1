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

std::string CheckKeyDecoder(std::span<const uint8_t> script) {
  return DecoderCheck<KeyDecoder>().Run(script);
}

}  // namespace qm::fuzz
