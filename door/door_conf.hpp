// The door's settings: one file of KEY=value lines, read as data and never
// run. Blank lines and lines starting with # are skipped; every other line
// must be one known KEY, "=", and a value of the KEY's own form: numbers in
// decimal digits, paths absolute and made of letters, digits and . _ - /
// alone (no . or .. component). A KEY given twice, an unknown KEY or a bad
// value refuses the whole file, naming the line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qm::door {

// The settings a missing default file leaves, as the sample door.conf
// writes them.
struct DoorConf {
  uint32_t seats = 100;
  std::string seatDir = "/var/lib/quillmoor-door";
  uint32_t idleSeconds = 600;       // 0: no idle limit
  uint32_t maxSeconds = 3600;       // 0: no longest session
  uint64_t limitAsKb = 65536;       // 0: no address-space limit
  uint32_t limitCpuSeconds = 60;    // 0: no processor-time limit
  std::string reader;               // empty: quillmoor beside the door, or in the fixed PATH
  std::string syslogSocket;         // empty: the system's
  bool operator==(const DoorConf&) const = default;
};

struct ConfRead {
  DoorConf conf;
  int badLine = 0;    // 1-based; 0 when the file was good
  std::string error;  // empty when the file was good
};

ConfRead ParseDoorConf(std::string_view text);

// An absolute path of the safe characters, with no . or .. component.
bool SafeAbsolutePath(std::string_view path);

}  // namespace qm::door
