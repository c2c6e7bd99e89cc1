// make pictures: writes the README's pictures into SOURCE_DIR/docs.
//
//   make_pictures SOURCE_DIR
#include <cstdio>
#include <string>

#include "tests/support/png_file.hpp"
#include "tests/support/readme_pictures.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_pictures SOURCE_DIR\n");
    return 2;
  }
  const std::string folder = std::string(argv[1]) + "/" + qm::testing::PicturesFolder + "/";
  const auto pictures = qm::testing::MakeReadmePictures();
  if (pictures.empty()) {
    std::fprintf(stderr, "make_pictures: a run of the reader failed\n");
    return 1;
  }
  for (const qm::testing::Picture& picture : pictures) {
    const std::string path = folder + picture.fileName;
    if (!qm::testing::WritePng(path, picture.image)) {
      std::fprintf(stderr, "make_pictures: cannot write %s\n", path.c_str());
      return 1;
    }
    std::printf("%s\n", path.c_str());
  }
}
