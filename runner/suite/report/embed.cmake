# Writes OUTPUT, a C++ source that holds each file of FILES (a list of NAME=PATH) as the
# null-terminated array `const char runner::NAME[]`, for the report page's files
# (runner/suite/report_assets.h). Run as: cmake -DOUTPUT=... -DFILES=... -P embed.cmake
set(source "// Generated from runner/suite/report/ at build time (embed.cmake); do not edit.\n")
string(APPEND source "#include \"runner/suite/report_assets.h\"\n\nnamespace runner {\n")
string(REPLACE "|" ";" FILES "${FILES}")
foreach(entry IN LISTS FILES)
  string(REGEX MATCH "^([A-Za-z_][A-Za-z0-9_]*)=(.+)$" matched "${entry}")
  if(NOT matched)
    message(FATAL_ERROR "embed.cmake: '${entry}' is not NAME=PATH")
  endif()
  set(name "${CMAKE_MATCH_1}")
  file(READ "${CMAKE_MATCH_2}" bytes HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${bytes}")
  # Sixteen bytes a line.
  string(REPEAT "'\\\\x..'," 16 line)
  string(REGEX REPLACE "(${line})" "\\1\n    " bytes "${bytes}")
  string(APPEND source "\nconst char ${name}[] = {\n    ${bytes}'\\0'};\n")
endforeach()
string(APPEND source "\n}  // namespace runner\n")
# Written only when it changed, so that an unchanged page does not rebuild the program.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL source)
  file(WRITE "${OUTPUT}" "${source}")
endif()
