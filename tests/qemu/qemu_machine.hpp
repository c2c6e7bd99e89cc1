// A PC under QEMU (TCG, no KVM) for the console tests: Debian's kernel with
// an initramfs made here (busybox, the reader, its libraries, the linux
// terminfo entry, init.sh), driven through QMP: keys by sendkey, pictures
// by screendump, memory by xp, the VGA's start address by its CRTC ports;
// the serial line (the kernel's console) read from a file.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qm::testing {

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // width x height, row-major

  struct Pixel {
    int red, green, blue;
  };
  Pixel At(int x, int y) const {
    const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

// The initramfs (newc cpio) with reader and init as /bin/quillmoor and /init;
// empty, with why in error, when a part is missing.
std::string MakeInitramfs(const std::string& reader, const std::string& init, std::string& error);

// The newest /boot/vmlinuz-*; empty if none.
std::string DebianKernel();

class QemuMachine {
 public:
  QemuMachine() = default;
  ~QemuMachine();
  QemuMachine(const QemuMachine&) = delete;
  QemuMachine& operator=(const QemuMachine&) = delete;

  // Boots kernel with initramfs (a file) and the kernel command line; work
  // is a folder of its own for the sockets and logs.
  bool Start(const std::string& kernel, const std::string& initramfs, const std::string& append,
             const std::string& work, std::string& error);
  // A human monitor command's output; nullopt when the machine is gone.
  std::optional<std::string> Monitor(const std::string& command);
  bool SendKey(const std::string& key) { return Monitor("sendkey " + key).has_value(); }
  std::optional<Picture> Screendump();
  // bytes bytes of guest memory from address.
  std::optional<std::vector<uint8_t>> Memory(uint64_t address, size_t bytes);
  // The VGA's display start (CRTC registers 0C, 0D), in cells.
  std::optional<int> DisplayStart();
  bool Pause() { return Monitor("stop").has_value(); }
  bool Resume() { return Monitor("cont").has_value(); }

  // The serial line so far.
  std::string Serial() const;
  // The value of the first serial line "QM-<word> value", waited for up to
  // seconds; nullopt if it never came.
  std::optional<std::string> WaitSerial(const std::string& word, double seconds) const;

  void Quit();

 private:
  bool Connect(const std::string& socket, std::string& error);
  std::optional<std::string> Execute(const std::string& json);

  pid_t pid_ = -1;
  int qmp_ = -1;
  std::string buffer_;
  std::string serialPath_;
  std::string work_;
};

}  // namespace qm::testing
