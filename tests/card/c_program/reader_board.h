// What the tag reader program needs of its board beyond the calls the command module leaves to
// it: a tag in the reader's field.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Puts the tag of a Mifare Classic 1K dump file into the field; non-zero (with a message on
// the standard error) when the file is no such dump.
int reader_board_put_tag(const char* dump);

#ifdef __cplusplus
}
#endif
