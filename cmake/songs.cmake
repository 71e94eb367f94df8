# Songs: GDM modules generated from the scores in songs/ and the sample
# synthesis by make_songs.
add_library(gdm_writer STATIC songs/gdm_writer.cpp)
target_include_directories(gdm_writer PUBLIC ${CMAKE_SOURCE_DIR})
add_library(song_sources STATIC songs/score.cpp songs/samples.cpp)
target_link_libraries(song_sources PUBLIC gdm_writer)

add_executable(make_songs tools/make_songs.cpp)
target_link_libraries(make_songs PRIVATE song_sources)

set(MODULE1_FILE ${GENERATED_DIR}/module1.gdm)
set(MODULE2_FILE ${GENERATED_DIR}/module2.gdm)
add_custom_command(OUTPUT ${MODULE1_FILE}
  COMMAND make_songs ${CMAKE_SOURCE_DIR}/songs/song1.score ${MODULE1_FILE}
  DEPENDS make_songs ${CMAKE_SOURCE_DIR}/songs/song1.score
  COMMENT "Song 1 (module1.gdm)")
add_custom_command(OUTPUT ${MODULE2_FILE}
  COMMAND make_songs ${CMAKE_SOURCE_DIR}/songs/song2.score ${MODULE2_FILE}
  DEPENDS make_songs ${CMAKE_SOURCE_DIR}/songs/song2.score
  COMMENT "Song 2 (module2.gdm)")
add_custom_target(songs ALL DEPENDS ${MODULE1_FILE} ${MODULE2_FILE})

# render_song: a module to a WAV file through libopenmpt or libxmp, for listening.
add_executable(render_song tools/render_song.cpp)
target_include_directories(render_song PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(render_song PRIVATE PkgConfig::OPENMPT)
if(XMP_FOUND)
  target_link_libraries(render_song PRIVATE PkgConfig::XMP)
  target_compile_definitions(render_song PRIVATE QUOX_HAVE_XMP)
endif()
# The song tests run render_song; tests.cmake defines test_sound later.
function(quox_sound_tests_need_render_song)
  if(TARGET test_sound)
    add_dependencies(test_sound render_song)
  endif()
endfunction()
cmake_language(DEFER CALL quox_sound_tests_need_render_song)
