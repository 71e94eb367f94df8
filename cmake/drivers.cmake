# The five sound driver items of the resource block, written by make_drivers.
add_executable(make_drivers tools/make_drivers.cpp)
target_include_directories(make_drivers PRIVATE ${CMAKE_SOURCE_DIR})
set(DRIVER_FILES
  ${GENERATED_DIR}/gus.drv ${GENERATED_DIR}/sb1x.drv ${GENERATED_DIR}/sb2x.drv
  ${GENERATED_DIR}/sbpro.drv ${GENERATED_DIR}/sb16.drv)
add_custom_command(OUTPUT ${DRIVER_FILES}
  COMMAND make_drivers ${GENERATED_DIR}
  DEPENDS make_drivers
  COMMENT "Sound driver items")
add_custom_target(drivers ALL DEPENDS ${DRIVER_FILES})
