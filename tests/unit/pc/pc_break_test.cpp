// A break reaches the program through Pc::TakeBreak at every console write:
// from the keyboard, or from a host's signal. A host that names its flag is
// asked only once the flag is set; any other host is asked every time.
#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>

#include "pc/host.hpp"
#include "pc/pc.hpp"

namespace qm {
namespace {

class BreakHost : public Host {
 public:
  explicit BreakHost(bool namesFlag) {
    if (namesFlag) KeepsSignalBreakIn(&flag);
  }
  void Wait(Pc&, uint32_t) override {}
  void WaitForInput(Pc&) override {}
  void VideoModeSet(Pc&) override {}
  bool TakeSignalBreak() override {
    ++asked;
    const bool pending = flag != 0 || unflagged;
    flag = 0;
    unflagged = false;
    return pending;
  }
  [[noreturn]] void Exit(Pc&, int) override { throw std::logic_error("no end here"); }

  volatile std::sig_atomic_t flag = 0;
  bool unflagged = false;  // a break a host without a flag reports
  int asked = 0;
};

struct BreakCase {
  const char* name;
  bool namesFlag;
  bool signal;    // the flag set, or for a host without one, a break it reports
  bool keyboard;  // Ctrl-C in the keyboard queue
  bool taken;
  int asked;  // calls of TakeSignalBreak for the first take
};

TEST(PcBreakTest, ABreakIsTakenOnceFromWhereverItCame) {
  // name, names its flag, signal, keyboard, taken, asked
  const BreakCase cases[] = {
      {"nothing, flag named", true, false, false, false, 0},
      {"a signal, flag named", true, true, false, true, 1},
      {"the keyboard, flag named", true, false, true, true, 1},
      {"both, flag named", true, true, true, true, 1},
      {"nothing, no flag", false, false, false, false, 1},
      {"a signal, no flag", false, true, false, true, 1},
      {"the keyboard, no flag", false, false, true, true, 1},
  };
  for (const BreakCase& c : cases) {
    BreakHost host(c.namesFlag);
    Pc pc(host, PcConfig{});
    if (c.signal && c.namesFlag) host.flag = 1;
    if (c.signal && !c.namesFlag) host.unflagged = true;
    if (c.keyboard) pc.keyboard.RequestBreak();
    EXPECT_EQ(pc.TakeBreak(), c.taken) << c.name;
    EXPECT_EQ(host.asked, c.asked) << c.name;
    EXPECT_FALSE(pc.keyboard.BreakPending()) << c.name;
    EXPECT_EQ(host.flag, 0) << c.name;
    // Taken: the next write finds nothing, and a named flag costs no call.
    host.asked = 0;
    EXPECT_FALSE(pc.TakeBreak()) << c.name << ", again";
    EXPECT_EQ(host.asked, c.namesFlag ? 0 : 1) << c.name << ", again";
  }
}

}  // namespace
}  // namespace qm
