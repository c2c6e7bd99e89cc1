// The web host. Keys are only queued by the listener and handed to the
// keyboard when the reader's code runs again, so the listener never touches
// the PC while the reader sleeps halfway through a change of it.
#include "web/web_host.hpp"

#include <emscripten.h>
#include <emscripten/html5.h>
#include <unistd.h>

#include <cmath>

#include "render/renderer.hpp"
#include "render/text_screen.hpp"

namespace qm {

namespace {

// Waits that fall this far behind their deadline start afresh, so a stall
// (a tab in the background) does not make the next waits vanish.
constexpr double DeadlineSlackMs = 100;

// clang-format off
EM_JS(void, QmShowFrame, (const uint8_t* pixels, int width, int height), {
  Module["qmFrame"](HEAPU8.subarray(pixels, pixels + width * height * 4), width, height);
});
EM_JS(void, QmTellState, (const char* state), {
  Module["qmState"](UTF8ToString(state));
});
EM_JS(void, QmTellEnd, (int code), {
  Module["qmEnded"](code);
});
// Asleep until QmWake or, timeoutMs >= 0, until that time has passed: no
// timer runs while the reader waits for a key alone.
EM_ASYNC_JS(void, QmSleepUntilKey, (double timeoutMs), {
  await new Promise((resolve) => {
    const wake = () => {
      clearTimeout(Module["qmWakeTimer"]);
      Module["qmWake"] = null;
      resolve();
    };
    Module["qmWake"] = wake;
    Module["qmWakeTimer"] = timeoutMs >= 0 ? setTimeout(wake, timeoutMs) : undefined;
  });
});
// The sleeper resumes once the key listener has returned.
EM_JS(void, QmWake, (), {
  if (Module["qmWake"]) Module["qmWake"]();
});
// clang-format on

EM_BOOL OnKeyDown(int, const EmscriptenKeyboardEvent* event, void* host) {
  const KeyModifiers modifiers{event->shiftKey != 0, event->ctrlKey != 0, event->altKey != 0,
                               event->metaKey != 0};
  return static_cast<WebHost*>(host)->TakeKey(event->key, modifiers) ? EM_TRUE : EM_FALSE;
}

}  // namespace

WebHost::WebHost(const char* canvasSelector) : canvasSelector_(canvasSelector) {
  emscripten_set_keydown_callback(canvasSelector_, this, EM_FALSE, OnKeyDown);
}

WebHost::~WebHost() {
  emscripten_set_keydown_callback(canvasSelector_, nullptr, EM_FALSE, nullptr);
}

bool WebHost::TakeKey(const char* key, KeyModifiers modifiers) {
  const std::optional<KeyEvent> dos = MapWebKey(key, modifiers);
  if (!dos) return false;
  if (pending_.size() < MaxPendingKeys) pending_.push_back(*dos);
  QmWake();
  return true;  // taken, so the page neither scrolls nor moves the focus
}

void WebHost::Deliver(Pc& pc) {
  for (const KeyEvent& key : pending_) pc.keyboard.Take(key);
  pending_.clear();
}

bool WebHost::BlinkShownAt(double nowMs) const {
  return static_cast<int64_t>(nowMs / BlinkPhaseMs) % 2 == 0;
}

// The PC's monitor shows its screen from power-on, so presentation does not
// wait for the first mode set: the page has a (black) frame at once.
void WebHost::Present(Pc& pc) {
  const double now = emscripten_get_now();
  lastPresentMs_ = now;
  const TextScreen screen = ScreenOf(pc);
  blinking_ = HasBlinkingCell(screen);
  blinkShown_ = BlinkShownAt(now);
  const Image image =
      Render(screen, blinkShown_ ? BlinkPhase::GlyphShown : BlinkPhase::GlyphHidden);
  QmShowFrame(image.rgba.data(), image.width, image.height);
}

void WebHost::SleepUntil(double deadlineMs) {
  for (;;) {
    const double now = emscripten_get_now();
    if (now >= deadlineMs) return;
    emscripten_sleep(static_cast<unsigned>(std::ceil(deadlineMs - now)));
  }
}

void WebHost::Wait(Pc& pc, uint32_t ms) {
  const double now = emscripten_get_now();
  if (waitDeadlineMs_ + DeadlineSlackMs < now) waitDeadlineMs_ = now;
  waitDeadlineMs_ += ms;
  if (now - lastPresentMs_ >= FrameIntervalMs) Present(pc);
  SleepUntil(waitDeadlineMs_);
  Deliver(pc);
}

void WebHost::WaitForInput(Pc& pc) {
  Present(pc);
  QmTellState("keys");
  for (;;) {
    Deliver(pc);
    if (!pc.keyboard.Empty() || pc.keyboard.BreakPending()) break;
    // Until a key comes, or a blinking glyph's next phase: no tick between.
    double timeoutMs = -1;
    if (blinking_) {
      const double now = emscripten_get_now();
      const double phaseEnd = (std::floor(now / BlinkPhaseMs) + 1) * BlinkPhaseMs;
      timeoutMs = std::ceil(phaseEnd - now) + 1;
    }
    QmSleepUntilKey(timeoutMs);
    if (blinking_ && BlinkShownAt(emscripten_get_now()) != blinkShown_) Present(pc);
  }
  waitDeadlineMs_ = 0;
  QmTellState("running");
}

void WebHost::VideoModeSet(Pc&) {}

void WebHost::Exit(Pc& pc, int code) {
  Present(pc);
  emscripten_set_keydown_callback(canvasSelector_, nullptr, EM_FALSE, nullptr);
  QmTellEnd(code);
  _exit(code);
}

}  // namespace qm
