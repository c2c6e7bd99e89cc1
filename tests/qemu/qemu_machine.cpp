// QEMU as a child process and its QMP socket; the initramfs written as a
// newc cpio archive, which the kernel unpacks as it is, uncompressed.
#include "tests/qemu/qemu_machine.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "tests/support/command_output.hpp"

namespace qm::testing {

namespace fs = std::filesystem;

namespace {

std::string ReadWhole(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// newc: a header of thirteen 8-digit hex fields, the name, the data, each
// padded to four bytes.
void AppendCpio(std::string& out, const std::string& name, unsigned mode, const std::string& data) {
  static unsigned inode = 1;
  char header[111];
  std::snprintf(header, sizeof header,
                "070701%08X%08X%08X%08X%08X%08X%08X%08X%08X%08X%08X%08X%08X", inode++, mode, 0u, 0u,
                1u, 0u, static_cast<unsigned>(data.size()), 0u, 0u, 0u, 0u,
                static_cast<unsigned>(name.size() + 1), 0u);
  out.append(header, 110);
  out += name;
  out += '\0';
  while (out.size() % 4 != 0) out += '\0';
  out += data;
  while (out.size() % 4 != 0) out += '\0';
}

std::string Json(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The string value of "return" in a QMP answer, unescaped.
std::string ReturnText(const std::string& answer) {
  const size_t key = answer.find("\"return\": \"");
  if (key == std::string::npos) return "";
  std::string out;
  for (size_t i = key + 11; i < answer.size() && answer[i] != '"'; ++i) {
    if (answer[i] != '\\' || i + 1 == answer.size()) {
      out += answer[i];
      continue;
    }
    const char c = answer[++i];
    if (c == 'n')
      out += '\n';
    else if (c == 'r')
      out += '\r';
    else if (c == 't')
      out += '\t';
    else if (c == 'u' && i + 4 < answer.size())
      out += static_cast<char>(std::stoi(answer.substr(i + 1, 4), nullptr, 16)), i += 4;
    else
      out += c;
  }
  return out;
}

std::optional<Picture> ReadPpm(const std::string& path) {
  const std::string data = ReadWhole(path);
  std::istringstream header(data);
  std::string magic;
  int width = 0, height = 0, maximum = 0;
  header >> magic >> width >> height >> maximum;
  if (magic != "P6" || width <= 0 || height <= 0 || maximum != 255) return std::nullopt;
  const auto start = static_cast<size_t>(header.tellg()) + 1;
  const size_t size = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
  if (data.size() < start + size) return std::nullopt;
  Picture picture;
  picture.width = width;
  picture.height = height;
  picture.rgb.assign(data.begin() + static_cast<long>(start),
                     data.begin() + static_cast<long>(start + size));
  return picture;
}

}  // namespace

std::string MakeInitramfs(const std::string& reader, const std::string& init, std::string& error) {
  std::map<std::string, std::pair<unsigned, std::string>> files;  // path: mode, data
  const auto add = [&](const std::string& at, const std::string& from, unsigned mode) {
    if (!fs::exists(from)) {
      error = "missing: " + from;
      return false;
    }
    files[at] = {mode, ReadWhole(from)};
    return true;
  };
  if (!add("init", init, 0100755) || !add("bin/quillmoor", reader, 0100755) ||
      !add("bin/busybox", "/bin/busybox", 0100755))
    return "";
  const CommandResult libraries = CommandOutput("ldd '" + reader + "'");
  if (libraries.exitCode != 0) {
    error = "ldd failed on " + reader;
    return "";
  }
  std::istringstream lines(libraries.output);
  for (std::string line; std::getline(lines, line);) {
    const size_t slash = line.find('/');
    if (slash == std::string::npos) continue;  // the vDSO
    const std::string path = line.substr(slash, line.find(' ', slash) - slash);
    if (!add(path.substr(1), fs::canonical(path).string(), 0100755)) return "";
  }
  std::string terminfo;
  for (const char* folder : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"})
    if (terminfo.empty() && fs::exists(std::string(folder) + "/l/linux"))
      terminfo = std::string(folder) + "/l/linux";
  if (terminfo.empty()) {
    error = "no terminfo entry for linux";
    return "";
  }
  add("lib/terminfo/l/linux", terminfo, 0100644);
  std::map<std::string, bool> folders;
  for (const auto& [path, file] : files)
    for (fs::path parent = fs::path(path).parent_path(); !parent.empty();
         parent = parent.parent_path())
      folders[parent.string()] = true;
  std::string archive;
  for (const auto& [folder, unused] : folders) AppendCpio(archive, folder, 040755, "");
  for (const auto& [path, file] : files) AppendCpio(archive, path, file.first, file.second);
  AppendCpio(archive, "TRAILER!!!", 0, "");
  return archive;
}

std::string DebianKernel() {
  std::vector<std::string> kernels;
  if (fs::exists("/boot"))
    for (const auto& entry : fs::directory_iterator("/boot"))
      if (entry.path().filename().string().starts_with("vmlinuz-"))
        kernels.push_back(entry.path().string());
  if (kernels.empty()) return "";
  const CommandResult newest = CommandOutput("ls /boot/vmlinuz-* | sort -V | tail -n 1");
  std::string path = newest.output.substr(0, newest.output.find('\n'));
  return fs::exists(path) ? path : kernels.front();
}

QemuMachine::~QemuMachine() {
  Quit();
}

bool QemuMachine::Start(const std::string& kernel, const std::string& initramfs,
                        const std::string& append, const std::string& work, std::string& error) {
  work_ = work;
  serialPath_ = work + "/serial.log";
  const std::string socket = work + "/qmp.sock";
  fs::remove(serialPath_);
  fs::remove(socket);
  const std::vector<std::string> arguments = {
      "qemu-system-x86_64", "-accel", "tcg", "-machine", "pc", "-m", "256", "-nodefaults",
      "-vga", "std", "-display", "none", "-no-reboot", "-kernel", kernel, "-initrd", initramfs,
      "-append", append, "-serial", "file:" + serialPath_, "-qmp",
      "unix:" + socket + ",server=on,wait=off"};
  pid_ = fork();
  if (pid_ < 0) {
    error = "fork failed";
    return false;
  }
  if (pid_ == 0) {
    const int log = open((work + "/qemu.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (log >= 0) {
      dup2(log, STDOUT_FILENO);
      dup2(log, STDERR_FILENO);
    }
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return Connect(socket, error);
}

bool QemuMachine::Connect(const std::string& socket, std::string& error) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socket.size() >= sizeof address.sun_path) {
    error = "socket path too long: " + socket;
    return false;
  }
  std::copy(socket.begin(), socket.end(), address.sun_path);
  for (int attempt = 0; attempt < 300; ++attempt) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      error = "QEMU ended at start: " + ReadWhole(work_ + "/qemu.log");
      return false;
    }
    qmp_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(qmp_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) break;
    close(qmp_);
    qmp_ = -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (qmp_ < 0) {
    error = "no QMP socket";
    return false;
  }
  // The greeting, then the capabilities handshake.
  if (!Execute("{\"execute\": \"qmp_capabilities\"}")) {
    error = "no QMP handshake";
    return false;
  }
  return true;
}

// Sends one command and reads lines until its answer (events skipped).
std::optional<std::string> QemuMachine::Execute(const std::string& json) {
  if (qmp_ < 0) return std::nullopt;
  const std::string line = json + "\n";
  if (write(qmp_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return std::nullopt;
  for (;;) {
    for (size_t end; (end = buffer_.find('\n')) != std::string::npos;) {
      std::string answer = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      if (answer.find("\"return\"") != std::string::npos ||
          answer.find("\"error\"") != std::string::npos)
        return answer;
    }
    char chunk[65536];
    const ssize_t got = read(qmp_, chunk, sizeof chunk);
    if (got <= 0) return std::nullopt;
    buffer_.append(chunk, static_cast<size_t>(got));
  }
}

std::optional<std::string> QemuMachine::Monitor(const std::string& command) {
  const auto answer = Execute(
      "{\"execute\": \"human-monitor-command\", \"arguments\": {\"command-line\": " +
      Json(command) + "}}");
  if (!answer || answer->find("\"error\"") != std::string::npos) return std::nullopt;
  return ReturnText(*answer);
}

std::optional<Picture> QemuMachine::Screendump() {
  const std::string path = work_ + "/screen.ppm";
  fs::remove(path);
  const auto answer =
      Execute("{\"execute\": \"screendump\", \"arguments\": {\"filename\": " + Json(path) + "}}");
  if (!answer || answer->find("\"error\"") != std::string::npos) return std::nullopt;
  return ReadPpm(path);
}

std::optional<std::vector<uint8_t>> QemuMachine::Memory(uint64_t address, size_t bytes) {
  char command[64];
  std::snprintf(command, sizeof command, "xp /%zuxb 0x%llx", bytes,
                static_cast<unsigned long long>(address));
  const auto text = Monitor(command);
  if (!text) return std::nullopt;
  std::vector<uint8_t> memory;
  std::istringstream lines(*text);
  for (std::string line; std::getline(lines, line);) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::istringstream values(line.substr(colon + 1));
    for (std::string value; values >> value;)
      memory.push_back(static_cast<uint8_t>(std::stoul(value, nullptr, 16)));
  }
  if (memory.size() != bytes) return std::nullopt;
  return memory;
}

std::optional<int> QemuMachine::DisplayStart() {
  const auto port = [this](const char* command) -> std::optional<int> {
    const auto text = Monitor(command);
    if (!text) return std::nullopt;
    const size_t equals = text->find("= ");
    if (equals == std::string::npos) return std::nullopt;
    return static_cast<int>(std::stoul(text->substr(equals + 2), nullptr, 16));
  };
  // The CRTC's index register is put back as the guest left it.
  const auto index = port("i /b 0x3d4");
  if (!index || !Monitor("o /b 0x3d4 0x0c")) return std::nullopt;
  const auto high = port("i /b 0x3d5");
  if (!Monitor("o /b 0x3d4 0x0d")) return std::nullopt;
  const auto low = port("i /b 0x3d5");
  char restore[32];
  std::snprintf(restore, sizeof restore, "o /b 0x3d4 0x%x", *index);
  if (!high || !low || !Monitor(restore)) return std::nullopt;
  return *high << 8 | *low;
}

std::string QemuMachine::Serial() const {
  return ReadWhole(serialPath_);
}

std::optional<std::string> QemuMachine::WaitSerial(const std::string& word, double seconds) const {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  const std::string key = "QM-" + word;
  for (;;) {
    std::istringstream lines(Serial());
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line == key) return "";
      if (line.starts_with(key + " ")) return line.substr(key.size() + 1);
    }
    if (std::chrono::steady_clock::now() >= until) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

void QemuMachine::Quit() {
  if (qmp_ >= 0) {
    Execute("{\"execute\": \"quit\"}");
    close(qmp_);
    qmp_ = -1;
  }
  if (pid_ <= 0) return;
  for (int wait = 0; wait < 100; ++wait) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

}  // namespace qm::testing
