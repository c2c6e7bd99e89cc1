// Looks at a terminal emulator's window on an X server (DISPLAY), for the
// X11 terminal test:
//   x11_screen_watch window MS              the id of the first top-level
//                                           window mapped within MS
//   x11_screen_watch wait ID STATE MS [PPM] screenshots of window ID every
//                                           20 ms until STATE is shown and
//                                           has settled; on timeout the last
//                                           screenshot goes to PPM
// STATE is "menu" (the logo's magenta at full brightness, no bar), "article"
// (the viewer's heading bar: a pixel row mostly light grey) or "credits"
// (a yellow line, text in cyan, and text in bright blue below the cyan).
// wait prints "watching" once its first screenshot is taken, then
//   seen NS settled NS shots N gap MS magenta F bar F yellow Y cyan Y blue Y
// with CLOCK_MONOTONIC in ns of the first screenshot showing STATE and of the
// one that found it still, the longest gap between screenshots, the last
// screenshot's magenta share and widest light row share, and the first pixel
// row holding yellow, cyan and bright blue text (-1: none). Exit 0 when seen,
// 1 on timeout, 2 on a usage or X error.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int ShotIntervalMs = 20;
// A settled screen: this many screenshots in a row alike and showing STATE.
constexpr int SettledShots = 3;
// The menu's logo covers about 2% of the window at 100 x 30 cells; a
// fraction of that already tells it from a screen without the logo.
constexpr double MenuMagentaShare = 0.004;
// The heading bar spans the 80 columns of a 100-column window, less its text.
constexpr double BarRowShare = 0.5;

int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

int xErrors = 0;
int CountError(Display*, XErrorEvent*) {
  ++xErrors;
  return 0;
}

struct Shot {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // 3 bytes a pixel, row by row
};

int MaskShift(unsigned long mask) {
  int shift = 0;
  while (mask != 0 && (mask & 1) == 0) mask >>= 1, ++shift;
  return shift;
}

bool TakeShot(Display* display, Window window, Shot& shot) {
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
    return false;
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (image == nullptr) return false;
  shot.width = image->width;
  shot.height = image->height;
  shot.rgb.resize(static_cast<size_t>(shot.width * shot.height * 3));
  const int rs = MaskShift(image->red_mask), gs = MaskShift(image->green_mask),
            bs = MaskShift(image->blue_mask);
  const unsigned long rm = image->red_mask >> rs, gm = image->green_mask >> gs,
                      bm = image->blue_mask >> bs;
  size_t at = 0;
  for (int y = 0; y < shot.height; ++y)
    for (int x = 0; x < shot.width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      shot.rgb[at++] = static_cast<uint8_t>(((pixel >> rs) & rm) * 255 / std::max(rm, 1ul));
      shot.rgb[at++] = static_cast<uint8_t>(((pixel >> gs) & gm) * 255 / std::max(gm, 1ul));
      shot.rgb[at++] = static_cast<uint8_t>(((pixel >> bs) & bm) * 255 / std::max(bm, 1ul));
    }
  XDestroyImage(image);
  return true;
}

// VGA magenta AA00AA as 24-bit, its nearest of 256 (AF00AF) or a terminal's
// ANSI magenta (CD00CD); a fade's darker steps stay below.
bool Magenta(const uint8_t* p) {
  return p[0] >= 150 && p[2] >= 150 && p[1] <= 70 && std::abs(p[0] - p[2]) <= 50;
}

// The probe's line in ANSI yellow (CDCD00 in most terminals).
bool Yellow(const uint8_t* p) {
  return p[0] >= 150 && p[1] >= 150 && p[2] <= 70;
}

// The credits' first line in cyan 00AAAA (or 00AFAF, or ANSI 00CDCD).
bool Cyan(const uint8_t* p) {
  return p[0] <= 70 && p[1] >= 150 && p[2] >= 150 && std::abs(p[1] - p[2]) <= 50;
}

// The credits' last line in bright blue 5555FF (or 5F5FFF, or ANSI 5C5CFF
// or 0000FF); VGA blue 0000AA stays below.
bool BrightBlue(const uint8_t* p) {
  return p[2] >= 200 && p[0] <= 140 && p[1] <= 140;
}

// Light grey AAAAAA, its 256 or ANSI neighbours, or white.
bool Light(const uint8_t* p) {
  const int high = std::max({p[0], p[1], p[2]}), low = std::min({p[0], p[1], p[2]});
  return low >= 150 && high - low <= 30;
}

struct Looks {
  double magenta = 0;  // share of the window's pixels
  double bar = 0;      // the largest share of light pixels in one pixel row
  int yellowTop = -1, cyanTop = -1, blueTop = -1;  // first pixel row with that text
};

// A row holds text of a colour with this many pixels of it.
constexpr int TextPixels = 3;

// The terminal's own border (xterm's is drawn in the foreground colour) is
// left out: Margin pixels on each side.
constexpr int Margin = 4;

Looks LooksOf(const Shot& shot) {
  Looks looks;
  size_t magenta = 0;
  const int width = std::max(shot.width - 2 * Margin, 1),
            height = std::max(shot.height - 2 * Margin, 1);
  for (int y = Margin; y < shot.height - Margin; ++y) {
    int light = 0, yellow = 0, cyan = 0, blue = 0;
    const uint8_t* row = shot.rgb.data() + static_cast<size_t>(y * shot.width * 3);
    for (int x = Margin; x < shot.width - Margin; ++x) {
      magenta += Magenta(row + x * 3);
      light += Light(row + x * 3);
      yellow += Yellow(row + x * 3);
      cyan += Cyan(row + x * 3);
      blue += BrightBlue(row + x * 3);
    }
    looks.bar = std::max(looks.bar, static_cast<double>(light) / width);
    if (looks.yellowTop < 0 && yellow >= TextPixels) looks.yellowTop = y;
    if (looks.cyanTop < 0 && cyan >= TextPixels) looks.cyanTop = y;
    if (looks.blueTop < 0 && blue >= TextPixels) looks.blueTop = y;
  }
  looks.magenta = static_cast<double>(magenta) / (width * height);
  return looks;
}

bool Shows(const std::string& state, const Looks& looks) {
  if (state == "menu") return looks.magenta >= MenuMagentaShare && looks.bar < BarRowShare;
  if (state == "article") return looks.bar >= BarRowShare;
  if (state == "credits")
    return looks.yellowTop >= 0 && looks.cyanTop >= 0 && looks.blueTop > looks.cyanTop;
  return false;
}

void WritePpm(const Shot& shot, const char* path) {
  FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return;
  std::fprintf(file, "P6\n%d %d\n255\n", shot.width, shot.height);
  std::fwrite(shot.rgb.data(), 1, shot.rgb.size(), file);
  std::fclose(file);
}

int FindWindow(Display* display, int ms) {
  const int64_t end = MonotonicNs() + static_cast<int64_t>(ms) * 1000000;
  while (MonotonicNs() < end) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    Window best = 0;
    long bestArea = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
      for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, children[i], &attributes) &&
            attributes.map_state == IsViewable &&
            static_cast<long>(attributes.width) * attributes.height > bestArea) {
          best = children[i];
          bestArea = static_cast<long>(attributes.width) * attributes.height;
        }
      }
      if (children != nullptr) XFree(children);
    }
    if (best != 0 && bestArea > 100) {
      std::printf("%lu\n", best);
      return 0;
    }
    usleep(10000);
  }
  std::fprintf(stderr, "x11_screen_watch: no window mapped in %d ms\n", ms);
  return 1;
}

int Wait(Display* display, Window window, const std::string& state, int ms, const char* ppm) {
  const int64_t end = MonotonicNs() + static_cast<int64_t>(ms) * 1000000;
  Shot shot, previous;
  Looks looks;
  int64_t seen = 0, lastShot = 0, longestGap = 0;
  int shots = 0, still = 0;
  bool announced = false;
  for (int64_t now = MonotonicNs(); now < end; now = MonotonicNs()) {
    const int64_t next = now + ShotIntervalMs * 1000000;
    if (TakeShot(display, window, shot)) {
      const int64_t taken = MonotonicNs();
      if (lastShot != 0) longestGap = std::max(longestGap, taken - lastShot);
      lastShot = taken;
      ++shots;
      if (!announced) {
        std::printf("watching\n");
        std::fflush(stdout);
        announced = true;
      }
      looks = LooksOf(shot);
      if (Shows(state, looks)) {
        if (seen == 0) seen = taken;
        still = shot.rgb == previous.rgb ? still + 1 : 1;
        if (still >= SettledShots) {
          std::printf(
              "seen %lld settled %lld shots %d gap %.1f magenta %.4f bar %.3f yellow %d cyan %d "
              "blue %d\n",
              static_cast<long long>(seen), static_cast<long long>(taken), shots,
              static_cast<double>(longestGap) / 1e6, looks.magenta, looks.bar, looks.yellowTop,
              looks.cyanTop, looks.blueTop);
          return 0;
        }
      } else {
        still = 0;
      }
      std::swap(previous, shot);
    }
    const int64_t left = next - MonotonicNs();
    if (left > 0) usleep(static_cast<useconds_t>(left / 1000));
  }
  std::printf(
      "timeout %s after %d ms: shots %d gap %.1f magenta %.4f bar %.3f yellow %d cyan %d blue %d "
      "x errors %d\n",
      state.c_str(), ms, shots, static_cast<double>(longestGap) / 1e6, looks.magenta, looks.bar,
      looks.yellowTop, looks.cyanTop, looks.blueTop, xErrors);
  if (ppm != nullptr && !previous.rgb.empty()) WritePpm(previous, ppm);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "x11_screen_watch: cannot open display\n");
    return 2;
  }
  XSetErrorHandler(CountError);
  if (command == "window" && argc == 3) return FindWindow(display, std::atoi(argv[2]));
  if (command == "wait" && (argc == 5 || argc == 6))
    return Wait(display, static_cast<Window>(std::strtoul(argv[2], nullptr, 0)), argv[3],
                std::atoi(argv[4]), argc == 6 ? argv[5] : nullptr);
  std::fprintf(stderr,
               "usage: x11_screen_watch window MS | wait ID menu|article|credits MS [PPM]\n");
  return 2;
}
