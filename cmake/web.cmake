# The browser build (configured with emcmake): the page in QUOX_WEB_DIR/site
# (index.html and the files it loads, nothing else) and the capture tool for
# node, QUOX_WEB_DIR/quox-capture.js. SDL2 and libopenmpt come from
# QUOX_WEB_PREFIX (tools/web/build-libraries.sh); the generated data (font
# table, songs, driver items), pack_exe, and the capture and icons that make
# the page's image and icon, from a native build.
set(QUOX_WEB_PREFIX "" CACHE PATH "SDL2 and libopenmpt built for the browser")
set(QUOX_NATIVE_BUILD "" CACHE PATH "A native build: generated data and pack_exe")
get_filename_component(QUOX_WEB_DIR_DEFAULT ${CMAKE_BINARY_DIR} DIRECTORY)
set(QUOX_WEB_DIR ${QUOX_WEB_DIR_DEFAULT} CACHE PATH "Where the site and the node capture go")
foreach(needed ${QUOX_WEB_PREFIX}/lib/libSDL2.a ${QUOX_WEB_PREFIX}/lib/libopenmpt.a
               ${QUOX_NATIVE_BUILD}/pack_exe ${QUOX_NATIVE_BUILD}/generated/font8x8.cpp
               ${QUOX_NATIVE_BUILD}/quox-capture ${QUOX_NATIVE_BUILD}/generated/icons/32x32/quox.png)
  if(NOT EXISTS ${needed})
    message(FATAL_ERROR "${needed} is missing: build with ./quox.sh web")
  endif()
endforeach()

# emcc runs its JavaScript tools with node, which finds Debian's node modules
# (acorn and others) only there when node itself is not Debian's.
set(CMAKE_CXX_LINKER_LAUNCHER env NODE_PATH=/usr/share/nodejs)

# Exceptions end the program (ProgramEnd) and carry the player's errors.
add_compile_options(-fexceptions)
add_link_options(-fexceptions)

add_library(PkgConfig::SDL2 INTERFACE IMPORTED)
target_include_directories(PkgConfig::SDL2 INTERFACE ${QUOX_WEB_PREFIX}/include/SDL2)
target_link_libraries(PkgConfig::SDL2 INTERFACE ${QUOX_WEB_PREFIX}/lib/libSDL2.a)
add_library(PkgConfig::OPENMPT INTERFACE IMPORTED)
target_include_directories(PkgConfig::OPENMPT INTERFACE ${QUOX_WEB_PREFIX}/include)
target_link_libraries(PkgConfig::OPENMPT INTERFACE ${QUOX_WEB_PREFIX}/lib/libopenmpt.a)
# No threads: the page's audio runs on its own thread, between the show's turns.
add_library(Threads::Threads INTERFACE IMPORTED)

set(GENERATED_DIR ${QUOX_NATIVE_BUILD}/generated)
set(FONT_SOURCE ${GENERATED_DIR}/font8x8.cpp)
set(MODULE1_FILE ${GENERATED_DIR}/module1.gdm)
set(MODULE2_FILE ${GENERATED_DIR}/module2.gdm)
set(DRIVER_FILES
  ${GENERATED_DIR}/gus.drv ${GENERATED_DIR}/sb1x.drv ${GENERATED_DIR}/sb2x.drv
  ${GENERATED_DIR}/sbpro.drv ${GENERATED_DIR}/sb16.drv)
set(PACK_EXE ${QUOX_NATIVE_BUILD}/pack_exe)
set(SPLIT_EXE ${CMAKE_SOURCE_DIR}/tools/web/split-exe.sh)

include(cmake/layers.cmake)
file(GLOB BROWSER_SOURCES CONFIGURE_DEPENDS platform/browser/*.cpp)
target_sources(quox_platform PRIVATE ${BROWSER_SOURCES})

# Library functions SDL2's JavaScript needs (its audio fails to open
# without them).
set(WEB_LIBRARY_FUNCS ${CMAKE_BINARY_DIR}/library-funcs.json)
file(WRITE ${WEB_LIBRARY_FUNCS} "[\"$autoResumeAudioContext\",\"$dynCall\"]")
# The player never calls back into the show, so no sleep is ever below one of
# its functions: they need no ASYNCIFY instrumentation (an eighth less code).
set(ASYNCIFY_REMOVE_LIST ${CMAKE_BINARY_DIR}/asyncify-remove.json)
file(WRITE ${ASYNCIFY_REMOVE_LIST} "[\"OpenMPT::*\",\"openmpt::*\",\"mpt::*\"]")

# The page: the show on the browser platform. ASYNCIFY lets the yield wait
# with emscripten_sleep inside the show's loops.
set(SITE_DIR ${QUOX_WEB_DIR}/site)
set(PAGE_JS ${CMAKE_SOURCE_DIR}/platform/browser/page.js)
set(SOUND_JS ${CMAKE_SOURCE_DIR}/platform/browser/sound.js)
add_executable(quox_page program/browser/main.cpp program/card.cpp program/play.cpp
               program/capture/timeline_line.cpp)
target_include_directories(quox_page PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(quox_page PRIVATE quox_show)
set_target_properties(quox_page PROPERTIES OUTPUT_NAME quox SUFFIX .js LINK_DEPENDS "${PAGE_JS};${SOUND_JS}")
target_link_options(quox_page PRIVATE -sENVIRONMENT=web -sASYNCIFY -sASYNCIFY_STACK_SIZE=262144
  -sASYNCIFY_REMOVE=@${ASYNCIFY_REMOVE_LIST} -sALLOW_MEMORY_GROWTH
  -sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=@${WEB_LIBRARY_FUNCS} "SHELL:--pre-js ${SOUND_JS}" "SHELL:--pre-js ${PAGE_JS}")

# The site: the page's image with its base cell filled in, the resource block
# it carries (which the page puts behind the image as QUOX.EXE), the script.
set(PAGE_DIR $<TARGET_FILE_DIR:quox_page>)
add_custom_command(OUTPUT ${SITE_DIR}/quox.wasm ${SITE_DIR}/quox.res ${SITE_DIR}/quox.js ${SITE_DIR}/index.html
  COMMAND ${CMAKE_COMMAND} -E make_directory ${SITE_DIR}
  COMMAND ${PACK_EXE} ${PAGE_DIR}/quox.wasm ${CMAKE_BINARY_DIR}/page.exe ${MODULE1_FILE} ${MODULE2_FILE} ${DRIVER_FILES}
  COMMAND ${SPLIT_EXE} ${CMAKE_BINARY_DIR}/page.exe ${PAGE_DIR}/quox.wasm ${SITE_DIR}/quox.wasm ${SITE_DIR}/quox.res
  COMMAND ${CMAKE_COMMAND} -E copy ${PAGE_DIR}/quox.js ${SITE_DIR}/quox.js
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/platform/browser/index.html ${SITE_DIR}/index.html
  DEPENDS quox_page ${PACK_EXE} ${SPLIT_EXE} ${MODULE1_FILE} ${MODULE2_FILE} ${DRIVER_FILES}
          ${CMAKE_SOURCE_DIR}/platform/browser/index.html
  COMMENT "The page in ${SITE_DIR}")
# The page's image for links (the title picture, from the native capture)
# and its icon (the desktop's, from the native build's icon generator).
set(NATIVE_CAPTURE ${QUOX_NATIVE_BUILD}/quox-capture)
set(TITLE_FRAMES ${CMAKE_BINARY_DIR}/title-frames)
set(TITLE_SECOND 21)  # the title with its frame drawn
add_custom_command(OUTPUT ${SITE_DIR}/quox.png ${SITE_DIR}/icon.png
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${TITLE_FRAMES}
  COMMAND ${CMAKE_COMMAND} -E env ULTRASND=1 BLASTER= ${NATIVE_CAPTURE} --out ${TITLE_FRAMES} --no-audio --fps 1
          --until ${TITLE_SECOND}.5
  COMMAND ${CMAKE_COMMAND} -E copy ${TITLE_FRAMES}/frames/0000${TITLE_SECOND}.png ${SITE_DIR}/quox.png
  COMMAND ${CMAKE_COMMAND} -E copy ${GENERATED_DIR}/icons/32x32/quox.png ${SITE_DIR}/icon.png
  DEPENDS ${NATIVE_CAPTURE} ${GENERATED_DIR}/icons/32x32/quox.png
  COMMENT "The page's image and icon")
add_custom_target(site ALL DEPENDS ${SITE_DIR}/quox.wasm ${SITE_DIR}/quox.res ${SITE_DIR}/quox.js
                                   ${SITE_DIR}/index.html ${SITE_DIR}/quox.png ${SITE_DIR}/icon.png)

# The capture tool under node: the headless platform; no video (no program
# can be started) and no PNG frames. Its QUOX.EXE is its own image (with the
# base cell filled in) and the resource block, beside quox-capture.js.
file(GLOB WEB_CAPTURE_SOURCES CONFIGURE_DEPENDS program/capture/*.cpp)
list(FILTER WEB_CAPTURE_SOURCES EXCLUDE REGEX "/(video|frames|repeat_mux)\\.cpp$")
set(CAPTURE_JS ${CMAKE_SOURCE_DIR}/program/browser/capture-node.js)
add_executable(quox_capture_node program/browser/capture_main.cpp program/card.cpp program/option_reader.cpp
               ${WEB_CAPTURE_SOURCES})
target_include_directories(quox_capture_node PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(quox_capture_node PRIVATE quox_show)
set_target_properties(quox_capture_node PROPERTIES OUTPUT_NAME quox-capture SUFFIX .js LINK_DEPENDS ${CAPTURE_JS})
file(WRITE ${CMAKE_BINARY_DIR}/capture-library-funcs.json "[\"$ENV\"]")
target_link_options(quox_capture_node PRIVATE -sENVIRONMENT=node -sNODERAWFS -sEXIT_RUNTIME -sALLOW_MEMORY_GROWTH
  -sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=@${CMAKE_BINARY_DIR}/capture-library-funcs.json --pre-js ${CAPTURE_JS})

set(CAPTURE_DIR $<TARGET_FILE_DIR:quox_capture_node>)
add_custom_command(OUTPUT ${QUOX_WEB_DIR}/quox-capture.js ${QUOX_WEB_DIR}/quox-capture.wasm ${QUOX_WEB_DIR}/QUOX.EXE
  COMMAND ${PACK_EXE} ${CAPTURE_DIR}/quox-capture.wasm ${QUOX_WEB_DIR}/QUOX.EXE ${MODULE1_FILE} ${MODULE2_FILE} ${DRIVER_FILES}
  COMMAND ${SPLIT_EXE} ${QUOX_WEB_DIR}/QUOX.EXE ${CAPTURE_DIR}/quox-capture.wasm ${QUOX_WEB_DIR}/quox-capture.wasm
          ${CMAKE_BINARY_DIR}/capture-block.bin
  COMMAND ${CMAKE_COMMAND} -E copy ${CAPTURE_DIR}/quox-capture.js ${QUOX_WEB_DIR}/quox-capture.js
  DEPENDS quox_capture_node ${PACK_EXE} ${SPLIT_EXE} ${MODULE1_FILE} ${MODULE2_FILE} ${DRIVER_FILES}
  COMMENT "The capture for node in ${QUOX_WEB_DIR}")
add_custom_target(node_capture ALL DEPENDS ${QUOX_WEB_DIR}/quox-capture.js ${QUOX_WEB_DIR}/quox-capture.wasm
                                           ${QUOX_WEB_DIR}/QUOX.EXE)

# The lens frame's host time under node (bench/lens_frame.cpp).
add_executable(lens_frame_node bench/lens_frame.cpp)
target_include_directories(lens_frame_node PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(lens_frame_node PRIVATE quox_show)
set_target_properties(lens_frame_node PROPERTIES OUTPUT_NAME lens_frame SUFFIX .js
                      RUNTIME_OUTPUT_DIRECTORY ${QUOX_WEB_DIR})
target_link_options(lens_frame_node PRIVATE -sENVIRONMENT=node -sSINGLE_FILE -sALLOW_MEMORY_GROWTH)
