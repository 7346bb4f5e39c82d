# SPDX-License-Identifier: GPL-2.0-or-later
# Writes the text file INPUT into the C++ header OUTPUT as
#   inline constexpr char NAME[] = "...";
# so that a program carries a file of the source tree (a shader) in itself.
#   cmake -DINPUT=... -DOUTPUT=... -DNAME=... -P embed_text.cmake
file(READ "${INPUT}" text)
string(REPLACE "\\" "\\\\" text "${text}")
string(REPLACE "\"" "\\\"" text "${text}")
string(REPLACE "\n" "\\n\"\n    \"" text "${text}")
get_filename_component(source "${INPUT}" NAME)
file(WRITE "${OUTPUT}.new"
  "// Generated from ${source} at build time; edit that file, not this one.\n"
  "#pragma once\n"
  "inline constexpr char ${NAME}[] =\n    \"${text}\";\n")
# Rewritten only when it changes, so that what includes it is not built again.
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
