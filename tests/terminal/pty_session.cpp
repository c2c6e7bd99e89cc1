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

#include <cerrno>
#include <cstdio>
#include <string>

#include "pc/cp437.hpp"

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
}

PtySession::~PtySession() {
  if (child_ > 0 && !exited_) {
    kill(child_, SIGKILL);
    waitpid(child_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
  vterm_free(vterm_);
}

bool PtySession::Start(const std::string& path, const std::vector<std::string>& arguments) {
  return Spawn(path, arguments, false);
}

bool PtySession::StartAsJob(const std::string& path, const std::vector<std::string>& arguments) {
  return Spawn(path, arguments, true);
}

namespace {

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

void PtySession::Signal(int signo) {
  kill(child_, signo);
}

void PtySession::Pump(int timeoutMs) {
  struct pollfd fd = {master_, POLLIN, 0};
  if (poll(&fd, 1, timeoutMs) <= 0) return;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n <= 0) break;
    bytesRead_ += static_cast<uint64_t>(n);
    output_.append(buffer, static_cast<size_t>(n));
    vterm_input_write(vterm_, buffer, static_cast<size_t>(n));
  }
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
