# The Debian package: everything `cmake --install` lays out, under /usr.
#   cd build && cpack -G DEB        -> splicora_<version>_<arch>.deb
# The libraries it needs come from dpkg-shlibdeps run on the built programs;
# only what is loaded at run time without being linked is named here.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "splicora")
# All four parts (CPack would keep three).
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Splicora developers")
# No address is published until there is one.
set(CPACK_PACKAGE_CONTACT "Splicora developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION "Splicora joins two clips into one movie. Each clip is a video or a still
image with its own sound, trimmed to a start and an end time, and one of
many transitions runs between them. The result is previewed in the window
and saved as AVI, MPEG, WMV, MOV, MP4 or MKV at a chosen size and frame
rate. splicora-join makes the same movie from a shell.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
# The package carries the programs without their debugging sections.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_SECTION "video")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt finds its window system through a plugin it loads at start-up, and the
# help page opens with xdg-open: neither shows up as a linked library.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")

# The licence: GPL-3.0-or-later, as the FFmpeg build it links is GPL.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/splicora)

include(CPack)
