// The main program: the start-up steps in their fixed order, the exit
// handler, the main menu loop and the end with code 0.
#pragma once

namespace qm {

// The places in the start-up order that the menu unit, the issue store and
// the main menu loop fill. An empty place is skipped.
struct ReaderSteps {
  void (*menuStartup)() = nullptr;
  void (*buildIssue)() = nullptr;
  void (*mainMenuLoop)() = nullptr;
};

ReaderSteps DefaultReaderSteps();

// Runs the program on the attached console; ends the process.
[[noreturn]] void RunReader(const ReaderSteps& steps = DefaultReaderSteps());

}  // namespace qm
