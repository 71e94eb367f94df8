# The layers, each a library that sees only its own folders and the layers
# below it: show and scenes, then surface and sound, then platform.
#
# A layer's include root (build/layers/LIBRARY) holds links to its own
# folders only; a library gets its own root and, through its links, the roots
# of the layers it is built on. So `#include "surface/text.h"` in platform/
# names no file and fails to build.
function(quox_layer_root target)
  set(root ${CMAKE_BINARY_DIR}/layers/${target})
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root})
  foreach(folder ${ARGN})
    get_filename_component(parent ${root}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PUBLIC ${root})
endfunction()

# A root that holds links to the files of one folder and none of its
# subfolders, which are layers of their own (program/ and program/capture/).
function(quox_layer_files_root target folder)
  set(root ${CMAKE_BINARY_DIR}/layers/${target})
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root}/${folder})
  file(GLOB entries LIST_DIRECTORIES false CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}/${folder}
       ${CMAKE_SOURCE_DIR}/${folder}/*)
  foreach(entry ${entries})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder}/${entry} ${root}/${folder}/${entry} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PUBLIC ${root})
endfunction()

# The platform: the machine's state, the period machine, the live and headless
# back ends, the audio output (PipeWire, PulseAudio, ALSA or SDL2), the PNG writer; the ROM
# font table.
file(GLOB PLATFORM_SOURCES CONFIGURE_DEPENDS platform/*.cpp)
if(EMSCRIPTEN)
  # The page has Web Audio, and no PNG library.
  list(REMOVE_ITEM PLATFORM_SOURCES ${CMAKE_SOURCE_DIR}/platform/audio_pulse.cpp
       ${CMAKE_SOURCE_DIR}/platform/audio_pipewire.cpp ${CMAKE_SOURCE_DIR}/platform/audio_alsa.cpp
       ${CMAKE_SOURCE_DIR}/platform/audio_feed.cpp ${CMAKE_SOURCE_DIR}/platform/png_file.cpp)
elseif(WIN32)
  # Windows has no PulseAudio, PipeWire or ALSA, and its console is
  # platform/windows/terminal.cpp.
  list(REMOVE_ITEM PLATFORM_SOURCES ${CMAKE_SOURCE_DIR}/platform/audio_pulse.cpp
       ${CMAKE_SOURCE_DIR}/platform/audio_pipewire.cpp ${CMAKE_SOURCE_DIR}/platform/audio_alsa.cpp
       ${CMAKE_SOURCE_DIR}/platform/audio_feed.cpp ${CMAKE_SOURCE_DIR}/platform/terminal.cpp)
endif()
add_library(quox_platform STATIC ${PLATFORM_SOURCES} ${FONT_SOURCE})
quox_layer_root(quox_platform platform)
target_link_libraries(quox_platform PUBLIC PkgConfig::SDL2 Threads::Threads)
if(WIN32)
  target_link_libraries(quox_platform PUBLIC PkgConfig::PNG)
elseif(NOT EMSCRIPTEN)
  # Full screen without a window manager places the X11 window itself.
  target_link_libraries(quox_platform PUBLIC PkgConfig::PULSE PkgConfig::PIPEWIRE PkgConfig::ALSA PkgConfig::X11
                        PkgConfig::PNG)
endif()

# The surface: drawing, text, keys, clock and numbers, on the platform.
file(GLOB SURFACE_SOURCES CONFIGURE_DEPENDS surface/*.cpp)
add_library(quox_surface STATIC ${SURFACE_SOURCES})
quox_layer_root(quox_surface surface)
target_link_libraries(quox_surface PUBLIC quox_platform)

# The music engine and the resource block, on the platform.
file(GLOB SOUND_SOURCES CONFIGURE_DEPENDS sound/*.cpp)
add_library(quox_sound STATIC ${SOUND_SOURCES})
quox_layer_root(quox_sound sound)
target_link_libraries(quox_sound PUBLIC quox_platform PkgConfig::OPENMPT)

# The show and its scenes, on the surface and the engine.
file(GLOB SHOW_SOURCES CONFIGURE_DEPENDS show/*.cpp scenes/*.cpp)
add_library(quox_show STATIC ${SHOW_SOURCES})
quox_layer_root(quox_show show scenes)
target_link_libraries(quox_show PUBLIC quox_surface quox_sound)
