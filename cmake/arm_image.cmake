# The ARM image that the host build's image tests, benchmarks and `boxreader --image` run, from
# its own build folder. The target arm_image configures that folder with the arm preset when it
# has no build yet and brings the image up to date; the programs that run the image depend on it,
# and their tests require the fixture arm_image (tests/image), which fails while the image is
# older than the firmware sources.
set(BOXREADER_ARM_BUILD ${CMAKE_SOURCE_DIR}/build/arm CACHE PATH
  "The build folder of the ARM image that the host build's tests run")
set(BOXREADER_ARM_IMAGE ${BOXREADER_ARM_BUILD}/boxreader.bin)
set(BOXREADER_ARM_ELF ${BOXREADER_ARM_BUILD}/firmware/target/boxreader.elf)
add_custom_target(arm_image
  COMMAND sh -c "[ -f '${BOXREADER_ARM_BUILD}/CMakeCache.txt' ] || exec '${CMAKE_COMMAND}' -S '${CMAKE_SOURCE_DIR}' --preset arm -B '${BOXREADER_ARM_BUILD}'"
  COMMAND ${CMAKE_COMMAND} --build ${BOXREADER_ARM_BUILD}
  COMMENT "Bringing the ARM image in ${BOXREADER_ARM_BUILD} up to date"
  VERBATIM)
