// A test host and one emulated PC attached to the console, started as the
// run-time starts it. Each test gets a fresh machine.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "pc/pc.hpp"
#include "pc/test_host.hpp"
#include "screen/console.hpp"

namespace qm::testing {

class PcTest : public ::testing::Test {
 protected:
  explicit PcTest(PcConfig config = {}) : pc(host, config) {
    AttachConsole(pc);
    ConsoleStartup();
  }

  // The characters of row (1-based) from column to column, inclusive.
  std::string RowText(int row, int from = 1, int to = 80) const {
    std::string text;
    for (int column = from; column <= to; ++column)
      text += static_cast<char>(pc.video.CharAt(column - 1, row - 1));
    return text;
  }
  uint8_t AttrAt(int column, int row) const { return pc.video.AttrAt(column - 1, row - 1); }
  uint8_t CharAt(int column, int row) const { return pc.video.CharAt(column - 1, row - 1); }
  // A cell written straight into video memory, as a program that bypasses
  // the console would; column and row from 0, as Video counts them.
  void Poke(int column, int row, uint8_t ch, uint8_t attr) {
    pc.video.memory[Video::Offset(column, row)] = ch;
    pc.video.memory[Video::Offset(column, row) + 1] = attr;
  }

  TestHost host;
  Pc pc;
};

}  // namespace qm::testing
