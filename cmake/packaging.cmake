# Installing the reader and packing it as a Debian package (make package):
# the binary, and in share/doc/quillmoor the machine-readable copyright
# (from LICENSE and render/VGA_FONT_LICENSE) and the changelog (from NEWS.md),
# as a distribution's package carries them.
include(GNUInstallDirs)

# The reader hardened as a distribution builds it: checked buffer functions
# in every optimised build of its code (they need the optimiser), every
# symbol bound at start so that the relocations can be made read-only.
foreach(part quillmoor quillmoor_pc quillmoor_terminal quillmoor_screen quillmoor_menu
    quillmoor_issue quillmoor_shell)
  target_compile_options(${part} PRIVATE
    $<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2>)
endforeach()
target_link_options(quillmoor PRIVATE LINKER:-z,relro,-z,now)

install(TARGETS quillmoor RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install drops the compiler's notes too, as Debian's strip does.
if(CMAKE_OBJCOPY)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment --remove-section=.note
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/quillmoor\"
        COMMAND_ERROR_IS_FATAL ANY)
    endif()")
endif()

set(QUILLMOOR_CONTACT "Quillmoor developers <developers@quillmoor.example>")
set(packageDocDir ${CMAKE_INSTALL_DATAROOTDIR}/doc/quillmoor)
set(packageDocBuild ${CMAKE_BINARY_DIR}/package-doc)

# A licence's text as a copyright file's paragraph holds it: from its first
# line of terms on, each line indented one space, a blank line as " .".
function(QuillmoorLicenceText file firstWords out)
  file(READ ${file} text)
  string(FIND "${text}" "${firstWords}" start)
  if(start LESS 0)
    message(FATAL_ERROR "${file}: no \"${firstWords}\"")
  endif()
  string(SUBSTRING "${text}" ${start} -1 text)
  string(STRIP "${text}" text)
  string(REGEX REPLACE "\n[ \t]*\n" "\n.\n" text "${text}")
  string(REPLACE "\n" "\n " text "${text}")
  set(${out} " ${text}" PARENT_SCOPE)
endfunction()

# The day of the week of a date, as a changelog writes it (Sakamoto's method).
function(QuillmoorWeekday year month day out)
  set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  math(EXPR index "${month} - 1")
  list(GET offsets ${index} offset)
  if(month LESS 3)
    math(EXPR year "${year} - 1")
  endif()
  math(EXPR weekday "(${year} + ${year} / 4 - ${year} / 100 + ${year} / 400 + ${offset} + ${day}) % 7")
  set(names Sun Mon Tue Wed Thu Fri Sat)
  list(GET names ${weekday} name)
  set(${out} ${name} PARENT_SCOPE)
endfunction()

# NEWS.md as a Debian changelog: each "## VERSION (YYYY-MM-DD)" an entry,
# each "- " item a "  * " line, its "  " lines following it. Anything else
# within a release is refused, so that the file keeps the shape the package
# reads; the newest release must be the project's version.
function(QuillmoorChangelog news out)
  set(monthNames Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  file(READ ${news} text)
  # Lines as a list: a semicolon of the text must not split one.
  string(REPLACE ";" "<semicolon>" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(changelog "")
  set(trailer "")
  set(newest "")
  set(lineNumber 0)
  foreach(line IN LISTS lines)
    math(EXPR lineNumber "${lineNumber} + 1")
    string(REPLACE "<semicolon>" ";" line "${line}")
    if(line MATCHES "^## ([0-9][0-9.]*) \\(([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])\\)$")
      set(version ${CMAKE_MATCH_1})
      set(year ${CMAKE_MATCH_2})
      set(dayText ${CMAKE_MATCH_4})
      math(EXPR month "${CMAKE_MATCH_3}")
      math(EXPR day "${CMAKE_MATCH_4}")
      QuillmoorWeekday(${year} ${month} ${day} weekday)
      math(EXPR monthIndex "${month} - 1")
      list(GET monthNames ${monthIndex} monthName)
      if(newest STREQUAL "")
        set(newest ${version})
      endif()
      string(APPEND changelog "${trailer}quillmoor (${version}) unstable; urgency=medium\n\n")
      set(trailer "\n -- ${QUILLMOOR_CONTACT}  ${weekday}, ${dayText} ${monthName} ${year} 00:00:00 +0000\n\n")
    elseif(newest STREQUAL "" OR line STREQUAL "")
      # The file's own heading and preamble, and the blank lines between items.
    elseif(line MATCHES "^- (.+)$")
      string(APPEND changelog "  * ${CMAKE_MATCH_1}\n")
    elseif(line MATCHES "^  ([^ ].*)$")
      string(APPEND changelog "    ${CMAKE_MATCH_1}\n")
    else()
      message(FATAL_ERROR "${news}:${lineNumber}: neither a release, an item nor an item's line")
    endif()
  endforeach()
  if(NOT newest STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "${news}: the newest release is '${newest}', the project is ${PROJECT_VERSION}")
  endif()
  string(REGEX REPLACE "\n+$" "\n" trailer "${trailer}")
  file(WRITE ${out} "${changelog}${trailer}")
endfunction()

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/NEWS.md ${PROJECT_SOURCE_DIR}/LICENSE
  ${PROJECT_SOURCE_DIR}/render/VGA_FONT_LICENSE ${PROJECT_SOURCE_DIR}/doc/copyright.in)
QuillmoorChangelog(${PROJECT_SOURCE_DIR}/NEWS.md ${packageDocBuild}/changelog)
QuillmoorLicenceText(${PROJECT_SOURCE_DIR}/LICENSE "Permission is hereby granted" QM_MIT_TEXT)
QuillmoorLicenceText(${PROJECT_SOURCE_DIR}/render/VGA_FONT_LICENSE "Permission is hereby granted"
  QM_FONT_TEXT)
set(QM_CONTACT "${QUILLMOOR_CONTACT}")
configure_file(${PROJECT_SOURCE_DIR}/doc/copyright.in ${packageDocBuild}/copyright @ONLY)

# Compressed as Debian's packages carry a changelog, where gzip is at hand
# (doc/ found it for the manual page).
if(QUILLMOOR_GZIP)
  add_custom_command(OUTPUT ${packageDocBuild}/changelog.gz
    COMMAND ${QUILLMOOR_GZIP} -9 -n -k -f ${packageDocBuild}/changelog
    DEPENDS ${packageDocBuild}/changelog
    COMMENT "Compressing the changelog"
    VERBATIM)
  add_custom_target(quillmoor_changelog ALL DEPENDS ${packageDocBuild}/changelog.gz)
  set(installedChangelog ${packageDocBuild}/changelog.gz)
else()
  set(installedChangelog ${packageDocBuild}/changelog)
endif()
install(FILES ${packageDocBuild}/copyright ${installedChangelog} DESTINATION ${packageDocDir})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillmoor)
set(CPACK_PACKAGE_VENDOR "Quillmoor developers")
set(CPACK_PACKAGE_CONTACT "${QUILLMOOR_CONTACT}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# Lines of at most 72 columns: the control file indents each by one.
set(CPACK_PACKAGE_DESCRIPTION
  "Quillmoor is the reader program for volume 8 of Quillmoor Magazine, an\nelectronic magazine in the style of the 1990s. Its thirteen articles are\nbuilt in: pick one from the menu and read it in a full-screen viewer,\nwith the code page 437 glyphs, the VGA colours, palette fades and wipes\nof a DOS text screen. It needs a terminal of 80 x 24 that speaks UTF-8,\nin any colour depth.")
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
