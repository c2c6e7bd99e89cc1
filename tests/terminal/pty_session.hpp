// A program running in a real pseudo-terminal whose output a real terminal
// emulator (libvterm) decodes, so a test reads the screen the user would see:
// glyphs, 24-bit colours, cursor, alternate or main screen.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct VTerm;
struct VTermScreen;
struct VTermState;

namespace qm::testing {

struct ScreenCell {
  char32_t glyph = U' ';
  uint8_t fore[3] = {0, 0, 0};
  uint8_t back[3] = {0, 0, 0};
  bool defaultFore = true;
  bool defaultBack = true;
};

class PtySession {
 public:
  PtySession(int columns, int rows);
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // The child's environment: name=value entries set, or a bare name unset,
  // over the default (TERM=xterm-256color, COLORTERM=truecolor, no TMUX or
  // STY). Call before Start.
  void SetEnvironment(std::vector<std::string> changes) { environment_ = std::move(changes); }
  // Whether the terminal answers queries (DA1, DECRQM, DECRQSS) as libvterm
  // does; off, it answers nothing, as a terminal behind a dumb link.
  void SetAnswering(bool answering) { answering_ = answering; }
  // A terminal that answers everything but the status report (CSI 5 n), as
  // st does.
  void SetStatusAnswering(bool answering) { statusAnswering_ = answering; }
  // Signals blocked in the child as it starts, as a careless parent leaves
  // them. Call before Start.
  void SetBlockedSignals(std::vector<int> signals) { blockedSignals_ = std::move(signals); }
  // Answers held back this long after the query, as over a slow link.
  void SetAnswerDelay(std::chrono::milliseconds delay) { answerDelay_ = delay; }
  size_t AnswerBytesSent() const { return answerBytesSent_; }
  // The terminal at the end of a slow link (ssh on a poor line): output is
  // read, and drawn, at bytesPerSecond; 0 reads it as it comes. A status
  // query (CSI 5 n) is answered CSI 0 n once the bytes before it are drawn,
  // in order with the other answers, answering or not.
  void SetReadRate(uint64_t bytesPerSecond) { readRate_ = bytesPerSecond; }
  // A terminal that stops reading output altogether, or reads again.
  void SetStalled(bool stalled) { stalled_ = stalled; }
  // The terminal's file description left O_NONBLOCK, as some parents leave
  // it. Call before Start.
  void SetNonBlockingTerminal(bool nonBlocking) { nonBlockingTerminal_ = nonBlocking; }
  // The child's processor time (user and system) once it has ended, in seconds.
  double CpuSeconds() const { return cpuSeconds_; }

  // Starts path with arguments on the slave side as the session's leader.
  bool Start(const std::string& path, const std::vector<std::string>& arguments = {});
  // The same, as a shell starts a job: in a process group of its own that is
  // the terminal's foreground group, under a session leader that waits for
  // it. Only such a process can be stopped by SIGTSTP.
  bool StartAsJob(const std::string& path, const std::vector<std::string>& arguments = {});

  void Send(const std::string& bytes);
  void Resize(int columns, int rows);
  // The size the terminal reports to the program (and SIGWINCH), while the
  // screen decoded here keeps its own.
  void ReportSize(int columns, int rows);
  void Signal(int signo);

  // Reads output until done() holds or the time is up; false on timeout.
  bool WaitFor(const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::milliseconds(5000));
  // Reads output until the child has ended; its exit code, or -1.
  int WaitExit(std::chrono::milliseconds limit = std::chrono::milliseconds(10000));
  // Reads whatever output there is for about ms milliseconds.
  void Drain(int ms);
  // Signals the terminal's foreground process group, as the tty driver does.
  void SignalForeground(int signo);
  bool ForegroundStopped();

  ScreenCell Cell(int column, int row) const;  // 0-based
  std::string RowText(int row) const;          // UTF-8, trailing blanks kept
  bool AltScreen() const { return altScreen_; }
  bool CursorVisible() const { return cursorVisible_; }
  void Cursor(int& column, int& row) const;
  int Columns() const { return columns_; }
  int Rows() const { return rows_; }
  uint64_t BytesRead() const { return bytesRead_; }
  const std::string& Output() const { return output_; }
  struct termios SlaveTermios() const;
  // The child's peak resident memory once it has ended, in KiB. It counts
  // the pages the child shared with the test before exec.
  long PeakMemoryKb() const { return peakMemoryKb_; }
  // The running program's own peak resident memory (since exec), in KiB,
  // or -1.
  long ProgramPeakMemoryKb() const;

  // libvterm's property callback: alternate screen and cursor visibility.
  static int OnTermProp(int prop, void* value, void* user);

 private:
  bool Spawn(const std::string& path, const std::vector<std::string>& arguments, bool asJob);
  void Pump(int timeoutMs);
  void PumpSlowly(int timeoutMs);
  // Draws output read from the master and collects the terminal's answers.
  void TakeOutput(std::string_view bytes);
  void AnswerStatusQueries(std::string_view bytes);
  void Decode(std::string_view bytes);
  void SendDueAnswers();
  void SetPalette(int index, std::array<uint8_t, 3> rgb);
  std::array<uint8_t, 3> DefaultPalette(int index);

  int columns_;
  int rows_;
  int master_ = -1;
  pid_t child_ = -1;
  int exitCode_ = -1;
  bool exited_ = false;
  long peakMemoryKb_ = 0;
  VTerm* vterm_ = nullptr;
  VTermScreen* screen_ = nullptr;
  bool altScreen_ = false;
  bool cursorVisible_ = true;
  uint64_t bytesRead_ = 0;
  std::string output_;
  std::vector<std::string> environment_;
  std::string pending_;            // the start of a sequence split across reads
  VTerm* defaultVterm_ = nullptr;  // holds libvterm's own palette
  VTermState* defaultState_ = nullptr;
  bool answering_ = false;
  bool statusAnswering_ = true;
  std::vector<int> blockedSignals_;
  std::chrono::milliseconds answerDelay_{0};
  std::string heldAnswers_;
  size_t answerBytesSent_ = 0;
  std::chrono::steady_clock::time_point answersDue_;
  uint64_t readRate_ = 0;
  bool nonBlockingTerminal_ = false;
  double cpuSeconds_ = 0;
  bool stalled_ = false;
  double readBudget_ = 0;  // bytes the link may carry now
  std::chrono::steady_clock::time_point budgetAt_;
  size_t statusQueryMatched_ = 0;  // how much of CSI 5 n the last bytes were
  std::string cutCharacter_;       // a UTF-8 character's start, read without its rest
};

}  // namespace qm::testing
