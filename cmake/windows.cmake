# The Windows build (cmake/windows-toolchain.cmake, mingw-w64): QUOX.EXE, one
# static program with its resource block, and the zip to hand out. SDL2,
# libopenmpt, libpng and glibc's long double sine and cosine come from
# QUOX_WINDOWS_PREFIX (tools/windows/build-libraries.sh); the generated data
# (font table, songs, driver items, icons) and pack_exe from a native build.
set(QUOX_WINDOWS_PREFIX "" CACHE PATH "SDL2, libopenmpt and libpng built for Windows")
set(QUOX_NATIVE_BUILD "" CACHE PATH "A native build: generated data and pack_exe")
get_filename_component(QUOX_WINDOWS_DIR_DEFAULT ${CMAKE_BINARY_DIR} DIRECTORY)
set(QUOX_WINDOWS_DIR ${QUOX_WINDOWS_DIR_DEFAULT} CACHE PATH "Where QUOX.EXE, quox-capture.exe and the zip go")
foreach(needed ${QUOX_WINDOWS_PREFIX}/lib/libSDL2.a ${QUOX_WINDOWS_PREFIX}/lib/libopenmpt.a
               ${QUOX_WINDOWS_PREFIX}/lib/libpng16.a ${QUOX_WINDOWS_PREFIX}/lib/libglibc-trig.a
               ${QUOX_NATIVE_BUILD}/pack_exe ${QUOX_NATIVE_BUILD}/generated/font8x8.cpp
               ${QUOX_NATIVE_BUILD}/generated/icons/window_icon.cpp)
  if(NOT EXISTS ${needed})
    message(FATAL_ERROR "${needed} is missing: build with ./quox.sh windows")
  endif()
endforeach()

enable_language(RC)

# One image that needs only Windows's own DLLs.
add_link_options(-static)
# The POSIX calls the tree uses, in their Windows form.
add_compile_options(-include ${CMAKE_SOURCE_DIR}/platform/windows/posix.h)
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX)
# mingw-w64's GCC 12 warns falsely of overlapping copies in "text" + string
# (GCC bug 105329).
add_compile_options(-Wno-restrict)

# The libraries, as pkg-config lists them for a static link (SDL2's own
# sdl2-config gives the host's paths). The program has its own main and a
# console: no SDL2main, no -mwindows.
set(ENV{PKG_CONFIG_LIBDIR} ${QUOX_WINDOWS_PREFIX}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
find_package(PkgConfig REQUIRED)
function(quox_static_package target module)
  pkg_check_modules(${target}_PC REQUIRED ${module})
  set(libraries ${${target}_PC_STATIC_LIBRARIES})
  list(REMOVE_ITEM libraries mingw32 SDL2main)
  list(TRANSFORM libraries PREPEND -l)
  add_library(PkgConfig::${target} INTERFACE IMPORTED)
  target_include_directories(PkgConfig::${target} INTERFACE ${${target}_PC_STATIC_INCLUDE_DIRS})
  target_link_directories(PkgConfig::${target} INTERFACE ${QUOX_WINDOWS_PREFIX}/lib)
  target_link_libraries(PkgConfig::${target} INTERFACE ${libraries})
endfunction()
quox_static_package(SDL2 sdl2)
quox_static_package(OPENMPT libopenmpt)
quox_static_package(PNG libpng)
add_library(Threads::Threads INTERFACE IMPORTED)
target_link_libraries(Threads::Threads INTERFACE -pthread)

set(GENERATED_DIR ${QUOX_NATIVE_BUILD}/generated)
set(FONT_SOURCE ${GENERATED_DIR}/font8x8.cpp)
set(WINDOW_ICON_SOURCE ${GENERATED_DIR}/icons/window_icon.cpp)
set(MODULE1_FILE ${GENERATED_DIR}/module1.gdm)
set(MODULE2_FILE ${GENERATED_DIR}/module2.gdm)
set(DRIVER_FILES
  ${GENERATED_DIR}/gus.drv ${GENERATED_DIR}/sb1x.drv ${GENERATED_DIR}/sb2x.drv
  ${GENERATED_DIR}/sbpro.drv ${GENERATED_DIR}/sb16.drv)
set(PACK_EXE ${QUOX_NATIVE_BUILD}/pack_exe)

include(cmake/layers.cmake)
file(GLOB WINDOWS_SOURCES CONFIGURE_DEPENDS platform/windows/*.cpp)
target_sources(quox_platform PRIVATE ${WINDOWS_SOURCES})
# glibc's sinl, cosl and sincosl in place of mingw-w64's: every call of
# them goes to its __wrap_ function, which libglibc-trig holds.
target_link_libraries(quox_platform PUBLIC ${QUOX_WINDOWS_PREFIX}/lib/libglibc-trig.a)
target_link_options(quox_platform PUBLIC -Wl,--wrap=sinl,--wrap=cosl,--wrap=sincosl)
target_link_libraries(quox_platform PUBLIC winmm)

# The program's own parts, as in cmake/program.cmake.
file(GLOB PROGRAM_SOURCES CONFIGURE_DEPENDS program/*.cpp)
list(FILTER PROGRAM_SOURCES EXCLUDE REGEX "/main\\.cpp$")
add_library(quox_program STATIC ${PROGRAM_SOURCES} ${WINDOW_ICON_SOURCE})
quox_layer_files_root(quox_program program)
target_link_libraries(quox_program PUBLIC quox_show)
set_property(SOURCE program/options.cpp APPEND PROPERTY COMPILE_DEFINITIONS QUOX_VERSION="${PROJECT_VERSION}")

# The capture: PNG frames and the H.264 video through ffmpeg.exe; the
# lossless video, which loads libavformat, is refused.
file(GLOB CAPTURE_SOURCES CONFIGURE_DEPENDS program/capture/*.cpp)
list(FILTER CAPTURE_SOURCES EXCLUDE REGEX "/(frames_refused|video_refused|repeat_mux)\\.cpp$")
file(GLOB WINDOWS_CAPTURE_SOURCES CONFIGURE_DEPENDS program/capture/windows/*.cpp)
add_library(quox_capture STATIC ${CAPTURE_SOURCES} ${WINDOWS_CAPTURE_SOURCES})
quox_layer_root(quox_capture program/capture)
target_link_libraries(quox_capture PUBLIC quox_program Threads::Threads)

# The program, its icon in its resources.
set(ICON_FILE ${CMAKE_BINARY_DIR}/quox.ico)
add_custom_command(OUTPUT ${ICON_FILE}
  COMMAND ${CMAKE_SOURCE_DIR}/tools/windows/make-ico.sh ${ICON_FILE}
          ${GENERATED_DIR}/icons/32x32/quox.png ${GENERATED_DIR}/icons/256x256/quox.png
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/windows/make-ico.sh ${GENERATED_DIR}/icons/32x32/quox.png
          ${GENERATED_DIR}/icons/256x256/quox.png
  COMMENT "The program's icon")
configure_file(${CMAKE_SOURCE_DIR}/program/windows/quox.rc.in ${CMAKE_BINARY_DIR}/quox.rc)
set_source_files_properties(${CMAKE_BINARY_DIR}/quox.rc PROPERTIES OBJECT_DEPENDS ${ICON_FILE})
add_executable(quox program/main.cpp ${CMAKE_BINARY_DIR}/quox.rc)
target_link_libraries(quox PRIVATE quox_capture)
target_link_options(quox PRIVATE $<$<CONFIG:Release,MinSizeRel>:-s>)

# QUOX.EXE: the image with its base cell filled in and the items appended;
# quox-capture.exe is a copy (Windows has no links; the program looks at its
# name). The zip holds both and README.txt.
set(QUOX_EXE ${QUOX_WINDOWS_DIR}/QUOX.EXE)
set(CAPTURE_EXE ${QUOX_WINDOWS_DIR}/quox-capture.exe)
add_custom_command(OUTPUT ${QUOX_EXE} ${CAPTURE_EXE}
  COMMAND ${PACK_EXE} $<TARGET_FILE:quox> ${QUOX_EXE} ${MODULE1_FILE} ${MODULE2_FILE} ${DRIVER_FILES}
  COMMAND ${CMAKE_COMMAND} -E copy ${QUOX_EXE} ${CAPTURE_EXE}
  DEPENDS quox ${PACK_EXE} ${MODULE1_FILE} ${MODULE2_FILE} ${DRIVER_FILES}
  COMMENT "Packing QUOX.EXE")
# README.txt in plain text with Windows's line ends.
set(README_TXT ${CMAKE_BINARY_DIR}/zip/README.txt)
configure_file(${CMAKE_SOURCE_DIR}/program/windows/README.txt.in ${README_TXT} @ONLY NEWLINE_STYLE CRLF)
set(ZIP_FILE ${QUOX_WINDOWS_DIR}/quox-${PROJECT_VERSION}-windows-x64.zip)
add_custom_command(OUTPUT ${ZIP_FILE}
  COMMAND ${CMAKE_COMMAND} -E copy ${QUOX_EXE} ${CAPTURE_EXE} ${CMAKE_BINARY_DIR}/zip/
  COMMAND ${CMAKE_COMMAND} -E rm -f ${ZIP_FILE}
  COMMAND ${CMAKE_COMMAND} -E chdir ${CMAKE_BINARY_DIR}/zip
          ${CMAKE_COMMAND} -E tar cf ${ZIP_FILE} --format=zip QUOX.EXE quox-capture.exe README.txt
  DEPENDS ${QUOX_EXE} ${CAPTURE_EXE} ${README_TXT}
  COMMENT "The zip: ${ZIP_FILE}")
add_custom_target(windows_zip ALL DEPENDS ${ZIP_FILE})
