# The DOS distribution: `dist` makes halvo-dos.zip with HALVO.COM, a sample HALVO.CFG and README.TXT,
# 8.3 names and CR LF line ends, each file stored rather than deflated: PKUNZIP 1.x, from before
# deflate, extracts only what it knows, and every DOS unzip knows a stored file. It exists
# only where the DOS build does, since it packs that build's HALVO.COM.
if(NOT TARGET halvo_dos)
  return()
endif()
find_program(HALVO_ZIP zip)
if(NOT HALVO_ZIP)
  message(STATUS "halvo-dos.zip: not made, zip not found (Debian: zip)")
  return()
endif()
set(stage ${CMAKE_BINARY_DIR}/dist)
set(zipFile ${CMAKE_BINARY_DIR}/halvo-dos.zip)
add_custom_command(
  OUTPUT ${zipFile}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage} ${zipFile}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}
  COMMAND ${CMAKE_COMMAND} -E copy ${HALVO_COM} ${stage}/HALVO.COM
  COMMAND ${CMAKE_COMMAND} -DINPUT=${CMAKE_SOURCE_DIR}/doc/dos/HALVO.CFG -DOUTPUT=${stage}/HALVO.CFG
          -P ${CMAKE_SOURCE_DIR}/cmake/crlf.cmake
  COMMAND ${CMAKE_COMMAND} -DINPUT=${CMAKE_SOURCE_DIR}/doc/dos/README.TXT -DOUTPUT=${stage}/README.TXT
          -P ${CMAKE_SOURCE_DIR}/cmake/crlf.cmake
  # -0: stored; -k: DOS names and attributes only; -X: no extra fields; -D: no folder entries.
  COMMAND ${CMAKE_COMMAND} -E chdir ${stage} ${HALVO_ZIP} -q -0 -k -X -D ${zipFile} HALVO.COM HALVO.CFG README.TXT
  DEPENDS halvo_dos ${HALVO_COM} ${CMAKE_SOURCE_DIR}/doc/dos/HALVO.CFG ${CMAKE_SOURCE_DIR}/doc/dos/README.TXT
          ${CMAKE_SOURCE_DIR}/cmake/crlf.cmake
  COMMENT "Packing halvo-dos.zip"
  VERBATIM)
# Built with everything, since the install ships it beside HALVO.COM.
add_custom_target(dist ALL DEPENDS ${zipFile})
install(FILES ${zipFile} DESTINATION ${CMAKE_INSTALL_DATADIR}/halvo)
