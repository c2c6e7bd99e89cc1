// What a key costs the whole process, counted by valgrind's callgrind in a
// pty: the instructions of a run with N keys minus those of the same run
// with none, divided by N, for the reader (article 3: Down, PgDn and Insert,
// a key that changes nothing) and for less on the same article's text (Down
// and PgDn, its window set to the reader's 16-line page), at 80 x 25 and
// 200 x 60. Beside each of the reader's figures, the part of it that is the
// frame (MakeFrame and the encoder, inclusive, from the same runs). Then
// the peak resident memory (VmHWM) of each program on the article, run
// without valgrind. Figures for the record; nothing is asserted.
//
//   quillmoor_key_cost_bench [--keys N] [--repeats R] [--reader PATH] [--article PATH] [--keep]
//                            [--only KEY] [--size COLUMNSxROWS] [--no-less] [--memory]
// --only, --size and --no-less leave out the other keys, sizes and less: a
// quicker look at one figure. --memory measures only the peak memory, of
// as many runs as --repeats asks (address layout moves it from run to run).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/terminal/pty_session.hpp"

namespace qm {
namespace {

using testing::PtySession;
using Ms = std::chrono::milliseconds;

// Under valgrind a key takes some milliseconds: output that stops this long
// is taken as the key's frame done.
constexpr int QuietMs = 150;
constexpr Ms StartLimit{180000};
constexpr Ms KeyLimit{30000};
constexpr int PageLines = 16;

struct Key {
  const char* name;
  const char* bytes;
  const char* applicationBytes;  // with application cursor keys (DECCKM) set
  int lines;                     // how far the key moves the reader's top line; 0: nowhere
  bool lessToo;                  // less has a figure for it
  int count;                     // keys a run: as many as the article has room for
};

// The fades' frames follow the clock, so a run's start and end vary by a
// frame or two: many keys make that a small part of each key.
// name, bytes, application bytes, lines, less too, keys a run
const Key Keys[] = {
    {"Down", "\x1b[B", "\x1bOB", 1, true, 128},
    {"PgDn", "\x1b[6~", "\x1b[6~", PageLines, true, 32},
    {"Insert (changes nothing)", "\x1b[2~", "\x1b[2~", 0, false, 128},
};

// What a terminal sends for key in the cursor key mode the program set.
const char* BytesOf(const PtySession& pty, const Key& key) {
  const std::string& out = pty.Output();
  const size_t set = out.rfind("\x1b[?1h"), reset = out.rfind("\x1b[?1l");
  const bool application = set != std::string::npos && (reset == std::string::npos || reset < set);
  return application ? key.applicationBytes : key.bytes;
}

struct Size {
  int columns;
  int rows;
};
const Size Sizes[] = {{80, 25}, {200, 60}};

struct Setup {
  std::string reader;
  std::string article;
  std::string valgrind;
  std::string less;
  std::string annotate;
  std::string scratch;
  bool keep = false;  // the profiles stay in scratch
  int keys = 0;  // keys a run, 0: each key's own count
  int repeats = 2;  // runs of each count; the least is taken
  std::string only;  // a key's name begins with it; empty: every key
  std::string size;  // "80x25"; empty: every size
  bool withLess = true;  // less measured beside the reader
  bool memoryOnly = false;
};

std::optional<std::string> FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  for (;;) {
    const size_t end = folders.find(':', start);
    const std::string candidate =
        folders.substr(start, end == std::string::npos ? std::string::npos : end - start) + "/" +
        name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (end == std::string::npos) return std::nullopt;
    start = end + 1;
  }
}

// Where the reader's 80 x 25 screen lands on a terminal of this size.
int OriginColumn(const PtySession& pty) {
  return pty.Columns() > 80 ? (pty.Columns() - 80) / 2 : 0;
}
int OriginRow(const PtySession& pty) {
  return pty.Rows() < 25 ? pty.Rows() - 25 : (pty.Rows() - 25) / 2;
}

// count cells of the reader's screen from (column, row), ASCII or '?'.
std::string ScreenText(const PtySession& pty, int column, int row, int count) {
  std::string text;
  for (int k = 0; k < count; ++k) {
    const char32_t glyph = pty.Cell(OriginColumn(pty) + column + k, OriginRow(pty) + row).glyph;
    text += glyph < 128 ? static_cast<char>(glyph) : '?';
  }
  return text;
}

bool TopLineIs(const PtySession& pty, int line) {
  char number[8];
  std::snprintf(number, sizeof number, "%4d", line);
  return ScreenText(pty, 16, 24, 4) == number;
}

// Brackets around the article on this row of the menu.
bool MenuOn(const PtySession& pty, int row) {
  return pty.AltScreen() && ScreenText(pty, 41, row, 1) == "[" && ScreenText(pty, 79, row, 1) == "]";
}

// Reads output until none has come for ms.
void WaitQuiet(PtySession& pty, int ms) {
  uint64_t seen = ~uint64_t{0};
  const auto end = std::chrono::steady_clock::now() + KeyLimit;
  while (pty.BytesRead() != seen && std::chrono::steady_clock::now() < end) {
    seen = pty.BytesRead();
    pty.Drain(ms);
  }
}

// A callgrind profile's instruction total.
std::optional<uint64_t> TotalOf(const std::string& file) {
  std::ifstream in(file);
  std::string line;
  std::optional<uint64_t> total;
  while (std::getline(in, line)) {
    if (line.rfind("summary:", 0) == 0 || line.rfind("totals:", 0) == 0)
      total = std::strtoull(line.c_str() + line.find(':') + 1, nullptr, 10);
  }
  return total;
}

// The inclusive instructions of the functions whose names hold one of
// names, as callgrind_annotate gives them.
uint64_t InclusiveOf(const Setup& setup, const std::string& file,
                     const std::vector<std::string>& names) {
  const std::string command =
      setup.annotate + " --inclusive=yes --threshold=100 '" + file + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return 0;
  uint64_t sum = 0;
  char line[4096];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    const std::string text = line;
    bool wanted = false;
    for (const std::string& name : names) wanted |= text.find(name) != std::string::npos;
    if (!wanted) continue;
    uint64_t value = 0;
    bool digits = false;
    for (char c : text) {
      if (c >= '0' && c <= '9') {
        value = value * 10 + static_cast<uint64_t>(c - '0');
        digits = true;
      } else if (c == ',' || (c == ' ' && !digits)) {
        continue;
      } else {
        break;
      }
    }
    sum += value;
  }
  pclose(pipe);
  return sum;
}

// A run that went wrong, said where, and no figure.
struct Counted;
Counted Failed(const char* program, const char* where);

struct Counted {
  bool ok = false;
  uint64_t total = 0;
  uint64_t frame = 0;  // the reader's MakeFrame and encoder
};

Counted Failed(const char* program, const char* where) {
  std::fprintf(stderr, "%s under callgrind: %s\n", program, where);
  return {};
}

std::vector<std::string> Callgrind(const std::string& out) {
  return {"--tool=callgrind", "--callgrind-out-file=" + out, "--dump-line=no", "-q"};
}

// Where a run's profile goes: named by program, size, key and count.
std::string ProfileOf(const Setup& setup, const char* program, Size size, const Key& key,
                      int count) {
  char name[96];
  std::snprintf(name, sizeof name, "/%s-%dx%d-%.4s-%d.out", program, size.columns, size.rows,
                key.name, count);
  return setup.scratch + name;
}

// Its total and the reader's frame part; the profile goes unless kept.
Counted Read(const Setup& setup, const std::string& out, const char* program) {
  const auto total = TotalOf(out);
  if (!total) return Failed(program, "no profile");
  const Counted counted{true, *total,
                        InclusiveOf(setup, out, {"qm::MakeFrame(qm::Pc const&, qm::Frame&)",
                                                 "qm::FrameEncoder::EncodeView("})};
  if (!setup.keep) std::remove(out.c_str());
  return counted;
}

// The reader under callgrind: to article 3, count keys, back to the menu, out.
Counted CountReader(const Setup& setup, Size size, const Key& key, int count) {
  const std::string out = ProfileOf(setup, "reader", size, key, count);
  PtySession pty(size.columns, size.rows);
  pty.SetAnswering(true);
  std::vector<std::string> arguments = Callgrind(out);
  arguments.push_back(setup.reader);
  if (!pty.Start(setup.valgrind, arguments)) return Failed("reader", "no start");
  if (!pty.WaitFor([&] { return MenuOn(pty, 5); }, StartLimit)) return Failed("reader", "no menu");
  WaitQuiet(pty, 2 * QuietMs);
  pty.Send("\x1b[B\x1b[B\r");
  if (!pty.WaitFor([&] { return TopLineIs(pty, 1) && ScreenText(pty, 0, 1, 80).find("PCC") !=
                                                         std::string::npos; },
                   StartLimit))
    return Failed("reader", "no article");
  WaitQuiet(pty, 2 * QuietMs);
  int topLine = 1;
  for (int k = 0; k < count; ++k) {
    pty.Send(BytesOf(pty, key));
    topLine += key.lines;
    if (key.lines != 0 && !pty.WaitFor([&] { return TopLineIs(pty, topLine); }, KeyLimit))
      return Failed("reader", "the key did not move the top line");
    WaitQuiet(pty, QuietMs);
  }
  pty.Send("\x1b");
  if (!pty.WaitFor([&] { return MenuOn(pty, 7); }, StartLimit)) return Failed("reader", "no menu after Esc");
  WaitQuiet(pty, 2 * QuietMs);
  pty.Send("\x1b");
  if (pty.WaitExit(StartLimit) != 0) return Failed("reader", "no clean exit");
  return Read(setup, out, "reader");
}

void LessEnvironment(PtySession& pty) {
  pty.SetEnvironment({"LESS", "LESSOPEN", "LESSCLOSE", "LESSHISTFILE=-", "LESSKEY", "LANG=C.UTF-8"});
}

// less under callgrind on the article's text, its window 16 lines.
Counted CountLess(const Setup& setup, Size size, const Key& key, int count) {
  const std::string out = ProfileOf(setup, "less", size, key, count);
  PtySession pty(size.columns, size.rows);
  LessEnvironment(pty);
  std::vector<std::string> arguments = Callgrind(out);
  arguments.insert(arguments.end(), {setup.less, "-z" + std::to_string(PageLines), setup.article});
  if (!pty.Start(setup.valgrind, arguments)) return Failed("less", "no start");
  if (!pty.WaitFor([&] { return pty.BytesRead() > 0; }, StartLimit)) return Failed("less", "no output");
  WaitQuiet(pty, 4 * QuietMs);
  for (int k = 0; k < count; ++k) {
    const uint64_t before = pty.BytesRead();
    pty.Send(BytesOf(pty, key));
    if (!pty.WaitFor([&] { return pty.BytesRead() != before; }, KeyLimit)) return Failed("less", "the key drew nothing");
    WaitQuiet(pty, QuietMs);
  }
  pty.Send("q");
  if (pty.WaitExit(StartLimit) != 0) return Failed("less", "no clean exit");
  Counted counted = Read(setup, out, "less");
  counted.frame = 0;
  return counted;
}

// The least of setup.repeats runs: a run that happened to show a frame more
// of the fades (their frames follow the clock) counts no more than another.
Counted Least(const Setup& setup, Counted (*count)(const Setup&, Size, const Key&, int), Size size,
              const Key& key, int keys) {
  Counted least;
  for (int k = 0; k < setup.repeats; ++k) {
    const Counted one = count(setup, size, key, keys);
    if (one.ok && (!least.ok || one.total < least.total)) least = one;
  }
  return least;
}

double PerKey(const Counted& keys, const Counted& none, int count, bool frame = false) {
  const double with = static_cast<double>(frame ? keys.frame : keys.total);
  const double without = static_cast<double>(frame ? none.frame : none.total);
  return (with - without) / count / 1000.0;
}

void PrintRow(const char* what, const char* size, int keys, std::optional<double> reader,
              std::optional<double> frame, std::optional<double> less) {
  auto cell = [](std::optional<double> value) {
    char text[32];
    if (value)
      std::snprintf(text, sizeof text, "%.1fk", *value);
    else
      std::snprintf(text, sizeof text, "-");
    return std::string(text);
  };
  std::printf("%-26s %-9s %5d %14s %14s %12s\n", what, size, keys, cell(reader).c_str(),
              cell(frame).c_str(), cell(less).c_str());
  std::fflush(stdout);
}

// The program's own VmHWM after a reading of the article, without valgrind.
long ReaderPeakKb(const Setup& setup) {
  PtySession pty(80, 25);
  pty.SetAnswering(true);
  if (!pty.Start(setup.reader)) return -1;
  if (!pty.WaitFor([&] { return MenuOn(pty, 5); }, Ms(20000))) return -1;
  pty.Send("\x1b[B\x1b[B\r");
  if (!pty.WaitFor([&] { return TopLineIs(pty, 1); }, Ms(20000))) return -1;
  int topLine = 1;
  auto press = [&](const char* bytes, int lines) {
    pty.Send(bytes);
    topLine += lines;
    pty.WaitFor([&] { return TopLineIs(pty, topLine); }, Ms(5000));
  };
  for (int k = 0; k < 40; ++k) press("\x1b[B", 1);
  for (int k = 0; k < 10; ++k) press("\x1b[6~", PageLines);
  pty.Drain(100);
  const long peak = pty.ProgramPeakMemoryKb();
  pty.Send("\x1b");
  pty.WaitFor([&] { return MenuOn(pty, 7); }, Ms(20000));
  pty.Send("\x1b");
  pty.WaitExit();
  return peak;
}

long LessPeakKb(const Setup& setup) {
  PtySession pty(80, 25);
  LessEnvironment(pty);
  if (!pty.Start(setup.less, {"-z" + std::to_string(PageLines), setup.article})) return -1;
  pty.WaitFor([&] { return pty.BytesRead() > 0; }, Ms(5000));
  pty.Drain(200);
  for (int k = 0; k < 40; ++k) pty.Send(BytesOf(pty, Keys[0])), pty.Drain(5);
  for (int k = 0; k < 10; ++k) pty.Send("\x1b[6~"), pty.Drain(5);
  pty.Drain(200);
  const long peak = pty.ProgramPeakMemoryKb();
  pty.Send("q");
  pty.WaitExit();
  return peak;
}

int Run(Setup& setup) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (setup.memoryOnly) {
    for (int k = 0; k < setup.repeats; ++k)
      std::printf("peak memory (VmHWM) on the article, 80x25: reader %ld kB, less %ld kB\n",
                  ReaderPeakKb(setup), LessPeakKb(setup));
    return 0;
  }
  char scratch[] = "/tmp/quillmoor-key-cost-XXXXXX";
  if (mkdtemp(scratch) == nullptr) return 1;
  setup.scratch = scratch;
  std::printf("instructions per key, whole process (valgrind --tool=callgrind in a pty):\n"
              "a run of N keys minus a run of none, divided by N (of %d runs each, the least);\n"
              "the reader on article 3, less -z%d on %s\n\n",
              setup.repeats, PageLines, setup.article.c_str());
  std::printf("%-26s %-9s %5s %14s %14s %12s\n", "key", "terminal", "N", "reader",
              "of it, frame", "less");
  bool failed = false;
  for (const Size& size : Sizes) {
    char sizeText[16];
    std::snprintf(sizeText, sizeof sizeText, "%dx%d", size.columns, size.rows);
    if (!setup.size.empty() && setup.size != sizeText) continue;
    const Counted readerNone = Least(setup, CountReader, size, Keys[0], 0);
    const Counted lessNone = setup.withLess ? Least(setup, CountLess, size, Keys[0], 0) : Counted{};
    for (const Key& key : Keys) {
      if (std::string(key.name).rfind(setup.only, 0) != 0) continue;
      const int keys = setup.keys > 0 ? setup.keys : key.count;
      const bool lessToo = key.lessToo && setup.withLess;
      const Counted reader = Least(setup, CountReader, size, key, keys);
      const Counted less = lessToo ? Least(setup, CountLess, size, key, keys) : Counted{};
      std::optional<double> readerFigure, frameFigure, lessFigure;
      if (reader.ok && readerNone.ok) {
        readerFigure = PerKey(reader, readerNone, keys);
        frameFigure = PerKey(reader, readerNone, keys, true);
      } else {
        failed = true;
      }
      if (lessToo && less.ok && lessNone.ok)
        lessFigure = PerKey(less, lessNone, keys);
      else if (lessToo)
        failed = true;
      PrintRow(key.name, sizeText, keys, readerFigure, frameFigure, lessFigure);
    }
  }
  if (setup.only.empty() && setup.size.empty() && setup.withLess)
    std::printf("\npeak memory (VmHWM) on the article, 80x25, without valgrind: reader %ld kB, "
                "less %ld kB\n",
                ReaderPeakKb(setup), LessPeakKb(setup));
  if (setup.keep)
    std::printf("the profiles: %s\n", setup.scratch.c_str());
  else
    rmdir(setup.scratch.c_str());
  if (failed) std::printf("some runs failed: their figures are '-'\n");
  return failed ? 1 : 0;
}

}  // namespace
}  // namespace qm

int main(int argc, char** argv) {
  qm::Setup setup;
  setup.reader = QM_READER_PATH;
  setup.article = QM_ARTICLE_PATH;
  for (int k = 1; k < argc; ++k) {
    const std::string option = argv[k];
    if (option == "--keep") {
      setup.keep = true;
      continue;
    }
    if (option == "--memory") {
      setup.memoryOnly = true;
      continue;
    }
    if (option == "--no-less") {
      setup.withLess = false;
      continue;
    }
    if (k + 1 == argc) break;
    ++k;
    if (option == "--keys")
      setup.keys = std::max(1, std::atoi(argv[k]));
    else if (option == "--repeats")
      setup.repeats = std::max(1, std::atoi(argv[k]));
    else if (option == "--reader")
      setup.reader = argv[k];
    else if (option == "--article")
      setup.article = argv[k];
    else if (option == "--only")
      setup.only = argv[k];
    else if (option == "--size")
      setup.size = argv[k];
  }
  const auto valgrind = qm::FindOnPath("valgrind");
  const auto less = qm::FindOnPath("less");
  const auto annotate = qm::FindOnPath("callgrind_annotate");
  if (!valgrind || !less || !annotate) {
    std::fprintf(stderr, "quillmoor_key_cost_bench needs valgrind and less: "
                         "tools/install_test_deps.sh installs them\n");
    return 1;
  }
  setup.valgrind = *valgrind;
  setup.less = *less;
  setup.annotate = *annotate;
  return qm::Run(setup);
}
