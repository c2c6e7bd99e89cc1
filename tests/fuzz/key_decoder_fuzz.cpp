// libFuzzer's entry for the key decoder: each input is a script of calls
// (key_decoder_check.hpp). A broken relation is printed and aborts, so that
// libFuzzer keeps the input as a crasher.
#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/key_decoder_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string broken = qm::fuzz::CheckKeyDecoder({data, size});
  if (!broken.empty()) {
    std::fprintf(stderr, "key decoder: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
