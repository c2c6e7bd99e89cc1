#include "tests/support/run_record.hpp"

#include <cstdint>
#include <fstream>

namespace qm::testing {

namespace {

template <typename T>
void Put(std::ofstream& out, const T& value) {
  out.write(reinterpret_cast<const char*>(&value), sizeof value);
}
template <typename T>
bool Get(std::ifstream& in, T& value) {
  return static_cast<bool>(in.read(reinterpret_cast<char*>(&value), sizeof value));
}
void PutBytes(std::ofstream& out, const void* data, uint32_t size) {
  Put(out, size);
  out.write(static_cast<const char*>(data), size);
}
template <typename Container>
bool GetBytes(std::ifstream& in, Container& bytes) {
  uint32_t size = 0;
  if (!Get(in, size)) return false;
  bytes.resize(size);
  return size == 0 || static_cast<bool>(in.read(reinterpret_cast<char*>(bytes.data()), size));
}

}  // namespace

std::vector<const PresentedFrame*> RunRecord::KeyReads() const {
  std::vector<const PresentedFrame*> reads;
  for (const PresentedFrame& f : frames)
    if (f.atKeyRead) reads.push_back(&f);
  return reads;
}

std::string RunRecord::RowText(const PresentedFrame& frame, int row) {
  std::string text;
  for (int column = 0; column < frame.columns; ++column)
    text += static_cast<char>(frame.screen[(row - 1) * 160 + column * 2]);
  return text;
}

uint8_t RunRecord::AttrAt(const PresentedFrame& frame, int column, int row) {
  return frame.screen[(row - 1) * 160 + (column - 1) * 2 + 1];
}

bool WriteRunRecord(const std::string& path, const RunRecord& record) {
  std::ofstream out(path, std::ios::binary);
  Put(out, record.exitCode);
  Put(out, record.modeSets);
  PutBytes(out, record.stdoutText.data(), static_cast<uint32_t>(record.stdoutText.size()));
  Put(out, static_cast<uint32_t>(record.frames.size()));
  for (const PresentedFrame& f : record.frames) {
    Put(out, f.timeMs);
    Put(out, f.mode);
    Put(out, f.columns);
    Put(out, f.rows);
    Put(out, f.palette);
    Put(out, f.cursorColumn);
    Put(out, f.cursorRow);
    Put(out, f.cursorStart);
    Put(out, f.cursorEnd);
    Put(out, f.atKeyRead);
    Put(out, f.heapInUse);
    Put(out, f.heapBlocks);
    PutBytes(out, f.screen.data(), static_cast<uint32_t>(f.screen.size()));
  }
  return static_cast<bool>(out);
}

bool ReadRunRecord(const std::string& path, RunRecord& record) {
  std::ifstream in(path, std::ios::binary);
  uint32_t count = 0;
  if (!Get(in, record.exitCode) || !Get(in, record.modeSets) || !GetBytes(in, record.stdoutText) ||
      !Get(in, count))
    return false;
  record.frames.resize(count);
  for (PresentedFrame& f : record.frames) {
    if (!Get(in, f.timeMs) || !Get(in, f.mode) || !Get(in, f.columns) || !Get(in, f.rows) ||
        !Get(in, f.palette) || !Get(in, f.cursorColumn) || !Get(in, f.cursorRow) ||
        !Get(in, f.cursorStart) || !Get(in, f.cursorEnd) || !Get(in, f.atKeyRead) ||
        !Get(in, f.heapInUse) || !Get(in, f.heapBlocks) || !GetBytes(in, f.screen))
      return false;
  }
  return true;
}

}  // namespace qm::testing
