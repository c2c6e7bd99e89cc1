// The door under a real sshd on 127.0.0.1, the client a real ssh in a pty
// decoded by libvterm: a whole reading with its two log lines, the seat cap,
// the idle time ending a session through the credits, and the reader gone
// when its client is killed or stops answering.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "tests/door/ssh_door.hpp"
#include "tests/terminal/pty_session.hpp"
#include "tests/terminal/screen_compare.hpp"

namespace qm {
namespace {

using namespace std::chrono_literals;
using testing::DoorLogLine;
using testing::DoorSettings;
using testing::MenuShown;
using testing::PtySession;
using testing::SshDoor;

constexpr const char* Ssh = "/usr/bin/ssh";

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

bool ArticleOpen(const PtySession& pty, int number) {
  return Has(pty.RowText(1), "ARTiCLE " + std::to_string(number) + " of 13");
}

bool ShowsCredits(const PtySession& pty) {
  return !pty.AltScreen() && Has(pty.RowText(0), "\u03c6 Quillmoor Text Reader 1.o") &&
         Has(pty.RowText(2), "\u25a0 Coding: Velrand");
}

// A reading's start line, and the reader the door runs for it.
struct Seated {
  DoorLogLine start;
  pid_t reader = 0;
};

Seated SeatedReader(SshDoor& door, size_t nth) {
  Seated seated;
  size_t seen = 0;
  const auto start = door.WaitForLog(
      [&](const DoorLogLine& line) { return line.text.rfind("start ", 0) == 0 && seen++ == nth; },
      5000ms);
  if (!start) return seated;
  seated.start = *start;
  const auto children = testing::ChildrenOf(start->pid);
  if (children.size() == 1) seated.reader = children[0];
  return seated;
}

TEST(DoorOverSsh, AReadingOfArticle3WithItsStartAndEndLines) {
  SshDoor door("reading", DoorSettings{});
  ASSERT_EQ(door.Error(), "");
  PtySession pty(80, 25);
  ASSERT_TRUE(pty.Start(Ssh, door.SshArguments()));
  ASSERT_TRUE(pty.WaitFor([&] { return MenuShown(pty); }, 10000ms)) << pty.RowText(0);
  pty.Send("\x1b[B\x1b[B\r");
  ASSERT_TRUE(pty.WaitFor([&] { return ArticleOpen(pty, 3); })) << pty.RowText(1);
  pty.Send("\x1b[B\x1b[6~");
  ASSERT_TRUE(pty.WaitFor([&] { return Has(pty.RowText(24), "  18"); })) << pty.RowText(24);
  pty.Send("\x1b");
  ASSERT_TRUE(pty.WaitFor([&] { return pty.AltScreen() && pty.Cell(41, 7).glyph == U'['; }));
  pty.Send("\x1b");
  EXPECT_EQ(pty.WaitExit(), 0);
  EXPECT_TRUE(ShowsCredits(pty)) << pty.RowText(0);

  const auto start = door.WaitForLog(
      [](const DoorLogLine& line) { return line.text.rfind("start ", 0) == 0; }, 2000ms);
  ASSERT_TRUE(start);
  EXPECT_TRUE(Has(start->text, " from=127.0.0.1 term=xterm-256color")) << start->text;
  EXPECT_EQ(start->text.rfind("start seat=", 0), 0u) << start->text;
  const auto end = door.WaitForLog(
      [](const DoorLogLine& line) { return line.text.rfind("end ", 0) == 0; }, 2000ms);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->pid, start->pid) << "one door wrote both";
  const std::string seat = start->text.substr(6, start->text.find(' ', 6) - 6);
  EXPECT_EQ(end->text.rfind("end " + seat + " exit=0 reason=left seconds=", 0), 0u) << end->text;
  EXPECT_TRUE(Has(end->text, " cpu_ms=")) << end->text;
  EXPECT_TRUE(Has(end->text, " from=127.0.0.1 term=xterm-256color")) << end->text;
}

TEST(DoorOverSsh, OneReaderTooManyIsRefusedWith75AndALeavingOneFreesItsSeat) {
  DoorSettings settings;
  settings.seats = 2;
  SshDoor door("seats", settings);
  ASSERT_EQ(door.Error(), "");
  std::unique_ptr<PtySession> seated[2];
  for (auto& pty : seated) {
    pty = std::make_unique<PtySession>(80, 25);
    ASSERT_TRUE(pty->Start(Ssh, door.SshArguments()));
    ASSERT_TRUE(pty->WaitFor([&] { return MenuShown(*pty); }, 10000ms));
  }
  PtySession third(80, 25);
  ASSERT_TRUE(third.Start(Ssh, door.SshArguments()));
  EXPECT_EQ(third.WaitExit(), 75);
  EXPECT_TRUE(Has(third.RowText(0), "All 2 seats of Quillmoor are taken. Call again later."))
      << third.RowText(0);
  EXPECT_TRUE(door.WaitForLog(
      [](const DoorLogLine& line) { return line.text.rfind("refused reason=full seats=2 ", 0) == 0; },
      2000ms));
  // The first leaves; its seat takes the next reader.
  seated[0]->Send("\x1b");
  EXPECT_EQ(seated[0]->WaitExit(), 0);
  PtySession fourth(80, 25);
  ASSERT_TRUE(fourth.Start(Ssh, door.SshArguments()));
  EXPECT_TRUE(fourth.WaitFor([&] { return MenuShown(fourth); }, 10000ms)) << fourth.RowText(0);
  fourth.Send("\x1b");
  EXPECT_EQ(fourth.WaitExit(), 0);
  seated[1]->Send("\x1b");
  EXPECT_EQ(seated[1]->WaitExit(), 0);
}

TEST(DoorOverSsh, TheIdleTimeEndsASessionThroughTheCredits) {
  DoorSettings settings;
  settings.idleSeconds = 2;
  SshDoor door("idle", settings);
  ASSERT_EQ(door.Error(), "");
  PtySession pty(80, 25);
  ASSERT_TRUE(pty.Start(Ssh, door.SshArguments()));
  ASSERT_TRUE(pty.WaitFor([&] { return MenuShown(pty); }, 10000ms));
  pty.Send("\r");
  ASSERT_TRUE(pty.WaitFor([&] { return ArticleOpen(pty, 1); }));
  EXPECT_EQ(pty.WaitExit(10000ms), 3);
  EXPECT_TRUE(ShowsCredits(pty)) << pty.RowText(0);
  const auto end = door.WaitForLog(
      [](const DoorLogLine& line) { return line.text.rfind("end ", 0) == 0; }, 2000ms);
  ASSERT_TRUE(end);
  EXPECT_TRUE(Has(end->text, " exit=3 reason=idle ")) << end->text;
}

TEST(DoorOverSsh, AKilledClientsReaderIsGoneWithinASecond) {
  SshDoor door("killed", DoorSettings{});
  ASSERT_EQ(door.Error(), "");
  PtySession pty(80, 25);
  ASSERT_TRUE(pty.Start(Ssh, door.SshArguments()));
  ASSERT_TRUE(pty.WaitFor([&] { return MenuShown(pty); }, 10000ms));
  const auto seated = SeatedReader(door, 0);
  ASSERT_GT(seated.reader, 0);
  ASSERT_FALSE(testing::ProcessGone(seated.reader));
  pty.Signal(SIGKILL);
  const auto gone = testing::WaitGone(seated.reader, 1000ms);
  EXPECT_TRUE(gone) << "the reader outlived its client by a second";
  const auto end = door.WaitForLog(
      [](const DoorLogLine& line) { return line.text.rfind("end ", 0) == 0; }, 2000ms);
  ASSERT_TRUE(end);
  EXPECT_TRUE(Has(end->text, " exit=129 reason=hangup ")) << end->text;
}

TEST(DoorOverSsh, AStoppedClientsReaderIsGoneWithinTheKeepAlivesTime) {
  DoorSettings settings;
  settings.aliveInterval = 1;
  settings.aliveCount = 2;
  SshDoor door("stopped", settings);
  ASSERT_EQ(door.Error(), "");
  PtySession pty(80, 25);
  ASSERT_TRUE(pty.Start(Ssh, door.SshArguments()));
  ASSERT_TRUE(pty.WaitFor([&] { return MenuShown(pty); }, 10000ms));
  const auto seated = SeatedReader(door, 0);
  ASSERT_GT(seated.reader, 0);
  // The link goes silent without a FIN. OpenSSH 9.2 cuts it once its
  // keep-alive has gone unanswered for interval x (2 x count + 1), counted
  // from its next round, so up to one interval more: here 6 s at most; a
  // second more for a busy machine.
  pty.Signal(SIGSTOP);
  const auto keepAlive =
      std::chrono::seconds(settings.aliveInterval * (2 * settings.aliveCount + 2));
  const auto gone = testing::WaitGone(seated.reader, keepAlive + 1000ms);
  if (gone) std::printf("the reader was gone %lld ms after its client stopped\n",
                        static_cast<long long>(gone->count()));
  pty.Signal(SIGKILL);
  pty.Signal(SIGCONT);
  EXPECT_TRUE(gone) << "the reader outlived its silent client";
  const auto end = door.WaitForLog(
      [](const DoorLogLine& line) { return line.text.rfind("end ", 0) == 0; }, 2000ms);
  ASSERT_TRUE(end);
  EXPECT_TRUE(Has(end->text, " exit=129 reason=hangup ")) << end->text;
}

TEST(DoorOverSsh, ASeatDirectoryThatCannotHoldSeatsIsRefusedWith78) {
  SshDoor door("seat_dir", DoorSettings{});
  ASSERT_EQ(door.Error(), "");
  const std::string seats = door.Folder() + "/seats";
  struct Case {
    const char* name;
    std::function<void()> spoil;
    std::string said;
  };
  const Case cases[] = {
      {"writable by anyone", [&] { chmod(seats.c_str(), 0777); },
       "quillmoor-door: seat directory " + seats + " is writable by anyone"},
      {"missing", [&] { rmdir(seats.c_str()); },
       "quillmoor-door: seat directory " + seats + ": No such file or directory"},
  };
  for (const Case& c : cases) {
    c.spoil();
    PtySession pty(80, 25);
    ASSERT_TRUE(pty.Start(Ssh, door.SshArguments()));
    EXPECT_EQ(pty.WaitExit(), 78) << c.name;
    // The terminal wraps the line at 80 columns.
    const std::string shown = pty.RowText(0) + pty.RowText(1);
    EXPECT_EQ(shown.substr(0, c.said.size()), c.said) << c.name;
  }
  EXPECT_TRUE(door.WaitForLog(
      [](const DoorLogLine& line) { return line.text.rfind("refused reason=seats ", 0) == 0; },
      2000ms));
}

TEST(DoorOverSsh, ALogNobodyReadsHoldsNoReaderUp) {
  SshDoor door("stuck_log", DoorSettings{});
  ASSERT_EQ(door.Error(), "");
  ASSERT_GT(door.FillLog(), 0);
  PtySession pty(80, 25);
  ASSERT_TRUE(pty.Start(Ssh, door.SshArguments()));
  ASSERT_TRUE(pty.WaitFor([&] { return MenuShown(pty); }, 10000ms)) << pty.RowText(0);
  pty.Send("\x1b");
  // The end line's logger is given a few seconds, then the door ends anyway.
  EXPECT_EQ(pty.WaitExit(15000ms), 0);
  EXPECT_TRUE(ShowsCredits(pty)) << pty.RowText(0);
}

std::string EffectiveSettings(const std::string& config, const std::string& connection) {
  const std::string command = "/usr/sbin/sshd -T -f " + config + " -C " + connection + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  std::string output;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
  pclose(pipe);
  return output;
}

// The sample, included as Debian's sshd_config includes sshd_config.d/*.conf,
// as sshd itself reads it for the reading user and for anyone else.
TEST(DoorOverSsh, TheSampleSshdPartHoldsForTheReadingUserAlone) {
  SshDoor door("sample", DoorSettings{});
  ASSERT_EQ(door.Error(), "");
  const std::string config = door.Folder() + "/sample_config";
  {
    std::ofstream out(config);
    out << "Include " QM_SOURCE_DIR "/door/sshd_config.d/quillmoor-door.conf\n"
        << "HostKey " << door.Folder() << "/host_key\n"
        << "PasswordAuthentication no\nX11Forwarding yes\nClientAliveInterval 0\n";
  }
  const std::string reader = EffectiveSettings(config, "user=quillmoor,host=h.example,addr=192.0.2.9");
  const char* wanted[] = {
      "forcecommand /usr/bin/quillmoor-door", "permittty yes", "disableforwarding yes",
      "maxsessions 1", "clientaliveinterval 12", "clientalivecountmax 2",
      "permitemptypasswords yes", "passwordauthentication yes", "permituserrc no",
      "banner /usr/share/quillmoor/banner.txt", "maxstartups 300:30:600", "persourcemaxstartups 20",
  };
  for (const char* line : wanted)
    EXPECT_TRUE(Has(reader, std::string("\n") + line + "\n")) << line << "\n" << reader.substr(0, 400);
  const std::string other = EffectiveSettings(config, "user=admin,host=h.example,addr=192.0.2.9");
  EXPECT_TRUE(Has(other, "\nforcecommand none\n")) << "the Match block leaked";
  EXPECT_TRUE(Has(other, "\nx11forwarding yes\n"));
  EXPECT_TRUE(Has(other, "\npasswordauthentication no\n"));
  EXPECT_TRUE(Has(other, "\nmaxstartups 300:30:600\n"));
}

}  // namespace
}  // namespace qm
