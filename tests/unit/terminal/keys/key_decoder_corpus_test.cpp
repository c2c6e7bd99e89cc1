// The key decoder fuzz target's committed corpus and crashers, replayed
// through its checks without clang; the script form the corpus is written
// in; and the checks shown to catch decoders that break their relations.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/fuzz/key_decoder_check.hpp"

namespace qm::fuzz {
namespace {

using Bytes = std::vector<uint8_t>;

std::vector<std::filesystem::path> CommittedInputs() {
  std::vector<std::filesystem::path> inputs;
  for (const char* folder : {"corpus", "crashers"}) {
    const std::filesystem::path dir = std::filesystem::path(QM_FUZZ_DIR) / folder;
    if (!std::filesystem::is_directory(dir)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      if (entry.is_regular_file()) inputs.push_back(entry.path());
    }
  }
  std::sort(inputs.begin(), inputs.end());
  return inputs;
}

Bytes ReadInput(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(KeyDecoderFuzzCorpus, EveryCommittedInputKeepsEveryRelation) {
  const std::vector<std::filesystem::path> inputs = CommittedInputs();
  ASSERT_GE(inputs.size(), 40u) << "the seed corpus is missing from " << QM_FUZZ_DIR;
  for (const std::filesystem::path& path : inputs) {
    EXPECT_EQ(CheckKeyDecoder(ReadInput(path)), "") << path.filename();
  }
}

TEST(KeyDecoderFuzzCorpus, ScriptsReadAsTheirRecords) {
  struct Case {
    Bytes script;
    ScriptCall want;
  };
  const Case cases[] = {
      // header              fields             kind  step  back offset bytes
      {{10 << 2 | 0, 3, 'a', 'b', 'c'}, {CallKind::Feed, 10, 0, 0, "abc"}},
      {{5 << 2 | 1, 200, 2, '[', 'B'}, {CallKind::FeedReadLate, 5, 200, 0, "[B"}},
      {{63 << 2 | 2}, {CallKind::Tick, LongPauseMs, 0, 0, ""}},
      {{0 << 2 | 3, 0xFF}, {CallKind::TickNearDeadline, 0, 0, -1, ""}},
      {{1 << 2 | 0, 5, 'a', 'b'}, {CallKind::Feed, 1, 0, 0, "ab"}},  // cut short
  };
  for (const Case& c : cases) {
    const std::vector<ScriptCall> calls = ParseScript(c.script);
    ASSERT_EQ(calls.size(), 1u) << Escaped(
        {reinterpret_cast<const char*>(c.script.data()), c.script.size()});
    const ScriptCall& got = calls.front();
    EXPECT_EQ(got.kind, c.want.kind);
    EXPECT_EQ(got.stepMs, c.want.stepMs);
    EXPECT_EQ(got.backMs, c.want.backMs);
    EXPECT_EQ(got.offsetMs, c.want.offsetMs);
    EXPECT_EQ(got.bytes, c.want.bytes);
  }
}

// KeyDecoder's calls passed on; each fault below breaks one relation.
struct Passed {
  void Feed(std::string_view bytes, uint64_t nowMs, Events& out) { Feed(bytes, nowMs, nowMs, out); }
  virtual void Feed(std::string_view bytes, uint64_t arrivedMs, uint64_t readMs, Events& out) {
    inner.Feed(bytes, arrivedMs, readMs, out);
  }
  virtual void Tick(uint64_t nowMs, Events& out) { inner.Tick(nowMs, out); }
  virtual std::optional<uint64_t> Deadline() const { return inner.Deadline(); }
  KeyDecoder inner;
};

struct SettlesEarly : Passed {
  void Tick(uint64_t nowMs, Events& out) override { inner.Tick(nowMs + 1, out); }
};
struct NeverSettlesOnTick : Passed {
  void Tick(uint64_t, Events&) override {}
};
struct DeadlineLate : Passed {
  std::optional<uint64_t> Deadline() const override {
    const std::optional<uint64_t> deadline = inner.Deadline();
    return deadline ? std::optional<uint64_t>(*deadline + 1) : std::nullopt;
  }
};
struct LosesEnter : Passed {
  using Passed::Feed;
  void Feed(std::string_view bytes, uint64_t arrivedMs, uint64_t readMs, Events& out) override {
    const size_t from = out.size();
    inner.Feed(bytes, arrivedMs, readMs, out);
    out.erase(std::remove(out.begin() + static_cast<ptrdiff_t>(from), out.end(),
                          KeyEvent{KeyEvent::Kind::Code, 13}),
              out.end());
  }
};
struct DoublesLetters : Passed {
  using Passed::Feed;
  void Feed(std::string_view bytes, uint64_t arrivedMs, uint64_t readMs, Events& out) override {
    Events got;
    inner.Feed(bytes, arrivedMs, readMs, got);
    for (const KeyEvent& e : got) {
      out.push_back(e);
      if (e.kind == KeyEvent::Kind::Code && e.code >= 'a' && e.code <= 'z') out.push_back(e);
    }
  }
};
struct ForgetsBetweenFeeds : Passed {
  using Passed::Feed;
  void Feed(std::string_view bytes, uint64_t arrivedMs, uint64_t readMs, Events& out) override {
    if (!bytes.empty()) inner = KeyDecoder{};
    inner.Feed(bytes, arrivedMs, readMs, out);
  }
};
struct JoinsByRead : Passed {
  using Passed::Feed;
  void Feed(std::string_view bytes, uint64_t, uint64_t readMs, Events& out) override {
    inner.Feed(bytes, readMs, readMs, out);
  }
};
struct TimesFromArrival : Passed {
  using Passed::Feed;
  void Feed(std::string_view bytes, uint64_t arrivedMs, uint64_t, Events& out) override {
    inner.Feed(bytes, arrivedMs, arrivedMs, out);
  }
};

template <class Decoder>
std::string CheckWith(std::span<const uint8_t> script) {
  return DecoderCheck<Decoder>().Run(script);
}

TEST(KeyDecoderFuzzCorpus, TheChecksCatchABrokenDecoder) {
  struct Fault {
    const char* name;
    std::string (*check)(std::span<const uint8_t>);
  };
  const Fault faults[] = {
      {"settles a ms early", CheckWith<SettlesEarly>},
      {"never settles on Tick", CheckWith<NeverSettlesOnTick>},
      {"reports its deadline a ms late", CheckWith<DeadlineLate>},
      {"loses Enter", CheckWith<LosesEnter>},
      {"doubles letters", CheckWith<DoublesLetters>},
      {"forgets what pends between Feeds", CheckWith<ForgetsBetweenFeeds>},
      {"joins bytes read late by their read", CheckWith<JoinsByRead>},
      {"times bytes read late from their arrival", CheckWith<TimesFromArrival>},
  };
  std::vector<Bytes> inputs;
  for (const std::filesystem::path& path : CommittedInputs()) {
    inputs.push_back(ReadInput(path));
    ASSERT_EQ(CheckWith<Passed>(inputs.back()), "") << path.filename();
  }
  for (const Fault& fault : faults) {
    const size_t caught = std::count_if(inputs.begin(), inputs.end(), [&](const Bytes& input) {
      return !fault.check(input).empty();
    });
    EXPECT_GT(caught, 0u) << "a decoder that " << fault.name << " passes every committed input";
  }
}

}  // namespace
}  // namespace qm::fuzz
