// Renderer images as PNG files, through libpng; only the pictures tool and
// the tests link it.
#pragma once

#include <optional>
#include <string>

#include "render/renderer.hpp"

namespace qm::testing {

bool WritePng(const std::string& path, const Image& image);
// The file's pixels as RGBA, or nothing when it is no readable PNG.
std::optional<Image> ReadPng(const std::string& path);

}  // namespace qm::testing
