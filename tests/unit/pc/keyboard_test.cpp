// The emulated BIOS keyboard queue: its 15 keystrokes, in order, an extended
// key being one keystroke read as two codes.
#include "pc/keyboard.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace qm {
namespace {

std::vector<int> Drain(Keyboard& keyboard) {
  std::vector<int> codes;
  while (!keyboard.Empty()) codes.push_back(keyboard.Pop());
  return codes;
}

TEST(Keyboard, HoldsFifteenKeystrokesAndDropsTheRest) {
  Keyboard keyboard;
  for (int i = 0; i < 14; ++i) EXPECT_TRUE(keyboard.Push(static_cast<uint8_t>('a' + i)));
  EXPECT_TRUE(keyboard.PushExtended(72)) << "the 15th, an extended key, still fits";
  EXPECT_FALSE(keyboard.Push('z'));
  EXPECT_FALSE(keyboard.PushExtended(80));
  EXPECT_EQ(keyboard.Keystrokes(), 15u);
  std::vector<int> expected;
  for (int i = 0; i < 14; ++i) expected.push_back('a' + i);
  expected.insert(expected.end(), {0, 72});
  EXPECT_EQ(Drain(keyboard), expected);
}

TEST(Keyboard, ATakenKeystrokeMakesRoomEvenMidwayThroughAnExtendedKey) {
  Keyboard keyboard;
  EXPECT_TRUE(keyboard.PushExtended(80));
  for (int i = 0; i < 14; ++i) keyboard.Push('x');
  EXPECT_FALSE(keyboard.Push('y'));
  EXPECT_EQ(keyboard.Pop(), 0);  // the extended key is out of the ring; its scan code waits
  EXPECT_FALSE(keyboard.Empty());
  EXPECT_TRUE(keyboard.Push('y'));
  EXPECT_EQ(keyboard.Pop(), 80);
  std::vector<int> rest(14, 'x');
  rest.push_back('y');
  EXPECT_EQ(Drain(keyboard), rest);
  // Around the ring several times, order kept.
  for (int round = 0; round < 40; ++round) {
    EXPECT_TRUE(keyboard.Push(static_cast<uint8_t>(round)));
    EXPECT_EQ(keyboard.Pop(), round);
  }
  EXPECT_TRUE(keyboard.Empty());
}

}  // namespace
}  // namespace qm
