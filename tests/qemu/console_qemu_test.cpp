// The reader on a real Linux console: Debian's kernel booted in QEMU, once
// on the VGA text console and once on a framebuffer console, a reading by
// keys (Down, Down, Enter: article 3; PgDn and Down a third of the way in;
// Esc; Esc), each settled screen
// against the reader on the test host. On the text console the VGA's text
// memory (from the display start the CRTC holds: the console scrolls by
// moving it) must be the test host's video memory, cell for cell; on both,
// each cell of the screendump must have the colours the renderer gives it
// (the console's font is not the renderer's, so a cell is told by its
// colours, not its pixels). While the menu fades in, a screen caught
// halfway is dim as a whole. At the end: exit code 0, the console's own
// palette back (a colour bar printed after the reader), the tty's settings
// as before.
//
// Screens are polled until they settle, with generous deadlines: the
// machine runs without KVM on a busy host.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "issue/catalogue.hpp"
#include "render/renderer.hpp"
#include "render/text_screen.hpp"
#include "terminal/draw/colour_mode.hpp"
#include "tests/qemu/qemu_machine.hpp"
#include "tests/support/run_program.hpp"

namespace qm {
namespace {

using testing::Picture;
using testing::QemuMachine;

constexpr double BootSeconds = 240;
constexpr double SettleSeconds = 120;
// 16-bit framebuffers keep 5 or 6 bits a component.
constexpr int Tolerance = 12;

// Into article 3 (Down, Down, Enter), then PgDn and Down to a third of its
// lines, as the README's picture of it.
int ThirdPageDowns() {
  return IssueCatalogue[3].lineCount / 3 / 16;
}
int ThirdDowns() {
  return IssueCatalogue[3].lineCount / 3 % 16;
}

struct Reference {
  PresentedFrame faded;  // the screen the start fades in, at full
  PresentedFrame menu;
  PresentedFrame article;  // its first page
  PresentedFrame third;    // a third of the way in
  PresentedFrame back;
};

bool ReferenceRun(Reference& reference) {
  std::vector<std::string> keys = {"--ext", "80", "--ext", "80", "--key", "13"};
  for (int i = 0; i < ThirdPageDowns(); ++i) keys.insert(keys.end(), {"--ext", "81"});
  for (int i = 0; i < ThirdDowns(); ++i) keys.insert(keys.end(), {"--ext", "80"});
  keys.insert(keys.end(), {"--key", "27", "--key", "27"});
  const testing::RunRecord run = testing::RunProgram(keys);
  const auto reads = run.KeyReads();
  const auto article = std::find_if(reads.begin(), reads.end(), [](const PresentedFrame* read) {
    return testing::RunRecord::RowText(*read, 25).find("current line") != std::string::npos;
  });
  if (run.exitCode != 0 || reads.size() < 4 || article == reads.end()) return false;
  reference.menu = *reads.front();
  reference.article = **article;
  reference.third = *reads[reads.size() - 2];
  reference.back = *reads.back();
  // The last screen of the fade in, not black and not yet full, shown at
  // full without the cursor.
  const auto menuRead = std::find_if(run.frames.begin(), run.frames.end(),
                                     [](const PresentedFrame& frame) { return frame.atKeyRead; });
  const auto fading = std::find_if(
      std::make_reverse_iterator(menuRead), run.frames.rend(), [&reference](const PresentedFrame& frame) {
        return frame.palette != reference.menu.palette &&
               std::any_of(frame.palette.begin(), frame.palette.end(),
                           [](const DacEntry& e) { return e.red + e.green + e.blue > 0; });
      });
  if (fading == run.frames.rend()) return false;
  reference.faded = *fading;
  reference.faded.palette = reference.menu.palette;
  reference.faded.cursorStart |= 0x20;
  return true;
}

// --- cells of a picture ------------------------------------------------------

struct Colour {
  int red, green, blue;
  int Sum() const { return red + green + blue; }
};

bool Near(const Colour& a, const Colour& b) {
  return std::abs(a.red - b.red) <= Tolerance && std::abs(a.green - b.green) <= Tolerance &&
         std::abs(a.blue - b.blue) <= Tolerance;
}

// The distinct colours (within the tolerance) of a cell's first eight
// pixel columns: the ninth of the VGA's cells repeats the eighth or the paper.
template <class GetPixel>
std::vector<Colour> CellColours(GetPixel pixel, int left, int top) {
  std::vector<Colour> colours;
  for (int y = top; y < top + 16; ++y)
    for (int x = left; x < left + 8; ++x) {
      const Colour c = pixel(x, y);
      if (std::none_of(colours.begin(), colours.end(), [&c](const Colour& k) { return Near(k, c); }))
        colours.push_back(c);
    }
  return colours;
}

std::vector<Colour> PictureCell(const Picture& picture, int left, int top) {
  return CellColours(
      [&picture](int x, int y) {
        const auto p = picture.At(x, y);
        return Colour{p.red, p.green, p.blue};
      },
      left, top);
}

std::vector<Colour> ImageCell(const Image& image, int column, int row) {
  return CellColours(
      [&image](int x, int y) {
        const Rgb p = image.At(x, y);
        return Colour{p.red, p.green, p.blue};
      },
      column * CellWidth, row * CellHeight);
}

bool SameColours(const std::vector<Colour>& a, const std::vector<Colour>& b) {
  const auto within = [](const std::vector<Colour>& from, const std::vector<Colour>& in) {
    return std::all_of(from.begin(), from.end(), [&in](const Colour& c) {
      return std::any_of(in.begin(), in.end(), [&c](const Colour& k) { return Near(k, c); });
    });
  };
  return within(a, b) && within(b, a);
}

std::string Describe(const std::vector<Colour>& colours) {
  std::string text;
  for (const Colour& c : colours)
    text += "(" + std::to_string(c.red) + "," + std::to_string(c.green) + "," +
            std::to_string(c.blue) + ")";
  return text;
}

// Where the console's screen puts the reader's 80 x 25 and how big a cell is.
struct Geometry {
  int cellWidth = 9;
  int originColumn = 0;
  int originRow = 0;
};

// The cells whose colours differ from the renderer's picture of want: how
// many, and the first.
std::string ColourMismatch(const Picture& picture, const Geometry& at, const PresentedFrame& want) {
  const Image image = Render(ScreenOf(want));
  int differ = 0;
  std::string first;
  for (int row = 0; row < 25; ++row)
    for (int column = 0; column < 80; ++column) {
      const auto shown = PictureCell(picture, (at.originColumn + column) * at.cellWidth,
                                     (at.originRow + row) * CellHeight);
      const auto wanted = ImageCell(image, column, row);
      if (SameColours(shown, wanted)) continue;
      if (differ++ == 0)
        first = "cell " + std::to_string(column) + "," + std::to_string(row) + ": " +
                Describe(shown) + " for " + Describe(wanted);
    }
  return differ == 0 ? "" : std::to_string(differ) + " cells differ, first " + first;
}

// The text memory against the test host's video memory: glyph and attribute;
// a blank's ink shows nowhere, and blanks are one (00, 20, FF).
std::string MemoryMismatch(const std::vector<uint8_t>& memory, const PresentedFrame& want) {
  const auto blank = [](uint8_t code) { return code == 0x00 || code == 0x20 || code == 0xFF; };
  int differ = 0;
  std::string first;
  for (size_t cell = 0; cell < 2000; ++cell) {
    const uint8_t code = want.screen[2 * cell], attr = want.screen[2 * cell + 1] & 0x7F;
    const uint8_t gotCode = memory[2 * cell], gotAttr = memory[2 * cell + 1] & 0x7F;
    const bool same = blank(code) ? blank(gotCode) && (gotAttr & 0x70) == (attr & 0x70)
                                  : gotCode == code && gotAttr == attr;
    if (same) continue;
    if (differ++ == 0) {
      char text[96];
      std::snprintf(text, sizeof text, "cell %zu,%zu: %02X/%02X for %02X/%02X", cell % 80,
                    cell / 80, gotCode, gotAttr, code, attr);
      first = text;
    }
  }
  return differ == 0 ? "" : std::to_string(differ) + " cells differ, first " + first;
}

// --- the machine ---------------------------------------------------------------

struct Kind {
  const char* name;
  const char* append;  // the kernel's options for this console
  const char* driver;  // the bound vtconsole's name has it
  bool textMemory;
};

void PrintTo(const Kind& kind, std::ostream* os) {
  *os << kind.name;
}

class ConsoleInQemu : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ReferenceRun(reference_)) << "the reader on the test host";
    const std::string kernel = testing::DebianKernel();
    ASSERT_FALSE(kernel.empty()) << "no kernel in /boot: tools/install_test_deps.sh installs one";
    char folder[] = "/tmp/qm-qemu-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    work_ = folder;
    std::string error;
    const std::string archive = testing::MakeInitramfs(QM_READER_PATH, QM_QEMU_INIT, error);
    ASSERT_FALSE(archive.empty()) << error;
    std::ofstream(work_ + "/initramfs.cpio", std::ios::binary) << archive;
    const std::string append = std::string("console=ttyS0 panic=-1 quiet ") + GetParam().append;
    bootStart_ = std::chrono::steady_clock::now();
    ASSERT_TRUE(machine_.Start(kernel, work_ + "/initramfs.cpio", append, work_, error)) << error;
  }
  void TearDown() override {
    machine_.Quit();
    if (!HasFailure() && !work_.empty()) std::filesystem::remove_all(work_);
    if (HasFailure()) std::printf("the machine's files: %s\n", work_.c_str());
  }

  // Polls until the screen is want: its colours, and on the text console
  // its text memory too; the last difference if it never is.
  std::string Settle(const PresentedFrame& want, const char* what) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(SettleSeconds);
    std::string fault = "no screendump";
    while (std::chrono::steady_clock::now() < until) {
      const auto picture = machine_.Screendump();
      if (picture) fault = ColourMismatch(*picture, geometry_, want);
      if (picture && fault.empty() && GetParam().textMemory) fault = TextMemoryFault(want);
      if (fault.empty()) return "";
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return std::string(what) + ": " + fault;
  }

  std::string TextMemoryFault(const PresentedFrame& want) {
    const auto start = machine_.DisplayStart();
    if (!start) return "no display start";
    const auto memory = machine_.Memory(0xB8000 + 2 * static_cast<uint64_t>(*start), 4000);
    if (!memory) return "no text memory";
    const std::string fault = MemoryMismatch(*memory, want);
    return fault.empty() ? "" : "text memory at start " + std::to_string(*start) + ": " + fault;
  }

  Reference reference_;
  Geometry geometry_;
  QemuMachine machine_;
  std::string work_;
  std::chrono::steady_clock::time_point bootStart_;
};

// The brightest colour of a cell.
int Brightest(const std::vector<Colour>& colours) {
  int most = 0;
  for (const Colour& c : colours) most = std::max(most, c.Sum());
  return most;
}

// A coloured cell of the menu as shown against full: 0 black, 1 full.
struct Lit {
  double ratio;
  int column;
  int row;
  bool operator<(const Lit& other) const { return ratio < other.ratio; }
};

std::vector<Lit> Brightness(const Picture& picture, const Geometry& at, const Image& full) {
  std::vector<Lit> cells;
  for (int row = 0; row < 25; ++row)
    for (int column = 0; column < 80; ++column) {
      const int want = Brightest(ImageCell(full, column, row));
      if (want < 150) continue;  // black, or too dark to measure a fade on
      const int shown = Brightest(PictureCell(picture, (at.originColumn + column) * at.cellWidth,
                                              (at.originRow + row) * CellHeight));
      cells.push_back({static_cast<double>(shown) / want, column, row});
    }
  return cells;
}

std::string Describe(const Lit& cell) {
  return std::to_string(cell.ratio) + " at " + std::to_string(cell.column) + "," +
         std::to_string(cell.row);
}

TEST_P(ConsoleInQemu, AReading) {
  const Kind& kind = GetParam();
  const auto ready = machine_.WaitSerial("READY", BootSeconds);
  ASSERT_TRUE(ready.has_value()) << "no boot; serial:\n" << machine_.Serial();
  const double bootSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - bootStart_).count();
  std::printf("[ %s ] booted in %.1f s\n", kind.name, bootSeconds);
  // The console is the one asked for.
  const std::string serial = machine_.Serial();
  EXPECT_NE(serial.find(std::string(kind.driver) + " bind=1"), std::string::npos) << serial;
  int rows = 25, columns = 80;
  const auto size = machine_.WaitSerial("SIZE", 1);
  ASSERT_TRUE(size && std::sscanf(size->c_str(), "%d %d", &rows, &columns) == 2);
  geometry_.cellWidth = kind.textMemory ? 9 : 8;
  geometry_.originColumn = (columns - 80) / 2;
  geometry_.originRow = (rows - 25) / 2;

  // The start, caught in short runs of the machine: every screen halfway
  // through the fade in is dim all over, as on the VGA.
  const Image fullMenu = Render(ScreenOf(reference_.faded));
  int halfway = 0;
  std::string uneven;
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(SettleSeconds);
  bool settled = false;
  while (!settled && std::chrono::steady_clock::now() < until) {
    ASSERT_TRUE(machine_.Resume());
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
    ASSERT_TRUE(machine_.Pause());
    const auto picture = machine_.Screendump();
    ASSERT_TRUE(picture.has_value());
    std::vector<Lit> sorted = Brightness(*picture, geometry_, fullMenu);
    if (sorted.empty()) continue;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2].ratio;
    settled = sorted.front().ratio > 0.97 &&
              ColourMismatch(*picture, geometry_, reference_.menu).empty();
    if (median < 0.2 || median > 0.8) continue;
    ++halfway;
    if (sorted.front().ratio < median - 0.2 || sorted.back().ratio > median + 0.2) {
      uneven = "a screen halfway with cells from " + Describe(sorted.front()) + " to " +
               Describe(sorted.back()) + " of full";
      std::filesystem::copy_file(work_ + "/screen.ppm", work_ + "/uneven.ppm",
                                 std::filesystem::copy_options::overwrite_existing);
    }
  }
  ASSERT_TRUE(machine_.Resume());
  EXPECT_GT(halfway, 0) << "no screen caught halfway through the fade in";
  EXPECT_EQ(uneven, "");
  EXPECT_EQ(Settle(reference_.menu, "the menu"), "");

  for (const char* key : {"down", "down", "ret"}) ASSERT_TRUE(machine_.SendKey(key));
  EXPECT_EQ(Settle(reference_.article, "article 3"), "");
  for (int i = 0; i < ThirdPageDowns(); ++i) ASSERT_TRUE(machine_.SendKey("pgdn"));
  for (int i = 0; i < ThirdDowns(); ++i) ASSERT_TRUE(machine_.SendKey("down"));
  EXPECT_EQ(Settle(reference_.third, "article 3 a third of the way in"), "");
  ASSERT_TRUE(machine_.SendKey("esc"));
  EXPECT_EQ(Settle(reference_.back, "the menu again"), "");
  ASSERT_TRUE(machine_.SendKey("esc"));

  const auto exitCode = machine_.WaitSerial("EXIT", SettleSeconds);
  ASSERT_TRUE(exitCode.has_value()) << "the reader did not end; serial:\n" << machine_.Serial();
  EXPECT_EQ(*exitCode, "0");
  const auto before = machine_.WaitSerial("STTY-BEFORE", 1), after = machine_.WaitSerial("STTY-AFTER", 10);
  ASSERT_TRUE(before && after);
  EXPECT_EQ(*after, *before) << "the tty's settings";
  const auto settings = machine_.WaitSerial("STTY-SETTINGS", 10);
  ASSERT_TRUE(settings.has_value());
  for (const char* setting : {" icanon", " echo", " isig", " opost", " icrnl"})
    EXPECT_NE((" " + *settings).find(setting), std::string::npos) << setting << " in " << *settings;

  // The colour bar: on row 20, two blocks for each of the 16 colours in the
  // console's own palette.
  ASSERT_TRUE(machine_.WaitSerial("BAR", 30).has_value());
  std::string bar = "no screendump";
  for (int attempt = 0; attempt < 50 && !bar.empty(); ++attempt) {
    const auto picture = machine_.Screendump();
    if (!picture) continue;
    bar.clear();
    for (int ansi = 0; ansi < 16 && bar.empty(); ++ansi) {
      const Rgb want = AnsiReference(ansi);
      const auto shown = PictureCell(*picture, 2 * ansi * geometry_.cellWidth, 19 * CellHeight);
      if (!SameColours(shown, {{want.red, want.green, want.blue}}))
        bar = "colour " + std::to_string(ansi) + ": " + Describe(shown);
    }
    if (!bar.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_EQ(bar, "") << "the palette after the reader";
}

INSTANTIATE_TEST_SUITE_P(
    Consoles, ConsoleInQemu,
    ::testing::Values(Kind{"VgaText", "nomodeset vga=normal", "VGA+", true},
                      Kind{"Framebuffer", "vga=0x314", "frame buffer device", false}),
    [](const ::testing::TestParamInfo<Kind>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qm
