// The pictures the README shows: the reader driven on the test host to a
// few resting points, each screen rendered as the VGA shows it. make
// pictures writes them into docs/; a test renders them again and compares
// them with the committed files.
#pragma once

#include <string>
#include <vector>

#include "render/renderer.hpp"

namespace qm::testing {

// Where the README's pictures live, from the source tree's root.
inline constexpr const char* PicturesFolder = "docs";

struct Picture {
  std::string fileName;  // inside PicturesFolder
  Image image;
};

// Every picture, in the README's order; a screen with a blinking cell
// gives one picture for each blink phase. Empty when a run fails.
std::vector<Picture> MakeReadmePictures();

}  // namespace qm::testing
