# Installing the reader and packing it as a Debian package (make package).
include(GNUInstallDirs)
install(TARGETS quillmoor RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillmoor)
set(CPACK_PACKAGE_VENDOR "Quillmoor")
set(CPACK_PACKAGE_CONTACT "Quillmoor developers <developers@quillmoor.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
  "Quillmoor is the reader program for volume 8 of Quillmoor Magazine, an electronic\nmagazine in the style of the 1990s. Its thirteen articles are built in: pick one\nfrom the menu and read it in a full-screen viewer, with the code page 437 glyphs,\nthe VGA colours, palette fades and wipes of a DOS text screen.")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the binary links, as dpkg-dev reads them off it.
find_program(QUILLMOOR_SHLIBDEPS dpkg-shlibdeps)
if(QUILLMOOR_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)
