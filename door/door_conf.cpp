// The settings table and its line reader.
#include "door/door_conf.hpp"

#include <array>

namespace qm::door {

namespace {

enum class Form { Count, Seconds, Kilobytes, Path, PathOrEmpty };

struct Setting {
  std::string_view key;
  Form form;
  uint64_t least;
  uint64_t most;
};

// key, form, least, most; the field each fills is in Store
constexpr std::array<Setting, 8> Settings = {{
    {"SEATS", Form::Count, 1, 10000},
    {"SEAT_DIR", Form::Path, 0, 0},
    {"IDLE_SECONDS", Form::Seconds, 0, 2000000},
    {"MAX_SECONDS", Form::Seconds, 0, 2000000},
    {"LIMIT_AS_KB", Form::Kilobytes, 0, uint64_t{1} << 30},
    {"LIMIT_CPU_SECONDS", Form::Seconds, 0, 2000000},
    {"READER", Form::PathOrEmpty, 0, 0},
    {"SYSLOG_SOCKET", Form::PathOrEmpty, 0, 0},
}};

constexpr size_t PathMax = 200;

std::string_view Trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

bool ParseNumber(std::string_view text, uint64_t most, uint64_t& value) {
  if (text.empty() || text.size() > 12) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return value <= most;
}

void Store(DoorConf& conf, size_t index, uint64_t number, std::string_view text) {
  switch (index) {
    case 0: conf.seats = static_cast<uint32_t>(number); break;
    case 1: conf.seatDir = std::string(text); break;
    case 2: conf.idleSeconds = static_cast<uint32_t>(number); break;
    case 3: conf.maxSeconds = static_cast<uint32_t>(number); break;
    case 4: conf.limitAsKb = number; break;
    case 5: conf.limitCpuSeconds = static_cast<uint32_t>(number); break;
    case 6: conf.reader = std::string(text); break;
    case 7: conf.syslogSocket = std::string(text); break;
    default: break;
  }
}

// Empty when the value fits the setting's form.
std::string CheckValue(const Setting& setting, std::string_view value, uint64_t& number) {
  const std::string key(setting.key);
  switch (setting.form) {
    case Form::Count:
    case Form::Seconds:
    case Form::Kilobytes:
      if (ParseNumber(value, setting.most, number) && number >= setting.least) return "";
      return key + " must be a whole number from " + std::to_string(setting.least) + " to " +
             std::to_string(setting.most) +
             (setting.form == Form::Count ? "" : setting.form == Form::Seconds ? " (seconds; 0: none)"
                                                                               : " (KiB; 0: none)");
    case Form::PathOrEmpty:
      if (value.empty()) return "";
      [[fallthrough]];
    case Form::Path:
      if (SafeAbsolutePath(value)) return "";
      return key +
             " must be an absolute path of letters, digits and . _ - / (no . or .. part), "
             "at most " +
             std::to_string(PathMax) + " characters";
  }
  return key + ": no such form";
}

}  // namespace

bool SafeAbsolutePath(std::string_view path) {
  if (path.empty() || path.size() > PathMax || path.front() != '/') return false;
  for (char c : path) {
    const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '_' || c == '-' || c == '/';
    if (!safe) return false;
  }
  size_t start = 1;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

ConfRead ParseDoorConf(std::string_view text) {
  ConfRead read;
  std::array<int, Settings.size()> givenOn{};
  int lineNumber = 0;
  while (!text.empty()) {
    ++lineNumber;
    const size_t end = text.find('\n');
    const std::string_view raw = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    const std::string_view line = Trim(raw);
    if (line.empty() || line.front() == '#') continue;
    auto refuse = [&](std::string error) {
      read.conf = DoorConf{};
      read.badLine = lineNumber;
      read.error = std::move(error);
      return read;
    };
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) return refuse("not a KEY=value line");
    const std::string_view key = line.substr(0, equals);
    const std::string_view value = line.substr(equals + 1);
    size_t index = 0;
    while (index < Settings.size() && Settings[index].key != key) ++index;
    if (index == Settings.size()) {
      // The key is shown only when it is plainly a name.
      bool plain = !key.empty() && key.size() <= 32;
      for (char c : key) plain = plain && ((c >= 'A' && c <= 'Z') || c == '_' || (c >= '0' && c <= '9'));
      return refuse(plain ? "unknown setting " + std::string(key) : "not a KEY=value line");
    }
    if (givenOn[index] != 0)
      return refuse(std::string(key) + " given twice (first on line " +
                    std::to_string(givenOn[index]) + ")");
    uint64_t number = 0;
    std::string error = CheckValue(Settings[index], value, number);
    if (!error.empty()) return refuse(std::move(error));
    givenOn[index] = lineNumber;
    Store(read.conf, index, number, value);
  }
  return read;
}

}  // namespace qm::door
