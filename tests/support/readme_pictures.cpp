#include "tests/support/readme_pictures.hpp"

#include "issue/catalogue.hpp"
#include "render/text_screen.hpp"
#include "tests/support/run_program.hpp"

namespace qm::testing {

namespace {

void Add(std::vector<Picture>& pictures, const std::string& name, const PresentedFrame& frame) {
  const TextScreen screen = ScreenOf(frame);
  if (!HasBlinkingCell(screen)) {
    pictures.push_back({name + ".png", Render(screen)});
    return;
  }
  pictures.push_back({name + "-blink-on.png", Render(screen, BlinkPhase::GlyphShown)});
  pictures.push_back({name + "-blink-off.png", Render(screen, BlinkPhase::GlyphHidden)});
}

// Down, Down, Enter: article 3; then PgDn and Down to a third of its lines,
// Esc to the menu, Esc to the end.
std::vector<std::string> ReadingToAThirdOfArticle3() {
  const int third = IssueCatalogue[3].lineCount / 3;
  std::vector<std::string> args = {"--key-reads-only", "--ext", "80", "--ext", "80", "--key", "13"};
  for (int i = 0; i < third / 16; ++i) args.insert(args.end(), {"--ext", "81"});
  for (int i = 0; i < third % 16; ++i) args.insert(args.end(), {"--ext", "80"});
  args.insert(args.end(), {"--key", "27", "--key", "27"});
  return args;
}

// Frames of a whole run on Esc at once: 64 fading out, 64 fading in, the
// menu's key read, then the credits.
constexpr size_t MidFadeIn = 64 + 32;
constexpr size_t FirstMenu = 128;

}  // namespace

std::vector<Picture> MakeReadmePictures() {
  const RunRecord start = RunProgram({"--key", "27"});
  const RunRecord reading = RunProgram(ReadingToAThirdOfArticle3());
  const auto reads = reading.KeyReads();
  if (start.exitCode != 0 || start.frames.size() <= FirstMenu || reading.exitCode != 0 ||
      reads.size() < 2)
    return {};
  std::vector<Picture> pictures;
  Add(pictures, "menu", start.frames[FirstMenu]);
  Add(pictures, "article", *reads[reads.size() - 2]);  // before the Esc that leaves it
  Add(pictures, "fade", start.frames[MidFadeIn]);
  Add(pictures, "credits", start.Final());
  return pictures;
}

}  // namespace qm::testing
