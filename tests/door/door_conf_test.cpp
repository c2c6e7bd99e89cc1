// The door's settings as data: a table of lines good and bad (each bad one
// refused with its number and why), the sample file holding exactly the
// defaults, and the door itself refusing a bad file or a missing terminal
// before it takes a seat.
#include "door/door_conf.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace qm::door {
namespace {

struct LineCase {
  const char* text;
  int badLine;          // 0: accepted
  const char* error;    // the start of the error
};

TEST(DoorConfTest, LinesAreDataOfTheirKeysForm) {
  const LineCase cases[] = {
      // text, bad line, error
      {"", 0, ""},
      {"# a comment\n\n   \n\t# indented comment\n", 0, ""},
      {"SEATS=7\r\n", 0, ""},
      {"  SEATS=7  \n", 0, ""},
      {"SEATS=0\n", 1, "SEATS must be a whole number from 1 to 10000"},
      {"SEATS=10001\n", 1, "SEATS must be a whole number from 1 to 10000"},
      {"\nSEATS = 7\n", 2, "not a KEY=value line"},
      {"SEATS=7 # seven\n", 1, "SEATS must be"},
      {"SEATS=\"7\"\n", 1, "SEATS must be"},
      {"SEATS=$(reboot)\n", 1, "SEATS must be"},
      {"SEATS=7\nSEATS=8\n", 2, "SEATS given twice (first on line 1)"},
      {"seats=7\n", 1, "not a KEY=value line"},
      {"PATH=/tmp\n", 1, "unknown setting PATH"},
      {"SEATS 7\n", 1, "not a KEY=value line"},
      {"IDLE_SECONDS=-1\n", 1, "IDLE_SECONDS must be a whole number from 0 to 2000000 (seconds; 0: none)"},
      {"MAX_SECONDS=2000001\n", 1, "MAX_SECONDS must be"},
      {"LIMIT_AS_KB=99999999999999\n", 1, "LIMIT_AS_KB must be a whole number from 0 to 1073741824 (KiB; 0: none)"},
      {"LIMIT_CPU_SECONDS=1.5\n", 1, "LIMIT_CPU_SECONDS must be"},
      {"SEAT_DIR=\n", 1, "SEAT_DIR must be an absolute path"},
      {"SEAT_DIR=seats\n", 1, "SEAT_DIR must be an absolute path"},
      {"SEAT_DIR=/var/lib/../../etc\n", 1, "SEAT_DIR must be an absolute path"},
      {"SEAT_DIR=/var/./lib\n", 1, "SEAT_DIR must be an absolute path"},
      {"SEAT_DIR=/var/lib/q door\n", 1, "SEAT_DIR must be an absolute path"},
      {"SEAT_DIR=/var/lib/q;rm\n", 1, "SEAT_DIR must be an absolute path"},
      {"SEAT_DIR=/run/quillmoor-door.2/seats_a\n", 0, ""},
      {"READER=\n", 0, ""},
      {"READER=/opt/q/bin/quillmoor\n", 0, ""},
      {"READER=quillmoor\n", 1, "READER must be an absolute path"},
      {"READER=/usr/bin/quillmoor --x\n", 1, "READER must be an absolute path"},
      {"SYSLOG_SOCKET=/dev/log\n", 0, ""},
      {"SYSLOG_SOCKET=/dev/log\x1b[2J\n", 1, "SYSLOG_SOCKET must be an absolute path"},
  };
  for (const LineCase& c : cases) {
    const ConfRead read = ParseDoorConf(c.text);
    EXPECT_EQ(read.badLine, c.badLine) << c.text;
    EXPECT_EQ(read.error.substr(0, std::string(c.error).size()), c.error) << c.text;
    if (c.badLine != 0) {
      EXPECT_EQ(read.conf, DoorConf{}) << c.text << ": nothing kept";
    }
  }
}

TEST(DoorConfTest, EveryValueLandsInItsSetting) {
  const ConfRead read = ParseDoorConf(
      "SEATS=250\nSEAT_DIR=/srv/seats\nIDLE_SECONDS=0\nMAX_SECONDS=7200\nLIMIT_AS_KB=0\n"
      "LIMIT_CPU_SECONDS=5\nREADER=/opt/quillmoor\nSYSLOG_SOCKET=/run/log.sock\n");
  ASSERT_EQ(read.error, "");
  DoorConf want;
  want.seats = 250;
  want.seatDir = "/srv/seats";
  want.idleSeconds = 0;
  want.maxSeconds = 7200;
  want.limitAsKb = 0;
  want.limitCpuSeconds = 5;
  want.reader = "/opt/quillmoor";
  want.syslogSocket = "/run/log.sock";
  EXPECT_EQ(read.conf, want);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(DoorConfTest, TheSampleWritesExactlyTheDefaults) {
  const ConfRead read = ParseDoorConf(ReadFile(QM_SOURCE_DIR "/door/door.conf"));
  EXPECT_EQ(read.error, "");
  EXPECT_EQ(read.conf, DoorConf{});
  // Every setting is written in it.
  for (const char* key : {"SEATS=", "SEAT_DIR=", "IDLE_SECONDS=", "MAX_SECONDS=", "LIMIT_AS_KB=",
                          "LIMIT_CPU_SECONDS=", "READER=", "SYSLOG_SOCKET="})
    EXPECT_NE(ReadFile(QM_SOURCE_DIR "/door/door.conf").find(std::string("\n") + key),
              std::string::npos)
        << key;
}

struct Refusal {
  int code;
  std::string output;
};

// The door with QUILLMOOR_DOOR_CONF set to conf, no terminal, stderr kept.
Refusal RunDoor(const std::string& conf, const std::string& argument = "") {
  const std::string command = "QUILLMOOR_DOOR_CONF='" + conf + "' " QM_DOOR_PATH " " + argument +
                              " </dev/null 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  Refusal refusal;
  char buffer[512];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) refusal.output.append(buffer, got);
  const int status = pclose(pipe);
  refusal.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return refusal;
}

TEST(DoorConfTest, TheDoorRefusesABadFileOrNoTerminalBeforeASeat) {
  const std::string folder = ::testing::TempDir();
  const std::string bad = folder + "/door_bad.conf";
  std::ofstream(bad) << "# fine\nSEATS=5\nIDLE_SECONDS=ten\n";
  const std::string good = folder + "/door_good.conf";
  std::ofstream(good) << "SEATS=5\nSEAT_DIR=" << folder << "\nSYSLOG_SOCKET=" << folder
                      << "/no.sock\n";
  struct Case {
    std::string conf;
    std::string argument;
    int code;
    std::string output;
  };
  const Case cases[] = {
      {bad, "", 78,
       "quillmoor-door: " + bad +
           " line 3: IDLE_SECONDS must be a whole number from 0 to 2000000 (seconds; 0: none)\n"},
      {bad, "--check", 78, "quillmoor-door: " + bad + " line 3: IDLE_SECONDS must be"},
      {folder + "/missing.conf", "", 78,
       "quillmoor-door: " + folder + "/missing.conf: No such file or directory\n"},
      {"door.conf", "", 78, "quillmoor-door: QUILLMOOR_DOOR_CONF must be an absolute path"},
      {good, "", 1, "Quillmoor needs a terminal: connect with ssh -t.\n"},
      {good, "--check", 0, "SEATS=5\nSEAT_DIR=" + folder + "\nIDLE_SECONDS=600\n"},
  };
  for (const Case& c : cases) {
    const Refusal refusal = RunDoor(c.conf, c.argument);
    EXPECT_EQ(refusal.code, c.code) << c.conf << " " << c.argument << ": " << refusal.output;
    EXPECT_EQ(refusal.output.substr(0, c.output.size()), c.output) << c.conf << " " << c.argument;
  }
}

}  // namespace
}  // namespace qm::door
