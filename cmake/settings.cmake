# Build settings of the terminal: texts and keys that differ between vendors and deployments.
set(BOXREADER_CONTACT_LINE1 "电话:0571-88886666" CACHE STRING "First contact line of the about screen (19 characters)")
set(BOXREADER_CONTACT_LINE2 "手机:13905710000" CACHE STRING "Second contact line of the about screen (19 characters)")
set(BOXREADER_SETTING_DIGITS "000000" CACHE STRING "Six digits of the setting record's default (bytes 22 to 27)")
if(NOT BOXREADER_SETTING_DIGITS MATCHES "^[0-9][0-9][0-9][0-9][0-9][0-9]$")
  message(FATAL_ERROR "BOXREADER_SETTING_DIGITS must be six digits, not '${BOXREADER_SETTING_DIGITS}'")
endif()

# Keys of the contactless reader, 12 hex digits each: the key B of sector 1 of the meter-box
# tags, and the key loaded before the reader chip's EEPROM is accessed.
set(BOXREADER_TAG_KEY_B "A1B2C3D4E5F6" CACHE STRING "Key B of sector 1 of the meter-box tags (12 hex digits)")
set(BOXREADER_RC531_EEPROM_KEY "FFFFFFFFFFFF" CACHE STRING "Key loaded before the reader chip's EEPROM is accessed (12 hex digits)")
foreach(key BOXREADER_TAG_KEY_B BOXREADER_RC531_EEPROM_KEY)
  if(NOT ${key} MATCHES "^[0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f]$")
    message(FATAL_ERROR "${key} must be 12 hex digits (6 bytes), not '${${key}}'")
  endif()
  # As an initialiser list: 0xA1,0xB2,...
  string(REGEX REPLACE "(..)" "0x\\1," bytes "${${key}}")
  string(REGEX REPLACE ",$" "" ${key}_BYTES "${bytes}")
endforeach()
