// The DAC's port protocol. A read of the data port always follows the read
// index; a write always follows the write index, as on real hardware.
#include "pc/dac.hpp"

namespace qm {

void Dac::Changed() {
  static uint64_t last = 0;
  stamp_ = ++last;
}

void Dac::LoadTextPalette() {
  Changed();
  for (int i = 0; i < 64; ++i) {
    auto component = [i](int highBit, int lowBit) {
      return static_cast<uint8_t>(((i >> highBit) & 1) * 42 + ((i >> lowBit) & 1) * 21);
    };
    entries_[i] = {component(2, 5), component(1, 4), component(0, 3)};
  }
}

void Dac::SetEntry(int index, DacEntry entry) {
  Changed();
  entries_[static_cast<uint8_t>(index)] = {static_cast<uint8_t>(entry.red & 0x3F),
                                           static_cast<uint8_t>(entry.green & 0x3F),
                                           static_cast<uint8_t>(entry.blue & 0x3F)};
}

void Dac::WritePort(uint16_t port, uint8_t value) {
  switch (port) {
    case DacReadIndexPort:
      readIndex_ = value;
      readPhase_ = 0;
      break;
    case DacWriteIndexPort:
      writeIndex_ = value;
      writePhase_ = 0;
      break;
    case DacDataPort:
      pending_[writePhase_++] = value & 0x3F;
      if (writePhase_ == 3) {
        entries_[writeIndex_] = {pending_[0], pending_[1], pending_[2]};
        Changed();
        ++writeIndex_;
        writePhase_ = 0;
      }
      break;
    default:
      break;
  }
}

uint8_t Dac::ReadPort(uint16_t port) {
  if (port != DacDataPort) return 0xFF;
  const DacEntry& e = entries_[readIndex_];
  const uint8_t value = readPhase_ == 0 ? e.red : readPhase_ == 1 ? e.green : e.blue;
  if (++readPhase_ == 3) {
    readPhase_ = 0;
    ++readIndex_;
  }
  return value;
}

}  // namespace qm
