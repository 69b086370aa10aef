# Writes IN as the byte array vespra::shell::kWindowIcon in OUT.
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" len)
math(EXPR size "${len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE ${OUT} "#include <cstddef>\nnamespace vespra::shell {\nextern const unsigned char kWindowIcon[] = {${bytes}};\nextern const std::size_t kWindowIconSize = ${size};\n}\n")
