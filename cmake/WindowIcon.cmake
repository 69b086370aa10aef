# Compiles the window icon into the program (the shipped program reads no files for its window).
set(ICON_PNG ${CMAKE_SOURCE_DIR}/icons/128x128.png)
set(ICON_CPP ${CMAKE_BINARY_DIR}/generated/window_icon.cpp)
add_custom_command(
  OUTPUT ${ICON_CPP}
  COMMAND ${CMAKE_COMMAND} -DIN=${ICON_PNG} -DOUT=${ICON_CPP} -P ${CMAKE_SOURCE_DIR}/cmake/EmbedBytes.cmake
  DEPENDS ${ICON_PNG} ${CMAKE_SOURCE_DIR}/cmake/EmbedBytes.cmake)
target_sources(vespra_gui PRIVATE ${ICON_CPP})
