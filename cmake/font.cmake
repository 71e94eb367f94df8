# The 8 x 8 font table, taken from the IBM PC ROM font of fonts-pc at build time.
set(FONT_SOURCE ${GENERATED_DIR}/font8x8.cpp)
set(FONT_FILE /usr/share/fonts/pc/Px_IBM_CGA.ttf)
if(NOT EXISTS ${FONT_FILE})
  message(FATAL_ERROR "${FONT_FILE} is missing: install the Debian package fonts-pc")
endif()
add_executable(make_font tools/make_font.cpp)
target_include_directories(make_font PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(make_font PRIVATE PkgConfig::FREETYPE)
add_custom_command(OUTPUT ${FONT_SOURCE}
  COMMAND make_font ${FONT_FILE} ${FONT_SOURCE}
  DEPENDS make_font ${FONT_FILE}
  COMMENT "Font table from Px_IBM_CGA")
