# Compresses every file of the page build into a generated table compiled into the program.
add_executable(embed_page ${CMAKE_SOURCE_DIR}/tools/embed_page.cpp)
target_link_libraries(embed_page PRIVATE PkgConfig::DEPS OpenSSL::Crypto)
set(PAGE_TABLE_CPP ${CMAKE_BINARY_DIR}/generated/page_table.cpp)
add_custom_command(
  OUTPUT ${PAGE_TABLE_CPP}
  COMMAND embed_page ${UI_DIST} ${PAGE_TABLE_CPP}
  DEPENDS embed_page ${UI_DIST}/.stamp
  COMMENT "Embedding the page files")
add_library(vespra_page STATIC ${PAGE_TABLE_CPP})
target_link_libraries(vespra_page PRIVATE vespra_shell)
add_dependencies(vespra_page ui_dist)
