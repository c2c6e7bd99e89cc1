// Terminfo read from the compiled files themselves, without libtinfo: the
// few capabilities the profile is chosen by, found by their places in the
// format's fixed tables and, for RGB, by name among the extended ones.
// Every offset and count is checked against the file before it is used, so
// a corrupt or hostile entry gives an entry with less in it, or none, never
// a read outside the file; the file is read onto the heap, never the stack.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "terminal/profile/terminfo.hpp"

namespace qm {

namespace {

// The larger of the two formats' limits; anything longer is no entry.
constexpr size_t MaxEntryBytes = 32768;

constexpr int LegacyMagic = 0432;
constexpr int WideNumbersMagic = 01036;  // numbers of 32 bits

// Places in the standard tables, in the order every compiled entry keeps.
// capability  table     index
constexpr int CanChangeIndex = 27;          // ccc      booleans
constexpr int BackColourEraseIndex = 28;    // bce      booleans
constexpr int MaxColoursIndex = 13;         // colors   numbers
constexpr int EnterCaModeIndex = 28;        // smcup    strings
constexpr int ParmDeleteLineIndex = 106;    // dl       strings
constexpr int ParmIndexIndex = 109;         // indn     strings
constexpr int ParmInsertLineIndex = 110;    // il       strings
constexpr int ParmRindexIndex = 113;        // rin      strings
constexpr int InitialiseColourIndex = 299;  // initc    strings

// A bounds-checked reader of little-endian shorts and ints.
class Bytes {
 public:
  explicit Bytes(std::string_view data) : data_(data) {}
  size_t Size() const { return data_.size(); }
  std::optional<int> Short(size_t at) const {
    if (at > data_.size() || data_.size() - at < 2) return std::nullopt;
    const auto low = static_cast<unsigned char>(data_[at]);
    const auto high = static_cast<unsigned char>(data_[at + 1]);
    return static_cast<int16_t>(static_cast<uint16_t>(low | high << 8));
  }
  std::optional<int> Int(size_t at) const {
    if (at > data_.size() || data_.size() - at < 4) return std::nullopt;
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(data_[at + i]);
    return static_cast<int32_t>(value);
  }
  std::optional<unsigned char> Byte(size_t at) const {
    if (at >= data_.size()) return std::nullopt;
    return static_cast<unsigned char>(data_[at]);
  }
  // The NUL-terminated text at offset inside [table, table + size), if it
  // ends there.
  std::optional<std::string_view> Text(size_t table, size_t size, int offset) const {
    if (offset < 0 || static_cast<size_t>(offset) >= size) return std::nullopt;
    const std::string_view area = data_.substr(table, size);
    const size_t end = area.find('\0', static_cast<size_t>(offset));
    if (end == std::string_view::npos) return std::nullopt;
    return area.substr(static_cast<size_t>(offset), end - static_cast<size_t>(offset));
  }

 private:
  std::string_view data_;
};

size_t Even(size_t at) {
  return at + (at & 1);
}

struct Sections {
  size_t booleans = 0, booleanCount = 0;
  size_t numbers = 0, numberCount = 0, numberSize = 2;
  size_t strings = 0, stringCount = 0;
  size_t table = 0, tableSize = 0;
  size_t end = 0;  // where the extended part may begin
};

// The header's counts, every section within the file.
std::optional<Sections> ReadHeader(const Bytes& bytes) {
  int header[6];
  for (int i = 0; i < 6; ++i) {
    const std::optional<int> value = bytes.Short(static_cast<size_t>(2 * i));
    if (!value || (i > 0 && *value < 0)) return std::nullopt;
    header[i] = *value;
  }
  Sections s;
  if (header[0] == WideNumbersMagic) {
    s.numberSize = 4;
  } else if (header[0] != LegacyMagic) {
    return std::nullopt;
  }
  s.booleans = 12 + static_cast<size_t>(header[1]);
  s.booleanCount = static_cast<size_t>(header[2]);
  s.numbers = Even(s.booleans + s.booleanCount);
  s.numberCount = static_cast<size_t>(header[3]);
  s.strings = s.numbers + s.numberCount * s.numberSize;
  s.stringCount = static_cast<size_t>(header[4]);
  s.table = s.strings + 2 * s.stringCount;
  s.tableSize = static_cast<size_t>(header[5]);
  s.end = s.table + s.tableSize;
  if (s.end > bytes.Size()) return std::nullopt;
  return s;
}

bool Flag(const Bytes& bytes, const Sections& s, size_t index) {
  return index < s.booleanCount && bytes.Byte(s.booleans + index) == 1;
}

int Number(const Bytes& bytes, const Sections& s, size_t index) {
  if (index >= s.numberCount) return 0;
  const size_t at = s.numbers + index * s.numberSize;
  const std::optional<int> value = s.numberSize == 4 ? bytes.Int(at) : bytes.Short(at);
  return value && *value > 0 ? *value : 0;
}

std::optional<std::string_view> String(const Bytes& bytes, const Sections& s, size_t index) {
  if (index >= s.stringCount) return std::nullopt;
  const std::optional<int> offset = bytes.Short(s.strings + 2 * index);
  if (!offset) return std::nullopt;
  return bytes.Text(s.table, s.tableSize, *offset);
}

// The extended booleans, by name: after the standard part, five shorts
// (booleans, numbers, strings, the table's items and its size), the
// booleans, the numbers, the strings' offsets and then the names' offsets,
// which count from the end of the last string value.
bool ExtendedFlag(const Bytes& bytes, const Sections& s, std::string_view wanted) {
  const size_t header = Even(s.end);
  int counts[5];
  for (int i = 0; i < 5; ++i) {
    const std::optional<int> value = bytes.Short(header + 2 * static_cast<size_t>(i));
    if (!value || *value < 0) return false;
    counts[i] = *value;
  }
  const auto booleanCount = static_cast<size_t>(counts[0]);
  const auto numberCount = static_cast<size_t>(counts[1]);
  const auto stringCount = static_cast<size_t>(counts[2]);
  const auto tableSize = static_cast<size_t>(counts[4]);
  const size_t booleans = header + 10;
  const size_t numbers = Even(booleans + booleanCount);
  const size_t offsets = numbers + numberCount * s.numberSize;
  const size_t nameCount = booleanCount + numberCount + stringCount;
  const size_t names = offsets + 2 * stringCount;
  const size_t table = names + 2 * nameCount;
  if (table > bytes.Size() || bytes.Size() - table < tableSize) return false;
  size_t namesStart = 0;
  for (size_t i = 0; i < stringCount; ++i) {
    const std::optional<int> offset = bytes.Short(offsets + 2 * i);
    if (!offset || *offset < 0) continue;
    const std::optional<std::string_view> text = bytes.Text(table, tableSize, *offset);
    if (!text) return false;
    namesStart = std::max(namesStart, static_cast<size_t>(*offset) + text->size() + 1);
  }
  if (namesStart > tableSize) return false;
  for (size_t i = 0; i < booleanCount; ++i) {
    const std::optional<int> offset = bytes.Short(names + 2 * i);
    if (!offset) return false;
    const std::optional<std::string_view> name =
        bytes.Text(table + namesStart, tableSize - namesStart, *offset);
    if (name && *name == wanted) return bytes.Byte(booleans + i) == 1;
  }
  return false;
}

// A whole file no larger than the format allows, or nothing.
std::optional<std::string> ReadEntryFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  std::optional<std::string> data;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
      static_cast<size_t>(info.st_size) <= MaxEntryBytes) {
    std::string bytes(static_cast<size_t>(info.st_size), '\0');
    size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    if (got == bytes.size()) data = std::move(bytes);
  }
  close(fd);
  return data;
}

// The entry's file in one directory of the database: by the name's first
// letter, or by that letter's hex code, as a case-blind file system keeps it.
std::optional<std::string> ReadFromDirectory(const std::string& directory,
                                             const std::string& name) {
  if (directory.empty()) return std::nullopt;
  static const char hex[] = "0123456789abcdef";
  const auto first = static_cast<unsigned char>(name[0]);
  const std::string hexDir = {hex[first >> 4], hex[first & 15]};
  for (const std::string& sub : {std::string(1, name[0]), hexDir}) {
    if (auto data = ReadEntryFile(directory + "/" + sub + "/" + name)) return data;
  }
  return std::nullopt;
}

// The database's directories in the order ncurses looks: TERMINFO, then
// ~/.terminfo, then TERMINFO_DIRS (an empty item is the system's), then the
// system's own.
std::optional<std::string> FindEntry(const std::string& name) {
  static const char* const SystemDirectories[] = {"/etc/terminfo", "/lib/terminfo",
                                                  "/usr/share/terminfo"};
  auto system = [&name]() -> std::optional<std::string> {
    for (const char* directory : SystemDirectories)
      if (auto data = ReadFromDirectory(directory, name)) return data;
    return std::nullopt;
  };
  if (const char* terminfo = std::getenv("TERMINFO"); terminfo && *terminfo)
    if (auto data = ReadFromDirectory(terminfo, name)) return data;
  if (const char* home = std::getenv("HOME"); home && *home)
    if (auto data = ReadFromDirectory(std::string(home) + "/.terminfo", name)) return data;
  if (const char* dirs = std::getenv("TERMINFO_DIRS"); dirs && *dirs) {
    std::string_view list = dirs;
    for (;;) {
      const size_t colon = list.find(':');
      const std::string directory(list.substr(0, colon));
      auto data = directory.empty() ? system() : ReadFromDirectory(directory, name);
      if (data) return data;
      if (colon == std::string_view::npos) break;
      list.remove_prefix(colon + 1);
    }
  }
  return system();
}

}  // namespace

TerminfoFacts ParseTerminfo(std::string_view entry) {
  const Bytes bytes(entry.substr(0, std::min(entry.size(), MaxEntryBytes)));
  const std::optional<Sections> sections = ReadHeader(bytes);
  if (!sections) return {};
  const Sections& s = *sections;
  TerminfoFacts facts;
  facts.found = true;
  facts.colours = Number(bytes, s, MaxColoursIndex);
  facts.backgroundColourErase = Flag(bytes, s, BackColourEraseIndex);
  facts.canChangeColours = Flag(bytes, s, CanChangeIndex);
  facts.alternateScreen = String(bytes, s, EnterCaModeIndex).has_value();
  facts.deleteLine = String(bytes, s, ParmDeleteLineIndex).has_value();
  facts.scrollForward = String(bytes, s, ParmIndexIndex).has_value();
  facts.insertLine = String(bytes, s, ParmInsertLineIndex).has_value();
  facts.scrollReverse = String(bytes, s, ParmRindexIndex).has_value();
  const std::optional<std::string_view> initc = String(bytes, s, InitialiseColourIndex);
  facts.initialiseColour = initc.has_value();
  facts.initialiseColourOsc4 = initc && initc->starts_with("\033]4;");
  facts.rgb = ExtendedFlag(bytes, s, "RGB");
  return facts;
}

TerminfoFacts LookupTerminfo(const std::string& name) {
  if (!IsTerminalName(name)) return {};
  const std::optional<std::string> entry = FindEntry(name);
  return entry ? ParseTerminfo(*entry) : TerminfoFacts{};
}

}  // namespace qm
