# The Debian package: `cpack -G DEB` in a configured tree (scripts/package does it all).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME trelvano)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Trelvano developers <trelvano@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Watch what is trending on Douyin")
set(CPACK_PACKAGE_DESCRIPTION
    "Shows four public billboards of the short-video service Douyin and plays any row in an\
 embedded player, keeping on through the list in order, at random or in a loop. It resolves\
 pasted share links and lists every work of a user with its figures.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
# Libraries the program links (libmpv among them) are found by dpkg-shlibdeps; the trust store
# the media and the documents are checked against is named.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ca-certificates")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei | fonts-noto-cjk, xdg-utils")
include(CPack)
