# The icon, drawn at build time from the show's logo glyphs by make_icon: the
# PNGs installed for the desktop and the window's own copy as C++ source.
add_executable(make_icon tools/make_icon.cpp)
target_include_directories(make_icon PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(make_icon PRIVATE quox_show)

set(ICON_DIR ${GENERATED_DIR}/icons)
set(ICON_FILES ${ICON_DIR}/32x32/quox.png ${ICON_DIR}/256x256/quox.png)
set(WINDOW_ICON_SOURCE ${ICON_DIR}/window_icon.cpp)
add_custom_command(OUTPUT ${ICON_FILES} ${WINDOW_ICON_SOURCE}
  COMMAND make_icon ${ICON_DIR}
  DEPENDS make_icon
  COMMENT "Icons from the logo glyphs")
add_custom_target(icons ALL DEPENDS ${ICON_FILES} ${WINDOW_ICON_SOURCE})
