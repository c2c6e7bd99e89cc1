#include "pc/test_host.hpp"

#include <cstdlib>

#include "pc/pc.hpp"

namespace qm {

void TestHost::AddKeys(std::string_view chars) {
  for (char ch : chars) script_.push_back({false, static_cast<uint8_t>(ch)});
}
void TestHost::AddCode(uint8_t code) {
  script_.push_back({false, code});
}
void TestHost::AddExtended(uint8_t scanCode) {
  script_.push_back({false, 0});
  script_.push_back({false, scanCode});
}
void TestHost::AddBreak() {
  script_.push_back({true, 0});
}
void TestHost::AddPause(uint32_t ms) {
  script_.push_back({false, 0, ms});
}

PresentedFrame TestHost::Capture(const Pc& pc, uint64_t timeMs) {
  PresentedFrame frame;
  frame.timeMs = timeMs;
  frame.mode = pc.video.Mode();
  frame.columns = pc.video.Columns();
  frame.rows = pc.video.Rows();
  frame.screen.assign(pc.video.memory.begin(),
                      pc.video.memory.begin() + static_cast<long>(frame.rows) * 160);
  for (int i = 0; i < 64; ++i) frame.palette[i] = pc.dac.Entry(i);
  frame.cursorColumn = pc.video.cursorColumn;
  frame.cursorRow = pc.video.cursorRow;
  frame.cursorStart = pc.video.cursorStart;
  frame.cursorEnd = pc.video.cursorEnd;
  frame.heapInUse = pc.heap.InUse();
  frame.heapBlocks = pc.heap.BlockCount();
  return frame;
}

void TestHost::Record(const Pc& pc, bool atKeyRead) {
  if (!recordFrames || (recordKeyReadsOnly && !atKeyRead)) return;
  frames_.push_back(Capture(pc, nowMs_));
  frames_.back().atKeyRead = atKeyRead;
}

void TestHost::Wait(Pc& pc, uint32_t ms) {
  Record(pc, false);
  nowMs_ += ms;
}

void TestHost::WaitForInput(Pc& pc) {
  Record(pc, true);
  for (;;) {
    if (session_.Over(nowMs_)) {
      pc.keyboard.Push(27);
      return;
    }
    if (script_.empty()) throw ScriptEnded{};
    Step& pause = script_.front();
    if (pause.pauseMs == 0) break;
    const uint64_t end = nowMs_ + pause.pauseMs;
    const auto deadline = session_.NextDeadlineMs();
    if (deadline && *deadline < end) {
      pause.pauseMs = static_cast<uint32_t>(end - *deadline);
      nowMs_ = *deadline;
    } else {
      nowMs_ = end;
      script_.pop_front();
    }
  }
  const Step step = script_.front();
  script_.pop_front();
  session_.KeyArrived(nowMs_);
  if (step.isBreak) {
    pc.keyboard.RequestBreak();
  } else {
    pc.keyboard.Push(step.code);
  }
}

void TestHost::VideoModeSet(Pc&) {
  ++modeSets_;
}

bool TestHost::TakeSignalBreak() {
  if (nowMs_ < breakAtMs_) return false;
  breakAtMs_ = UINT64_MAX;
  return true;
}

void TestHost::Exit(Pc& pc, int code) {
  code = session_.ExitCode(code);
  if (recordFrames) {
    frames_.push_back(Capture(pc, nowMs_));
  }
  if (onExit) {
    onExit(pc, code);
    std::abort();  // onExit must not return
  }
  throw ProgramEnded{code};
}

}  // namespace qm
