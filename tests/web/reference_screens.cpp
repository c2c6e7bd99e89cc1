// The screens the web page's test expects, drawn by the renderer from the
// reader on the test host: the menu at its first key read, article 3 at its
// top (Down, Down, Enter), the menu it goes back to (Esc, the brackets on
// article 3) and the credits at the end (Esc). Each goes
// to OUT/<name>.pam (PAM, RGB_ALPHA), a format a test reads with no library.
//
//   web_reference_screens OUT
#include <cstdio>
#include <string>

#include "render/renderer.hpp"
#include "render/text_screen.hpp"
#include "tests/support/run_program.hpp"

namespace {

bool WritePam(const std::string& path, const qm::Image& image) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  std::fprintf(file, "P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n",
               image.width, image.height);
  const bool written =
      std::fwrite(image.rgba.data(), 1, image.rgba.size(), file) == image.rgba.size();
  return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: web_reference_screens OUT\n");
    return 2;
  }
  const std::string out = argv[1];
  const qm::testing::RunRecord run =
      qm::testing::RunProgram({"--key-reads-only", "--ext", "80", "--ext", "80", "--key", "13",
                               "--key", "27", "--key", "27"});
  const auto reads = run.KeyReads();
  if (run.exitCode != 0 || reads.size() < 2) {
    std::fprintf(stderr, "web_reference_screens: the run failed (exit code %d)\n", run.exitCode);
    return 1;
  }
  // The last key read is the menu's, before the Esc that ends; the one
  // before it is the article's.
  const auto write = [&out](const char* name, const qm::PresentedFrame& frame) {
    return WritePam(out + "/" + name + ".pam", qm::Render(qm::ScreenOf(frame)));
  };
  const bool written = write("menu", *reads.front()) &&
                       write("article", *reads[reads.size() - 2]) && write("back", *reads.back()) &&
                       write("credits", run.Final());
  if (!written) std::fprintf(stderr, "web_reference_screens: cannot write into %s\n", out.c_str());
  return written ? 0 : 1;
}
