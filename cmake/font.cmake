# The 8 x 8 font table, taken from the IBM PC ROM font of fonts-pc at build time.
set(FONT_SOURCE ${GENERATED_DIR}/font8x8.cpp)
if(EXISTS ${CMAKE_SOURCE_DIR}/tools/make_font.cpp)
  add_executable(make_font tools/make_font.cpp)
  target_link_libraries(make_font PRIVATE PkgConfig::FREETYPE)
  add_custom_command(OUTPUT ${FONT_SOURCE}
    COMMAND make_font /usr/share/fonts/pc/Px_IBM_CGA.ttf ${FONT_SOURCE}
    DEPENDS make_font
    COMMENT "Font table from Px_IBM_CGA")
else()
  file(WRITE ${FONT_SOURCE} "#include <cstdint>\nextern const uint8_t Font8x8[256][8];\nconst uint8_t Font8x8[256][8] = {};\n")
endif()
