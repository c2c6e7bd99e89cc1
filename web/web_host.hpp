// The web host: the emulated PC in a web page. Time is the browser's clock;
// keys come from the canvas's keydown events through the web key table;
// the screen is drawn by the renderer into the page's canvas at the VGA's
// 70 Hz. A blocking wait of the reader sleeps through emscripten's Asyncify,
// so the browser runs (paints, takes keys) while the reader's code waits as
// it would on a PC.
//
// Waiting for a key, the reader sleeps until a key comes or a blinking
// glyph's phase ends; a wait of the program sleeps to its deadline.
//
// The page gives the module three callbacks: qmFrame(pixels, width, height)
// with RGBA pixels valid only during the call, qmState("running" | "keys")
// whenever the reader starts or stops waiting for a key, and qmEnded(code)
// once, after the final screen.
#pragma once

#include <cstdint>
#include <deque>

#include "pc/host.hpp"
#include "pc/pc.hpp"
#include "web/web_keys.hpp"

namespace qm {

class WebHost : public Host {
 public:
  static constexpr double FrameIntervalMs = 1000.0 / 70;
  // The VGA shows a blinking glyph for 16 frames, then hides it for 16.
  static constexpr double BlinkPhaseMs = 16 * FrameIntervalMs;
  // Keys that came faster than the reader reads them wait here; more than
  // this and the newest are dropped, as a full BIOS queue drops them.
  static constexpr size_t MaxPendingKeys = 64;

  // Listens for keys on the canvas whose CSS selector is canvasSelector.
  explicit WebHost(const char* canvasSelector);
  ~WebHost() override;

  PcConfig Config() const { return {}; }

  void Wait(Pc& pc, uint32_t ms) override;
  void WaitForInput(Pc& pc) override;
  void VideoModeSet(Pc& pc) override;
  [[noreturn]] void Exit(Pc& pc, int code) override;

  // From the key listener: false when the page keeps the key.
  bool TakeKey(const char* key, KeyModifiers modifiers);

 private:
  void Present(Pc& pc);
  void Deliver(Pc& pc);
  void SleepUntil(double deadlineMs);
  bool BlinkShownAt(double nowMs) const;

  const char* canvasSelector_;
  std::deque<KeyEvent> pending_;
  double lastPresentMs_ = -1e9;
  double waitDeadlineMs_ = 0;
  bool blinkShown_ = true;  // the phase last drawn
  bool blinking_ = false;   // the screen last drawn has a blinking cell
};

}  // namespace qm
