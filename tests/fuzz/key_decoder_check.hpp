// The key decoder driven by a script of calls with arbitrary bytes and times,
// and the relations every run must keep. The libFuzzer target and the unit
// test that replays the committed corpus both judge a run here, alike.
//
// A script is a run of records, each a header byte h and its fields. The
// clock first moves on by h >> 2 ms (63: a long pause of LongPauseMs), then
//   h & 3   fields             call
//   0       n, n bytes         Feed(bytes, now)
//   1       back, n, n bytes   Feed(bytes, now - back, now): read late
//   2       -                  Tick(now)
//   3       offset (int8)      Tick(deadline + offset), Tick(now) with none
// A record cut short by the input's end takes what is there.
//
// The relations, each named in the failure it gives:
// - A Tick before the deadline, or with none, changes nothing; one at or
//   after it settles with at most two keys and leaves nothing pending. A Feed
//   settles first exactly when its bytes arrived at or past the deadline.
// - The deadline is EscTimeoutMs after the latest read of bytes: a lone Esc
//   is never judged early, nor later than the latest read allows.
// - Keys depend only on the bytes and on where timeouts cut them: each run of
//   bytes between points where nothing pended, decoded whole in one Feed and
//   settled, gives the keys the script gave, and so does each byte alone.
// - Byte by byte: where nothing pends, a printable ASCII byte is its own key
//   at once; a C0 control byte other than Esc settles what pended, is the key
//   it is alone and leaves nothing pending (or, BEL, ends a pending string
//   with no key); an Esc always pends; nothing pends past MaxStringBytes + 1
//   bytes without an Esc or a UTF-8 lead to begin it afresh.
// - No byte gives two keys: keys never outnumber the bytes fed. A Break is
//   code 3; an extended code is never 0.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/keys/key_decoder.hpp"
#include "tests/support/key_text.hpp"

namespace qm::fuzz {

using Events = std::vector<KeyEvent>;

inline constexpr uint64_t LongPauseMs = 1000;

enum class CallKind : uint8_t { Feed, FeedReadLate, Tick, TickNearDeadline };

struct ScriptCall {
  CallKind kind;
  uint64_t stepMs;  // the clock moves on by this first
  uint8_t backMs;   // FeedReadLate: how long before their read the bytes came
  int8_t offsetMs;  // TickNearDeadline: from the deadline
  std::string_view bytes;
};

// The calls point into script, which must outlive them.
std::vector<ScriptCall> ParseScript(std::span<const uint8_t> script);
using testing::Describe;
using testing::Escaped;

// The first relation the script breaks on KeyDecoder, described; "" if none.
std::string CheckKeyDecoder(std::span<const uint8_t> script);

// Any Decoder with KeyDecoder's calls, default-constructible and assignable.
template <class Decoder>
class DecoderCheck {
 public:
  std::string Run(std::span<const uint8_t> script) {
    for (const ScriptCall& call : ParseScript(script)) {
      if (!Call(call)) return failure_;
    }
    if (!Call({CallKind::Tick, LongPauseMs, 0, 0, {}})) return failure_;
    CloseSegment();
    CheckSegments();
    return failure_;
  }

 private:
  static constexpr uint64_t Timeout = KeyDecoder::EscTimeoutMs;

  bool Fail(std::string what) {
    failure_ = std::move(what) + " (call " + std::to_string(calls_) + " at " +
               std::to_string(now_) + " ms; keys so far " + Describe(events_) + ")";
    return false;
  }

  bool Call(const ScriptCall& call) {
    ++calls_;
    now_ += call.stepMs;
    const std::optional<uint64_t> deadline = decoder_.Deadline();
    if (!deadline) CloseSegment();
    const size_t before = events_.size();
    switch (call.kind) {
      case CallKind::Feed:
        return Feed(call.bytes, now_, deadline, before);
      case CallKind::FeedReadLate:
        return Feed(call.bytes, now_ - std::min<uint64_t>(now_, call.backMs), deadline, before);
      case CallKind::Tick:
        return Tick(now_, deadline, before);
      case CallKind::TickNearDeadline: {
        uint64_t at = now_;
        if (deadline) {
          at = call.offsetMs < 0 ? *deadline - std::min<uint64_t>(*deadline, -call.offsetMs)
                                 : *deadline + static_cast<uint64_t>(call.offsetMs);
        }
        now_ = std::max(now_, at);
        return Tick(at, deadline, before);
      }
    }
    return true;
  }

  bool Feed(std::string_view bytes, uint64_t arrived, std::optional<uint64_t> deadline,
            size_t before) {
    const bool settles = deadline && arrived >= *deadline;
    if (settles) CloseSegment();
    if (arrived == now_) {
      decoder_.Feed(bytes, now_, events_);
    } else {
      decoder_.Feed(bytes, arrived, now_, events_);
    }
    segment_ += bytes;
    bytesFed_ += bytes.size();
    lastReadMs_ = std::max(lastReadMs_, now_);
    if (!bytes.empty()) bytesReadMs_ = now_;
    const std::optional<uint64_t> after = decoder_.Deadline();
    const std::string what = "Feed of " + Escaped(bytes) + " arrived at " + std::to_string(arrived);
    if (bytes.empty() && !settles && events_.size() != before)
      return Fail(what + ": keys from no bytes, nothing due");
    if (bytes.empty() && (!deadline || settles) && after)
      return Fail(what + ": something pends after no bytes");
    if (after && (*after < bytesReadMs_ + Timeout || *after > lastReadMs_ + Timeout))
      return Fail(what + ": deadline " + std::to_string(*after) + " is not EscTimeoutMs after " +
                  std::to_string(bytesReadMs_));
    return CheckEvents(before, what);
  }

  bool Tick(uint64_t at, std::optional<uint64_t> deadline, size_t before) {
    decoder_.Tick(at, events_);
    const std::optional<uint64_t> after = decoder_.Deadline();
    const std::string what = "Tick(" + std::to_string(at) + ")";
    if (!deadline || at < *deadline) {
      if (events_.size() != before || after != deadline)
        return Fail(what + ": changed something before its deadline");
      return true;
    }
    CloseSegment();
    if (after) return Fail(what + ": something still pends past its deadline");
    if (events_.size() - before > 2) return Fail(what + ": settling gave more than two keys");
    return CheckEvents(before, what);
  }

  bool CheckEvents(size_t from, const std::string& what) {
    if (events_.size() > bytesFed_) return Fail(what + ": more keys than bytes");
    for (size_t i = from; i < events_.size(); ++i) {
      if (!WellFormed(events_[i])) return Fail(what + ": a malformed key");
    }
    return true;
  }

  static bool WellFormed(const KeyEvent& e) {
    switch (e.kind) {
      case KeyEvent::Kind::Code:
        return true;
      case KeyEvent::Kind::Extended:
        return e.code != 0;
      case KeyEvent::Kind::Break:
        return e.code == 3;
    }
    return false;
  }

  void CloseSegment() {
    if (!segment_.empty()) segments_.push_back(std::move(segment_));
    segment_.clear();
  }

  // Each segment decoded whole and byte by byte, against the script's keys.
  void CheckSegments() {
    Events whole;
    for (const std::string& segment : segments_) {
      Events keys;
      Decoder decoder;
      decoder.Feed(segment, 0, keys);
      decoder.Tick(LongPauseMs, keys);
      if (!CheckByteByByte(segment, keys)) return;
      whole.insert(whole.end(), keys.begin(), keys.end());
      const size_t common = std::min(whole.size(), events_.size());
      if (!std::equal(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(common),
                      events_.begin())) {
        failure_ = "the script's keys " + Describe(events_) + " differ from its bytes decoded " +
                   "whole " + Describe(whole) + ", first in " + Escaped(segment);
        return;
      }
    }
    if (whole != events_)
      failure_ = "the script's keys " + Describe(events_) + " are not its bytes decoded whole " +
                 Describe(whole);
  }

  bool CheckByteByByte(std::string_view segment, const Events& whole) {
    Decoder decoder;
    Events keys;
    size_t run = 0;  // bytes pending since a sequence could last begin
    for (size_t i = 0; i < segment.size(); ++i) {
      const auto byte = static_cast<uint8_t>(segment[i]);
      const bool pending = decoder.Deadline().has_value();
      const size_t before = keys.size();
      decoder.Feed(segment.substr(i, 1), 0, keys);
      const bool pends = decoder.Deadline().has_value();
      run = !pends ? 0 : (byte == 0x1B || (byte >= 0xC2 && byte <= 0xF4)) ? 1 : run + 1;
      std::string broken = ByteRelation(byte, pending, pends, keys.size() - before, keys);
      if (broken.empty() && run > KeyDecoder::MaxStringBytes + 1)
        broken = "something pends past its bound";
      if (broken.empty() && keys.size() > i + 1) broken = "more keys than bytes";
      if (!broken.empty()) {
        failure_ = broken + ": byte " + std::to_string(i) + " of " + Escaped(segment) + ", keys " +
                   Describe(keys);
        return false;
      }
      if (!pends) decoder = Decoder{};  // nothing pends: a new decoder must go on alike
    }
    decoder.Tick(LongPauseMs, keys);
    if (keys != whole) {
      failure_ = Escaped(segment) + " gives " + Describe(whole) + " whole but " + Describe(keys) +
                 " a byte at a time";
      return false;
    }
    return true;
  }

  static std::string ByteRelation(uint8_t byte, bool pending, bool pends, size_t gave,
                                  const Events& keys) {
    if (gave > 3) return "one byte gave more than three keys";
    if (byte == 0x1B) return pends ? "" : "an Esc left nothing pending";
    if (byte < 0x20) {
      if (pends) return "a control byte left something pending";
      if (byte == 0x07 && gave == 0 && pending) return "";  // it ended a string
      const std::optional<KeyEvent> alone = AloneKey(byte);
      if (!alone) return "a control byte alone is not one key";
      if (gave == 0 || keys.back() != *alone) return "a control byte was not its own key";
      return "";
    }
    if (byte < 0x7F && !pending &&
        (pends || gave != 1 || keys.back() != KeyEvent{KeyEvent::Kind::Code, byte}))
      return "a printable byte outside any sequence was not its own key";
    return "";
  }

  static std::optional<KeyEvent> AloneKey(uint8_t byte) {
    Decoder decoder;
    Events keys;
    decoder.Feed(std::string_view(reinterpret_cast<const char*>(&byte), 1), 0, keys);
    if (keys.size() != 1 || decoder.Deadline()) return std::nullopt;
    return keys.front();
  }

  Decoder decoder_;
  Events events_;
  uint64_t now_ = 0;
  uint64_t bytesReadMs_ = 0;  // the latest read of a Feed with bytes
  uint64_t lastReadMs_ = 0;   // the latest read of any Feed
  size_t bytesFed_ = 0;
  size_t calls_ = 0;
  std::string segment_;  // bytes fed since nothing last pended
  std::vector<std::string> segments_;
  std::string failure_;
};

}  // namespace qm::fuzz
