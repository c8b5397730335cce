/*
 * Defines the key bytes that the build supplies.
 */
#include "card/tag_key.h"

// External linkage comes from the header's extern; missing bytes become zero.
const uint8_t tag_key_b[6] = {BOXREADER_TAG_KEY_B};
