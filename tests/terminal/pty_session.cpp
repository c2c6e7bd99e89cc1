#include "tests/terminal/pty_session.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "pc/cp437.hpp"
#include "tests/support/palette_sequences.hpp"

namespace qm::testing {

namespace {

int OnSetTermProp(VTermProp prop, VTermValue* value, void* user) {
  return PtySession::OnTermProp(static_cast<int>(prop), value, user);
}

}  // namespace

int PtySession::OnTermProp(int prop, void* value, void* user) {
  auto* self = static_cast<PtySession*>(user);
  auto* v = static_cast<VTermValue*>(value);
  if (prop == VTERM_PROP_ALTSCREEN) self->altScreen_ = v->boolean != 0;
  if (prop == VTERM_PROP_CURSORVISIBLE) self->cursorVisible_ = v->boolean != 0;
  return 1;
}

PtySession::PtySession(int columns, int rows) : columns_(columns), rows_(rows) {
  vterm_ = vterm_new(rows, columns);
  vterm_set_utf8(vterm_, 1);
  screen_ = vterm_obtain_screen(vterm_);
  vterm_screen_enable_altscreen(screen_, 1);
  static VTermScreenCallbacks callbacks{};
  callbacks.settermprop = OnSetTermProp;
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  vterm_screen_reset(screen_, 1);
  // Bold dark colours show bright, as xterm draws them by default.
  vterm_state_set_bold_highbright(vterm_obtain_state(vterm_), 1);
  defaultVterm_ = vterm_new(1, 1);
  defaultState_ = vterm_obtain_state(defaultVterm_);
  vterm_state_reset(defaultState_, 1);
}

PtySession::~PtySession() {
  if (child_ > 0 && !exited_) {
    kill(child_, SIGKILL);
    waitpid(child_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
  vterm_free(vterm_);
  vterm_free(defaultVterm_);
}

bool PtySession::Start(const std::string& path, const std::vector<std::string>& arguments) {
  return Spawn(path, arguments, false);
}

bool PtySession::StartAsJob(const std::string& path, const std::vector<std::string>& arguments) {
  return Spawn(path, arguments, true);
}

namespace {

void ApplyEnvironment(const std::vector<std::string>& changes) {
  for (const std::string& change : changes) {
    const size_t equals = change.find('=');
    if (equals == std::string::npos)
      unsetenv(change.c_str());
    else
      setenv(change.substr(0, equals).c_str(), change.c_str() + equals + 1, 1);
  }
}

[[noreturn]] void Exec(const std::string& path, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(path.c_str(), argv.data());
  _exit(127);
}

// The session leader of a job: puts the job in front and waits for its end.
[[noreturn]] void LeadJob(const std::string& path, const std::vector<std::string>& arguments) {
  const pid_t job = fork();
  if (job == 0) {
    setpgid(0, 0);
    signal(SIGTTOU, SIG_IGN);
    tcsetpgrp(STDIN_FILENO, getpid());
    signal(SIGTTOU, SIG_DFL);
    Exec(path, arguments);
  }
  setpgid(job, job);
  for (;;) {
    int status = 0;
    if (waitpid(job, &status, WUNTRACED) < 0) _exit(126);
    if (WIFEXITED(status)) _exit(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) _exit(128 + WTERMSIG(status));
  }
}

}  // namespace

bool PtySession::Spawn(const std::string& path, const std::vector<std::string>& arguments,
                       bool asJob) {
  struct winsize size {};
  size.ws_col = static_cast<unsigned short>(columns_);
  size.ws_row = static_cast<unsigned short>(rows_);
  child_ = forkpty(&master_, nullptr, nullptr, &size);
  if (child_ < 0) return false;
  if (child_ == 0) {
    // A known 24-bit terminal unless a test says otherwise, whatever the
    // terminal the tests themselves run in.
    ApplyEnvironment({"TERM=xterm-256color", "COLORTERM=truecolor", "TMUX", "STY"});
    ApplyEnvironment(environment_);
    if (nonBlockingTerminal_)
      fcntl(STDOUT_FILENO, F_SETFL, fcntl(STDOUT_FILENO, F_GETFL) | O_NONBLOCK);
    if (!blockedSignals_.empty()) {
      sigset_t blocked;
      sigemptyset(&blocked);
      for (int signo : blockedSignals_) sigaddset(&blocked, signo);
      sigprocmask(SIG_BLOCK, &blocked, nullptr);
    }
    if (asJob) LeadJob(path, arguments);
    Exec(path, arguments);
  }
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  return true;
}

void PtySession::SignalForeground(int signo) {
  const pid_t group = tcgetpgrp(master_);
  if (group > 0) kill(-group, signo);
}

long PtySession::ProgramPeakMemoryKb() const {
  FILE* status = std::fopen(("/proc/" + std::to_string(child_) + "/status").c_str(), "r");
  if (status == nullptr) return -1;
  long peak = -1;
  char line[256];
  while (std::fgets(line, sizeof line, status) != nullptr)
    if (std::sscanf(line, "VmHWM: %ld", &peak) == 1) break;
  std::fclose(status);
  return peak;
}

bool PtySession::ForegroundStopped() {
  const pid_t group = tcgetpgrp(master_);
  FILE* stat = std::fopen(("/proc/" + std::to_string(group) + "/stat").c_str(), "r");
  if (stat == nullptr) return false;
  int pid = 0;
  char name[256] = {};
  char state = 0;
  const int got = std::fscanf(stat, "%d %255s %c", &pid, name, &state);
  std::fclose(stat);
  return got == 3 && state == 'T';
}

void PtySession::Send(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
    if (n > 0)
      done += static_cast<size_t>(n);
    else if (errno != EAGAIN && errno != EINTR)
      return;
  }
}

void PtySession::Resize(int columns, int rows) {
  columns_ = columns;
  rows_ = rows;
  vterm_set_size(vterm_, rows, columns);
  struct winsize size {};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  ioctl(master_, TIOCSWINSZ, &size);  // the kernel sends SIGWINCH to the foreground group
}

void PtySession::ReportSize(int columns, int rows) {
  struct winsize size {};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  ioctl(master_, TIOCSWINSZ, &size);
}

void PtySession::Signal(int signo) {
  kill(child_, signo);
}

// libvterm knows none of the palette sequences the reader sends (the Linux
// console's, OSC 4 and 104): they are taken out here and set its palette,
// as the terminal sets its own; the rest goes to libvterm.
void PtySession::Decode(std::string_view bytes) {
  pending_.append(bytes);
  std::string plain;
  size_t at = 0;
  while (at < pending_.size()) {
    const size_t escape = pending_.find("\x1b]", at);
    if (escape == std::string::npos) {
      // A lone ESC at the end may start one.
      const size_t end = pending_.back() == '\x1b' ? pending_.size() - 1 : pending_.size();
      plain.append(pending_, at, end - at);
      at = end;
      break;
    }
    plain.append(pending_, at, escape - at);
    PaletteChange change;
    const size_t end = ReadPaletteSequence(pending_, escape, change);
    if (end == std::string::npos) {
      at = escape;  // wait for the rest
      break;
    }
    if (end == escape) {
      plain.append(pending_, escape, 2);  // some other OSC: libvterm's
      at = escape + 2;
      continue;
    }
    if (change.index < 0)
      for (int i = 0; i < 16; ++i) SetPalette(i, DefaultPalette(i));
    else
      SetPalette(change.index, {change.colour.red, change.colour.green, change.colour.blue});
    at = end;
  }
  pending_.erase(0, at);
  vterm_input_write(vterm_, plain.data(), plain.size());
}

void PtySession::SetPalette(int index, std::array<uint8_t, 3> rgb) {
  VTermColor colour;
  vterm_color_rgb(&colour, rgb[0], rgb[1], rgb[2]);
  vterm_state_set_palette_color(vterm_obtain_state(vterm_), index, &colour);
}

std::array<uint8_t, 3> PtySession::DefaultPalette(int index) {
  VTermColor colour;
  vterm_state_get_palette_color(defaultState_, index, &colour);
  return {colour.rgb.red, colour.rgb.green, colour.rgb.blue};
}

void PtySession::Pump(int timeoutMs) {
  if (stalled_ || readRate_ > 0) {
    PumpSlowly(timeoutMs);
    return;
  }
  struct pollfd fd = {master_, POLLIN, 0};
  if (poll(&fd, 1, timeoutMs) <= 0) {
    SendDueAnswers();
    return;
  }
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n <= 0) break;
    TakeOutput(std::string_view(buffer, static_cast<size_t>(n)));
  }
  SendDueAnswers();
}

void PtySession::TakeOutput(std::string_view bytes) {
  bytesRead_ += bytes.size();
  output_.append(bytes);
  Decode(bytes);
  if (!answering_) AnswerStatusQueries(bytes);
  char answer[1024];
  size_t got;
  while ((got = vterm_output_read(vterm_, answer, sizeof answer)) > 0) {
    if (!answering_) continue;
    std::string answers(answer, got);
    for (size_t at; !statusAnswering_ && (at = answers.find("\x1b[0n")) != std::string::npos;)
      answers.erase(at, 4);
    if (answers.empty()) continue;
    if (heldAnswers_.empty()) answersDue_ = std::chrono::steady_clock::now() + answerDelay_;
    heldAnswers_ += answers;
  }
}

// libvterm answers CSI 5 n itself when the session answers; otherwise only
// that query is answered, here.
void PtySession::AnswerStatusQueries(std::string_view bytes) {
  static constexpr std::string_view Query = "\x1b[5n";
  for (const char byte : bytes) {
    if (byte == Query[statusQueryMatched_])
      ++statusQueryMatched_;
    else
      statusQueryMatched_ = byte == Query[0] ? 1 : 0;
    if (statusQueryMatched_ < Query.size()) continue;
    statusQueryMatched_ = 0;
    if (heldAnswers_.empty()) answersDue_ = std::chrono::steady_clock::now() + answerDelay_;
    heldAnswers_ += "\x1b[0n";
  }
}

// The link carries readRate_ bytes a second and saves up no more than a
// hundredth of a second's worth while idle, as a line does not.
void PtySession::PumpSlowly(int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  if (stalled_) {
    poll(nullptr, 0, timeoutMs);
    SendDueAnswers();
    return;
  }
  const double rate = static_cast<double>(readRate_);
  auto refill = [&] {
    const auto now = Clock::now();
    readBudget_ += rate * std::chrono::duration<double>(now - budgetAt_).count();
    readBudget_ = std::min(readBudget_, std::max(1.0, rate / 100));
    budgetAt_ = now;
  };
  struct pollfd fd = {master_, POLLIN, 0};
  const bool readable = poll(&fd, 1, timeoutMs) > 0 && (fd.revents & POLLIN);
  refill();
  if (readable && readBudget_ < 1) {
    poll(nullptr, 0, static_cast<int>((1 - readBudget_) / rate * 1000) + 1);
    refill();
  }
  char buffer[65536];
  const auto allowed = std::min(sizeof buffer, static_cast<size_t>(readBudget_));
  const ssize_t n = readable && allowed > 0 ? read(master_, buffer, allowed) : 0;
  if (n > 0) {
    readBudget_ -= static_cast<double>(n);
    // libvterm decodes a character cut between two writes as two bad ones:
    // a cut one waits for its rest.
    std::string bytes = std::exchange(cutCharacter_, std::string());
    bytes.append(buffer, static_cast<size_t>(n));
    size_t lead = bytes.size();
    for (size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
      const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
      if ((byte & 0xC0) != 0x80) {
        const size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        if (length > back) lead = bytes.size() - back;
        break;
      }
    }
    cutCharacter_ = bytes.substr(lead);
    bytes.resize(lead);
    TakeOutput(bytes);
  }
  SendDueAnswers();
}

void PtySession::SendDueAnswers() {
  if (heldAnswers_.empty() || std::chrono::steady_clock::now() < answersDue_) return;
  Send(heldAnswers_);
  answerBytesSent_ += heldAnswers_.size();
  heldAnswers_.clear();
}

bool PtySession::WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    Pump(10);
  }
  return true;
}

void PtySession::Drain(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) Pump(5);
}

int PtySession::WaitExit(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!exited_ && std::chrono::steady_clock::now() < end) {
    Pump(10);
    int status = 0;
    struct rusage usage {};
    if (wait4(child_, &status, WNOHANG, &usage) == child_) {
      exited_ = true;
      peakMemoryKb_ = usage.ru_maxrss;
      cpuSeconds_ = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
      exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    }
  }
  Pump(0);
  Pump(0);
  return exitCode_;
}

ScreenCell PtySession::Cell(int column, int row) const {
  VTermScreenCell cell{};
  VTermPos pos{row, column};
  vterm_screen_get_cell(screen_, pos, &cell);
  ScreenCell out;
  out.glyph = cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
  out.defaultFore = VTERM_COLOR_IS_DEFAULT_FG(&cell.fg);
  out.defaultBack = VTERM_COLOR_IS_DEFAULT_BG(&cell.bg);
  VTermColor fore = cell.fg, back = cell.bg;
  vterm_screen_convert_color_to_rgb(screen_, &fore);
  vterm_screen_convert_color_to_rgb(screen_, &back);
  out.fore[0] = fore.rgb.red, out.fore[1] = fore.rgb.green, out.fore[2] = fore.rgb.blue;
  out.back[0] = back.rgb.red, out.back[1] = back.rgb.green, out.back[2] = back.rgb.blue;
  return out;
}

std::string PtySession::RowText(int row) const {
  std::string text;
  for (int column = 0; column < columns_; ++column) AppendUtf8(text, Cell(column, row).glyph);
  return text;
}

void PtySession::Cursor(int& column, int& row) const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &pos);
  column = pos.col;
  row = pos.row;
}

struct termios PtySession::SlaveTermios() const {
  struct termios t {};
  tcgetattr(master_, &t);
  return t;
}

}  // namespace qm::testing
