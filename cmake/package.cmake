# The Debian package: `cpack -G DEB` in the build folder makes halvo_<version>_<arch>.deb of the install.
set(CPACK_PACKAGE_NAME halvo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The halvo developers")
set(CPACK_PACKAGE_CONTACT "The halvo developers <halvo@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "warns when a DOS start-up file differs from its copy")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The rest of the description, below the summary that is its first line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "The Halvorix Anti-Virus Warning System compares the three start-up files of\n\
a DOS system, IBMBIO.COM, IBMDOS.COM and COMMAND.COM, with a second copy of\n\
each kept elsewhere, and prints one verdict on a DOS-style text screen. The\n\
two folders are named in halvo.cfg; DOS drive letters reach host folders\n\
through HALVO_DRIVE_* variables. It opens files for reading only.")
# The compiler's notes in .comment are of no use in a package; the binary goes without them, as
# dh_strip leaves it.
install(CODE "execute_process(COMMAND ${CMAKE_OBJCOPY} --remove-section=.comment
                              \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/halvo\")")
# The library dependencies are those the binary really links, as dpkg-shlibdeps (and file) find them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
