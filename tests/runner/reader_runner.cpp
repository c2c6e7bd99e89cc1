// Runs the whole reader on the test host in a process of its own, so that
// it starts from zeroed globals and really ends, and leaves a run record.
//
//   reader_runner --dump FILE [--mode N] [--attr N] [--tall-rows N] [--budget N]
//                 [--loop keyread|menustate] [--key-reads-only]
//                 [--key N | --ext N | --break | --repeat N CODE... --end]...
//                 [--break-at-ms N] [--earlier-exit-handler]
//                 [--idle-seconds N] [--max-seconds N] [--pause MS]...
//
// --loop keyread puts a screen
// and a key read in the main loop's place; --loop menustate shows the menu
// unit's fill character there. --earlier-exit-handler fills the exit-handler
// slot before the reader starts with one that writes "earlier handler".
// --pause MS is the user doing nothing for MS at a key read, which the
// session limits (--idle-seconds, --max-seconds) count.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "menu/menu_state.hpp"
#include "screen/console.hpp"
#include "screen/screen_services.hpp"
#include "shell/reader.hpp"
#include "tests/support/run_record.hpp"

namespace {

void ReadOneKey() {
  qm::SetTextMode(3);
  qm::WriteAt(1, 1, "reading");
  qm::WaitKey();
}
// Shows what the start-up steps left in the menu unit's state.
void ShowMenuState() {
  qm::SetTextMode(3);
  qm::WriteAt(1, 1, qm::NumberText(qm::menuState.fillChar, 0));
  qm::WaitKey();
}

void EarlierExitHandler() {
  qm::ThePc().WriteStdout("earlier handler\r\n");
}

long Number(const char* text) {
  return std::strtol(text, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
  static qm::TestHost host;
  qm::PcConfig config;
  std::string dumpPath;
  qm::ReaderSteps steps = qm::DefaultReaderSteps();
  bool earlierHandler = false;
  qm::SessionLimits limits;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : "0";
    if (flag == "--break") {
      host.AddBreak();
      continue;
    }
    if (flag == "--earlier-exit-handler") {
      earlierHandler = true;
      continue;
    }
    if (flag == "--key-reads-only") {
      host.recordKeyReadsOnly = true;
      continue;
    }
    ++i;
    if (flag == "--dump")
      dumpPath = value;
    else if (flag == "--mode")
      config.startupMode = static_cast<uint16_t>(Number(value));
    else if (flag == "--attr")
      config.startupAttr = static_cast<uint8_t>(Number(value));
    else if (flag == "--tall-rows")
      config.tallRows = static_cast<int>(Number(value));
    else if (flag == "--budget")
      config.heapBudget = static_cast<size_t>(Number(value));
    else if (flag == "--repeat") {
      // --repeat N CODE...: the codes up to "--end", N times over
      const long times = Number(value);
      std::vector<uint8_t> codes;
      while (i + 1 < argc && std::string(argv[i + 1]) != "--end")
        codes.push_back(static_cast<uint8_t>(Number(argv[++i])));
      ++i;
      for (long t = 0; t < times; ++t)
        for (uint8_t code : codes) host.AddCode(code);
    } else if (flag == "--loop")
      steps.mainMenuLoop = std::string(value) == "menustate" ? ShowMenuState : ReadOneKey;
    else if (flag == "--key")
      host.AddCode(static_cast<uint8_t>(Number(value)));
    else if (flag == "--ext")
      host.AddExtended(static_cast<uint8_t>(Number(value)));
    else if (flag == "--pause")
      host.AddPause(static_cast<uint32_t>(Number(value)));
    else if (flag == "--idle-seconds")
      limits.idleSeconds = static_cast<uint32_t>(Number(value));
    else if (flag == "--max-seconds")
      limits.maxSeconds = static_cast<uint32_t>(Number(value));
    else if (flag == "--break-at-ms")
      host.BreakAt(static_cast<uint64_t>(Number(value)));
    else {
      std::fprintf(stderr, "reader_runner: unknown flag %s\n", flag.c_str());
      return 2;
    }
  }
  host.SetSessionLimits(limits);
  static qm::Pc pc(host, config);
  qm::AttachConsole(pc);
  if (earlierHandler) pc.exitHandler = EarlierExitHandler;
  host.onExit = [dumpPath](qm::Pc& endPc, int code) {
    qm::testing::RunRecord record;
    record.exitCode = code;
    record.modeSets = host.ModeSets();
    record.stdoutText = endPc.StdoutText();
    record.frames = host.Frames();
    if (!qm::testing::WriteRunRecord(dumpPath, record)) _exit(250);
    _exit(code);
  };
  try {
    qm::RunReader(steps);
  } catch (const qm::TestHost::ScriptEnded&) {
    std::fprintf(stderr, "reader_runner: the program asked for a key after the script's last\n");
    return 240;
  }
}
