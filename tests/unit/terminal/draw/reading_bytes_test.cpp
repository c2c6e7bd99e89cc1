// The bytes of a whole reading, as each kind of terminal is sent them: the
// test host's frames of article 3 read from the menu (fades, wipes, scrolls,
// the way back), encoded in each profile (the Linux console's two kinds
// among them) at three sizes, against the
// figures recorded of them. Work on the code that moves or reshapes it must
// leave every stream as it was; a change of the bytes on purpose records
// them anew (the test prints the table to paste). Each stream is encoded
// twice: from frames built alone, whose rows the encoder compares with the
// last frame's, and as the host builds them, MakeFrame into one kept frame
// that tells the encoder which rows moved; the two must be the same bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "pc/test_host.hpp"
#include "terminal/draw/frame_encoder.hpp"
#include "tests/support/reading_run.hpp"
#include "tests/support/run_program.hpp"

namespace qm {
namespace {

using testing::FrameOfPresented;
using testing::LoadScreen;
using testing::RunProgram;
using testing::RunRecord;

struct ProfileRow {
  const char* name;
  ColourMode mode;
  PaletteSetter setter;
  ScrollMethod scroll;
  bool bce;
  bool sync;
  bool brightBackground;
  bool linuxConsole = false;  // bright inks are bold, rows go out in order
  bool repaintAfterPalette = false;
};
const ProfileRow ProfileRows[] = {
    // name            colour mode              palette setter              scroll method  bce sync bright
    {"xterm", ColourMode::Direct, PaletteSetter::None, ScrollMethod::ScrollUpDown, true, true, true},
    {"256", ColourMode::Indexed256, PaletteSetter::None, ScrollMethod::ScrollUpDown, true, false,
     true},
    {"16", ColourMode::Basic16, PaletteSetter::None, ScrollMethod::ScrollUpDown, false, false,
     false},
    {"16bright", ColourMode::Basic16, PaletteSetter::None, ScrollMethod::LineFeed, true, false,
     true},
    {"console", ColourMode::Palette, PaletteSetter::LinuxConsole, ScrollMethod::LineFeed, true,
     false, false},
    {"osc4", ColourMode::Palette, PaletteSetter::Osc4, ScrollMethod::InsertDelete, false, true,
     true},
    {"vgacon", ColourMode::Palette, PaletteSetter::LinuxConsole, ScrollMethod::LineFeed, true,
     false, false, true, false},
    {"fbcon", ColourMode::Palette, PaletteSetter::LinuxConsole, ScrollMethod::LineFeed, true,
     false, false, true, true},
    {"16bold", ColourMode::Basic16, PaletteSetter::None, ScrollMethod::LineFeed, true, false,
     false, true, false},
};

struct SizeRow {
  int columns, rows, originColumn, originRow;
};
const SizeRow SizeRows[] = {{80, 25, 0, 0}, {80, 24, 0, -1}, {132, 43, 26, 9}};

uint64_t Fnv1a(const std::string& bytes) {
  uint64_t hash = 14695981039346656037ull;
  for (const unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
  return hash;
}

struct Recorded {
  const char* profile;
  int columns, rows;
  size_t bytes;
  uint64_t hash;
};
// profile | size | bytes | FNV-1a of the bytes
const Recorded RecordedStreams[] = {
#include "tests/unit/terminal/draw/reading_bytes_recorded.inc"
};

TEST(ReadingBytes, EveryProfileSendsTheBytesRecordedOfIt) {
  const RunRecord run = RunProgram({"--ext", "80", "--ext", "80", "--key", "13", "--ext", "80",
                                    "--ext", "80", "--ext", "80", "--ext", "81", "--ext", "73",
                                    "--key", "27", "--key", "27"});
  ASSERT_EQ(run.exitCode, 0);
  ASSERT_GT(run.frames.size(), 100u);
  std::string table;
  size_t at = 0;
  for (const ProfileRow& p : ProfileRows)
    for (const SizeRow& size : SizeRows) {
      TerminalProfile profile;
      profile.colourMode = p.mode;
      profile.paletteSetter = p.setter;
      profile.scrollMethod = p.scroll;
      profile.backgroundColourErase = p.bce;
      profile.synchronizedOutput = p.sync;
      profile.brightBackground = p.brightBackground;
      profile.linuxConsole = p.linuxConsole;
      profile.brightInkIsBold = p.linuxConsole;
      profile.repaintAfterPalette = p.repaintAfterPalette;
      const auto newEncoder = [&] {
        FrameEncoder encoder;
        encoder.SetProfile(profile);
        encoder.SetScrollMethod(p.scroll);
        encoder.SetViewport(size.columns, size.rows, size.originColumn, size.originRow);
        return encoder;
      };
      FrameEncoder encoder = newEncoder(), keptEncoder = newEncoder();
      TestHost host;
      Pc pc(host, PcConfig{});
      Frame kept;
      std::string stream, keptStream, mismatch;
      for (const PresentedFrame& shown : run.frames) {
        stream += encoder.EncodeView(FrameOfPresented(shown));
        LoadScreen(pc, shown);
        MakeFrame(pc, kept);
        keptStream += keptEncoder.EncodeView(kept);
        // What each encoder keeps of the rows must be what they are.
        for (const FrameEncoder* each : {&encoder, &keptEncoder})
          if (mismatch.empty()) mismatch = each->KeptRowsMismatch();
      }
      char line[128];
      std::snprintf(line, sizeof line, "    {\"%s\", %d, %d, %zu, 0x%016llxull},\n", p.name,
                    size.columns, size.rows, stream.size(),
                    static_cast<unsigned long long>(Fnv1a(stream)));
      table += line;
      if (at >= std::size(RecordedStreams)) continue;
      const Recorded& recorded = RecordedStreams[at++];
      SCOPED_TRACE(std::string(p.name) + " at " + std::to_string(size.columns) + " x " +
                   std::to_string(size.rows));
      EXPECT_TRUE(keptStream == stream) << "from a kept frame: " << keptStream.size() << " bytes";
      EXPECT_EQ(mismatch, "");
      EXPECT_STREQ(recorded.profile, p.name);
      EXPECT_EQ(recorded.bytes, stream.size());
      EXPECT_EQ(recorded.hash, Fnv1a(stream));
    }
  EXPECT_EQ(at, std::size(RecordedStreams)) << "recorded anew, the table is:\n" << table;
  if (::testing::Test::HasFailure()) std::printf("the streams as they are now:\n%s", table.c_str());
}

}  // namespace
}  // namespace qm
