// The terminal host. Output goes through the pacer, which never blocks: a
// frame is built when the terminal has taken the last one, and every end
// writes what it can within a deadline.
#include "terminal/terminal_host.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>

#include "pc/cp437.hpp"
#include "pc/frame.hpp"
#include "terminal/draw/colour_mode.hpp"
#include "terminal/draw/final_rows.hpp"
#include "terminal/draw/screen_sequences.hpp"
#include "terminal/profile/console_font.hpp"
#include "terminal/profile/console_kind.hpp"

namespace qm {

namespace {

// Row 1 of every screen the reader shows while it holds the terminal is
// blank (the menu) or the viewer's top border, so the most usual terminal
// size, one row short of the screen, shows everything below it.
int LeastRows(int rows) {
  return std::max(1, rows - 1);
}

// Waits that fall this far behind their deadline start afresh, so a stall
// (a stopped process, a slow link) does not make the next waits vanish.
constexpr uint64_t DeadlineSlackUs = 100000;

void SetNonBlocking(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

}  // namespace

TerminalHost::TerminalHost() {
  for (int code = 0; code < 256; ++code) glyphs_[code] = Cp437Utf8(static_cast<uint8_t>(code));
  if (pipe(wakePipe_) == 0) {
    SetNonBlocking(wakePipe_[0]);
    SetNonBlocking(wakePipe_[1]);
  }
  InstallTerminalSignals(signals_, wakePipe_[1]);
  KeepsSignalBreakIn(&signals_.breakRequested);
}

TerminalHost::~TerminalHost() {
  RestoreTerminal();
}

uint64_t TerminalHost::NowUs() const {
  using namespace std::chrono;
  return static_cast<uint64_t>(
      duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

void TerminalHost::Send(const std::string& bytes) {
  pacer_.Send(bytes, NowUs());
  NoteOutputPending();
}

void TerminalHost::NoteOutputPending() {
  SetOutputPending(pacer_.Behind());
}

void TerminalHost::CountAnswers() {
  const size_t status = decoder_.TakeStatusReports();
  const size_t device = decoder_.TakeDeviceReports();
  switch (pacer_.GetMeasure()) {
    case OutputPacer::Measure::StatusReport:
      pacer_.Answered(status);
      break;
    case OutputPacer::Measure::DeviceAttributes:
      pacer_.Answered(device);
      break;
    case OutputPacer::Measure::OutputQueue:
      break;
  }
}

void TerminalHost::ServiceOutput(Pc& pc, uint64_t now) {
  CountAnswers();
  if (signals_.breakRequested && pacer_.Stalled(now)) {
    // A break must not wait behind frames the terminal may never take.
    pacer_.Discard();
    encoder_.Invalidate();
    framePending_ = TerminalTaken();
  }
  if (framePending_ && pacer_.Ready(now)) Present(pc);
  pacer_.Pump();
  NoteOutputPending();
}

void TerminalHost::FinishOutput() {
  const bool taken = pacer_.Finish(NowUs() + ExitDrainUs);
  if (!taken) pacer_.Discard();
  SetOutputPending(!taken || pacer_.KernelQueue() > 0);
}

void TerminalHost::UpdateViewport(const Pc& pc) {
  struct winsize size {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) {
    size.ws_col = 80;
    size.ws_row = 25;
  }
  terminalColumns_ = std::min<int>(size.ws_col, MaxTerminalColumns);
  terminalRows_ = std::min<int>(size.ws_row, MaxTerminalRows);
  const int columns = pc.video.Columns();
  const int rows = pc.video.Rows();
  tooSmall_ = terminalColumns_ < columns || terminalRows_ < LeastRows(rows);
  // One row short, the top row goes: the frame's rows move up by one.
  const int originRow = terminalRows_ < rows ? terminalRows_ - rows : (terminalRows_ - rows) / 2;
  encoder_.SetViewport(terminalColumns_, terminalRows_,
                       std::max(0, (terminalColumns_ - columns) / 2), originRow);
  encoder_.Invalidate();
  if (tooSmall_) ShowTooSmall(pc);
}

void TerminalHost::Present(Pc& pc, bool ask) {
  // Nothing of the emulated screen shows before the program's first mode set.
  if (!TerminalTaken() || !pc.VideoTaken()) return;
  const uint64_t now = NowUs();
  if (tooSmall_) return;
  // Not taken yet: this frame merges into the one built when it is.
  framePending_ = !pacer_.Ready(now);
  if (framePending_) return;
  // The kept frame and the encoder's own buffer: nothing on the heap in
  // steady state, and a screen that did not change sends nothing.
  MakeFrame(pc, frame_);
  pacer_.SendFrame(encoder_.EncodeView(frame_), now, ask && !endNear_);
  NoteOutputPending();
}

void TerminalHost::HandleSignals(Pc& pc) {
  if (signals_.resumed == 1) {
    signals_.resumed = 0;
    signals_.resized = 1;
    pacer_.Restart();                        // the stop gave the terminal back: a fresh start
    screenHeld_ = HeldAfterEnter(profile_);  // what the continue's enter bytes gave it
    UpdateScreenBytes();
  }
  if (signals_.resized && TerminalTaken() && pc.VideoTaken()) {
    signals_.resized = 0;
    UpdateViewport(pc);
    Present(pc);
  }
}

void TerminalHost::TakeScreen() {
  TakeTerminal();
  screenHeld_ = HeldAfterEnter(profile_);
}

void TerminalHost::UpdateScreenBytes() {
  SetScreenBytes(EnterScreenBytes(profile_),
                 LeaveScreenBytes(profile_, PaletteRestore(profile_.paletteSetter),
                                  TerminalTaken() ? screenHeld_ : HeldAfterEnter(profile_)));
}

void TerminalHost::ShowTooSmall(const Pc& pc) {
  Send(TooSmallNoticeBytes(pc.video.Columns(), LeastRows(pc.video.Rows()), terminalColumns_,
                           terminalRows_));
}

// The clock is read once each time the host has waited or read: what it
// does in between takes microseconds, and every deadline here is in
// milliseconds or more.
void TerminalHost::PumpInput(Pc& pc, uint64_t untilUs, bool stopOnKey) {
  uint64_t now = NowUs();
  for (;;) {
    HandleSignals(pc);
    ServiceOutput(pc, now);
    if (signals_.breakRequested) return;
    now = ReadPendingInput(pc);
    if (stopOnKey && (!pc.keyboard.Empty() || pc.keyboard.BreakPending())) return;
    if (!answersSettled_ && SettleAnswers()) continue;
    ReleaseHeldBytes(DecoderMs(now));
    decoder_.Tick(DecoderMs(now), events_);
    if (Deliver(pc)) continue;
    uint64_t until = untilUs;
    if (!answersSettled_) {
      until = std::min(until, answersGiveUpUs_);
      if (answers_.Holding())
        until = std::min(until, (answersHeldMs_ + KeyDecoder::EscTimeoutMs) * 1000);
    }
    if (auto deadline = decoder_.Deadline()) until = std::min(until, *deadline * 1000);
    if (framePending_) {
      if (auto deadline = pacer_.Deadline(now)) until = std::min(until, *deadline);
    }
    if (auto deadline = session_.NextDeadlineMs()) until = std::min(until, *deadline * 1000);
    if (!stopOnKey && now >= untilUs) return;
    const int timeoutMs =
        until == UINT64_MAX ? -1 : static_cast<int>(until > now ? (until - now + 999) / 1000 : 0);
    struct pollfd fds[3] = {
        {STDIN_FILENO, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}, {pacer_.Fd(), POLLOUT, 0}};
    const int ready = poll(fds, pacer_.WantsWritable() ? 3 : 2, timeoutMs);
    if (ready < 0 && errno != EINTR) {
      poll(nullptr, 0, 10);  // a poll that fails must not spin
      now = NowUs();
      continue;
    }
    if (ready > 0 && (fds[1].revents & POLLIN)) DrainWakePipe();
    if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) {
      const uint64_t arrived = NowUs();
      now = ReadInput(pc, arrived);
      inputSeenEmptyUs_ = arrived;
    } else {
      now = NowUs();
    }
  }
}

// Everything the terminal has sent so far, read before any timeout is
// judged. Bytes that waited while the host was busy came no later than the
// last time the input was seen empty, so a sequence split across two reads
// stays one and only a real pause makes a lone Esc.
uint64_t TerminalHost::ReadPendingInput(Pc& pc) {
  for (;;) {
    struct pollfd in = {STDIN_FILENO, POLLIN, 0};
    if (poll(&in, 1, 0) <= 0 || !(in.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) break;
    ReadInput(pc, inputSeenEmptyUs_);
  }
  inputSeenEmptyUs_ = NowUs();
  return inputSeenEmptyUs_;
}

// One read, its bytes taken as arrived at arrivedUs. Keys beyond what the
// keyboard queue holds are dropped as they are decoded, so a long paste is
// read through in fixed memory.
uint64_t TerminalHost::ReadInput(Pc& pc, uint64_t arrivedUs) {
  char buffer[4096];
  const std::string_view bytes = ReadTerminal(buffer, sizeof buffer);
  const uint64_t readUs = NowUs();
  if (!bytes.empty()) TakeBytes(bytes, arrivedUs / 1000, DecoderMs(readUs));
  Deliver(pc);
  return readUs;
}

void TerminalHost::TakeBytes(std::string_view bytes, uint64_t arrivedMs, uint64_t readMs) {
  if (answersSettled_) {
    decoder_.Feed(bytes, arrivedMs, readMs, events_);
    return;
  }
  keys_.clear();  // kept, so a paste read through it allocates nothing
  answers_.Feed(bytes, keys_);
  if (!keys_.empty()) decoder_.Feed(keys_, arrivedMs, readMs, events_);
  if (answers_.Holding()) answersHeldMs_ = readMs;
  if (answers_.Done()) SettleAnswers();
}

// Bytes the answer reader holds longer than the Esc timeout were typed (a
// lone Esc): they go to the decoder as of when they came, so they are not
// made to wait twice.
void TerminalHost::ReleaseHeldBytes(uint64_t nowMs) {
  if (answersSettled_ || !answers_.Holding()) return;
  if (nowMs < answersHeldMs_ + KeyDecoder::EscTimeoutMs) return;
  std::string keys;
  answers_.Release(keys);
  decoder_.Feed(keys, answersHeldMs_, answersHeldMs_, events_);
}

// One read of the terminal (nothing on EINTR or EAGAIN); a terminal that is
// gone ends the process.
std::string_view TerminalHost::ReadTerminal(char* buffer, size_t size) {
  const ssize_t got = read(STDIN_FILENO, buffer, size);
  if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
    RestoreTerminal();
    _exit(129);
  }
  return got > 0 ? std::string_view(buffer, static_cast<size_t>(got)) : std::string_view();
}

void TerminalHost::DrainWakePipe() {
  char drain[64];
  while (read(wakePipe_[0], drain, sizeof drain) > 0) {
  }
}

// The decoder's clock never runs back, whatever arrival a read is given.
uint64_t TerminalHost::DecoderMs(uint64_t us) {
  decoderMs_ = std::max(decoderMs_, us / 1000);
  return decoderMs_;
}

bool TerminalHost::Deliver(Pc& pc) {
  // A session without limits screens nothing: no clock to read.
  if (!session_.Unlimited()) ScreenKeys(session_, events_, pc.keyboard, NowUs() / 1000);
  const bool any = !events_.empty();
  for (const KeyEvent& event : events_) pc.keyboard.Take(event);
  events_.clear();
  return any;
}

// Frames keep to a 70 Hz grid: one that falls due inside a wait is shown at
// its own time (nothing on the screen changes during a wait), so a fade's
// frames leave 1/70 s apart whatever the length of the program's waits.
void TerminalHost::Wait(Pc& pc, uint32_t ms) {
  const uint64_t now = NowUs();
  if (waitDeadlineUs_ + DeadlineSlackUs < now) waitDeadlineUs_ = now;
  waitDeadlineUs_ += static_cast<uint64_t>(ms) * 1000;
  if (!queriesStarted_) BeginQueries(pc);
  if (!pc.VideoTaken()) {
    PumpInput(pc, waitDeadlineUs_, false);
    return;
  }
  if (nextFrameUs_ + FrameIntervalUs < now) nextFrameUs_ = now;  // after a pause, afresh
  while (nextFrameUs_ <= waitDeadlineUs_) {
    PumpInput(pc, nextFrameUs_, false);
    if (signals_.breakRequested) return;
    Present(pc);
    nextFrameUs_ += FrameIntervalUs;
  }
  PumpInput(pc, waitDeadlineUs_, false);
}

void TerminalHost::BeginQueries(Pc& pc) {
  queriesStarted_ = true;
  answersGiveUpUs_ = UINT64_MAX;  // nothing asked yet
  TakeRawMode();
  environment_ = ReadTerminalEnvironment();
  const std::string notice = ApplyProfile(qm::ChooseProfile(TerminalAnswers{}, environment_));
  if (!notice.empty()) {
    // Said before the screen is taken, and left to be read; keys typed
    // while it stands wait for the menu.
    Send(notice);
    PumpInput(pc, NowUs() + MissingBlocksNoticeMs * uint64_t{1000}, false);
  }
  // The screen is ours before a query goes out that a terminal may misread
  // or print (st takes the kitty query for a cursor restore; a terminal
  // that parses no DCS shows its text): whatever it does lands on a screen
  // the first frame clears.
  TakeScreen();
  answersGiveUpUs_ = NowUs() + AnswersGiveUpUs;
  // GNU screen and the Linux console show a DCS query's text: those ask
  // nothing that needs one.
  Send(std::string(StringQueriesAreSafe(environment_) ? ProfileQueries()
                                                      : ProfileQueriesWithoutStrings()));
}

bool TerminalHost::SettleAnswers() {
  if (answersSettled_) return true;
  if (!answers_.Done() && NowUs() < answersGiveUpUs_) return false;
  answersSettled_ = true;
  std::string held;  // bytes that began no answer after all
  answers_.Flush(held);
  if (!held.empty()) decoder_.Feed(held, DecoderMs(NowUs()), events_);
  const TerminalAnswers& answers = answers_.Answers();
  // Only an answer the window saw paces: no frame waits on one that may
  // never come.
  pacer_.SetMeasure(answers.statusSeen ? OutputPacer::Measure::StatusReport
                    : answers.da1Seen  ? OutputPacer::Measure::DeviceAttributes
                                       : OutputPacer::Measure::OutputQueue);
  ApplyProfile(qm::ChooseProfile(answers, environment_));
  return true;
}

std::string TerminalHost::ApplyProfile(const TerminalProfile& profile) {
  profile_ = profile;
  if (profile_.linuxConsole) {
    if (!consoleKind_) consoleKind_ = ReadConsoleKind(STDOUT_FILENO);
    ApplyConsoleKind(profile_, *consoleKind_);
  }
  encoder_.SetProfile(profile_);
  encoder_.SetScrollMethod(profile_.scrollMethod);
  std::string notice;
  if (profile_.linuxConsole && !consoleFontRead_) {
    consoleFontRead_ = true;
    const std::vector<char32_t> font = ConsoleFontCharacters(STDOUT_FILENO);  // sorted
    if (!font.empty()) {
      const auto fontHas = [&font](char32_t c) {
        return std::binary_search(font.begin(), font.end(), c);
      };
      glyphs_ = ConsoleGlyphs(fontHas);
      encoder_.SetGlyphs(glyphs_);
      notice = MissingBlocksNotice(fontHas);
    }
  }
  const std::string catchUp = TerminalTaken() ? CatchUpBytes(profile_, screenHeld_) : std::string();
  UpdateScreenBytes();
  if (!catchUp.empty()) {
    Send(catchUp);
    encoder_.Invalidate();  // a fresh screen: everything is drawn again
  }
  // A screen drawn in the guess is drawn again in what the answers tell.
  framePending_ = framePending_ || TerminalTaken();
  return notice;
}

void TerminalHost::WaitForInput(Pc& pc) {
  if (!queriesStarted_) BeginQueries(pc);
  Present(pc);
  waitDeadlineUs_ = 0;
  PumpInput(pc, UINT64_MAX, true);
}

void TerminalHost::VideoModeSet(Pc& pc) {
  // The program sets a mode at start and once more at its end, putting back
  // the mode it found: from then on frames ask the terminal nothing, so the
  // answers still owed come back within the last fade, even over a slow link.
  if (++modeSets_ > 1) endNear_ = true;
  // Drawing starts now, in the profile as far as it is known.
  if (!queriesStarted_) BeginQueries(pc);
  if (!TerminalTaken()) TakeScreen();
  // Cleared before the size is read, so a resize that comes after is seen.
  signals_.resized = 0;
  UpdateViewport(pc);
}

bool TerminalHost::TakeSignalBreak() {
  if (!signals_.breakRequested) return false;
  signals_.breakRequested = 0;
  return true;
}

void TerminalHost::WriteFinalRows(const Pc& pc) {
  pacer_.Send(FinalRows(pc, config_.startupAttr, profile_, glyphs_), NowUs());
  pacer_.Finish(NowUs() + ExitDrainUs);
}

void TerminalHost::ReadOwedAnswers(uint64_t deadlineUs) {
  for (;;) {
    CountAnswers();
    const bool owed = !answersSettled_ || pacer_.Outstanding() > 0;
    const uint64_t now = NowUs();
    if (!owed || now >= deadlineUs) return;
    struct pollfd in = {STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&in, 1, static_cast<int>((deadlineUs - now + 999) / 1000));
    if (ready < 0 && errno != EINTR) return;
    if (ready <= 0 || !(in.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) continue;
    char byte = 0;
    const std::string_view read = ReadTerminal(&byte, 1);
    if (read.empty()) continue;
    if (answersSettled_) {
      decoder_.Feed(read, DecoderMs(NowUs()), events_);
    } else {
      std::string keys;  // too late for the program: dropped with the answers
      answers_.Feed(read, keys);
      answersSettled_ = answers_.Done();
    }
    events_.clear();  // keys typed before the end were the program's to read
  }
}

void TerminalHost::Exit(Pc& pc, int code) {
  code = session_.ExitCode(code);
  if (TerminalTaken()) {
    Present(pc, false);  // an answer to the last frame would reach the shell
    FinishOutput();
    ReadOwedAnswers(NowUs() + OwedAnswersUs);
    RestoreTerminal();
  }
  if (pc.VideoTaken()) {
    WriteFinalRows(pc);
  } else {
    const std::string& text = pc.StdoutText();
    WriteAll(STDOUT_FILENO, text.data(), text.size());
  }
  _exit(code);
}

}  // namespace qm
