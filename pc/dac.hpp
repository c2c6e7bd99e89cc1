// The VGA DAC: 256 colour registers of three 6-bit components, reached only
// through the index/data port protocol (3C7h read index, 3C8h write index,
// 3C9h data, three components per entry with auto-increment).
#pragma once

#include <array>
#include <cstdint>

namespace qm {

constexpr uint16_t DacReadIndexPort = 0x3C7;
constexpr uint16_t DacWriteIndexPort = 0x3C8;
constexpr uint16_t DacDataPort = 0x3C9;

struct DacEntry {
  uint8_t red;
  uint8_t green;
  uint8_t blue;
  bool operator==(const DacEntry&) const = default;
};

// The text attribute's colour number 0-15 picks these DAC entries (the
// attribute controller's default mapping).
constexpr std::array<uint8_t, 16> ColourToDacEntry = {0,  1,  2,  3,  4,  5,  20, 7,
                                                      56, 57, 58, 59, 60, 61, 62, 63};

class Dac {
 public:
  static constexpr int EntryCount = 256;

  // Entries 0-63 get the standard 64-colour text palette (rgbRGB bits: high
  // three weigh 42, low three 21); the rest is left as it was.
  void LoadTextPalette();

  void WritePort(uint16_t port, uint8_t value);
  uint8_t ReadPort(uint16_t port);

  const DacEntry& Entry(int index) const { return entries_[static_cast<uint8_t>(index)]; }
  void SetEntry(int index, DacEntry entry);
  const std::array<DacEntry, EntryCount>& Entries() const { return entries_; }
  // Names the entries as they are: any write of an entry gives a stamp no
  // DAC has had before, so two reads with the same stamp saw the same colours.
  uint64_t Stamp() const { return stamp_; }

 private:
  void Changed();

  std::array<DacEntry, EntryCount> entries_{};
  uint64_t stamp_ = 0;
  uint8_t readIndex_ = 0;
  uint8_t writeIndex_ = 0;
  int readPhase_ = 0;
  int writePhase_ = 0;
  uint8_t pending_[3] = {0, 0, 0};
};

}  // namespace qm
