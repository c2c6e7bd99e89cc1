// The README's pictures in docs/ are what make pictures makes now: the
// reader's screens rendered again here, pixel for pixel.
#include "tests/support/readme_pictures.hpp"

#include <gtest/gtest.h>

#include "tests/support/png_file.hpp"

namespace qm {
namespace {

TEST(ReadmePictures, TheCommittedFilesAreWhatMakePicturesMakes) {
  const auto pictures = testing::MakeReadmePictures();
  ASSERT_EQ(pictures.size(), 4u);
  for (const testing::Picture& picture : pictures) {
    SCOPED_TRACE(picture.fileName);
    EXPECT_EQ(picture.image.width, 720);
    EXPECT_EQ(picture.image.height, 400);
    const auto committed = testing::ReadPng(std::string(QM_SOURCE_DIR) + "/" +
                                            testing::PicturesFolder + "/" + picture.fileName);
    ASSERT_TRUE(committed.has_value()) << "run make pictures";
    EXPECT_TRUE(*committed == picture.image) << "run make pictures";
  }
}

}  // namespace
}  // namespace qm
