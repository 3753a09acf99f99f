# Prints the size of HALVO.COM and the string space that the segment leaves it, read from the map.
file(SIZE ${PROGRAM} bytes)
file(STRINGS ${MAP} lines REGEX " \\.stringSpace$")
string(REGEX MATCH "^ *[0-9a-f]+ +[0-9a-f]+ +([0-9a-f]+)" found "${lines}")
math(EXPR space "0x${CMAKE_MATCH_1}")
message("HALVO.COM: ${bytes} bytes, string space ${space} bytes")
