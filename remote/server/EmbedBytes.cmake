# cmake -DINPUT=<file> -DOUTPUT=<file.cc> -DNAME=<identifier> -P EmbedBytes.cmake
# Writes a C++ source that defines tovik_server::NAME, the bytes of INPUT,
# and NAME##Size, their count.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n  " bytes "${bytes}")
file(WRITE ${OUTPUT} "// Generated from ${INPUT} by EmbedBytes.cmake; do not edit.
#include <cstddef>

namespace tovik_server {

extern const unsigned char ${NAME}[] = {
  ${bytes}};
extern const std::size_t ${NAME}Size = ${size};

}  // namespace tovik_server
")
