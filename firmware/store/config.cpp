// TEMPORARY until the flash device layer lands: behaves as a blank page.
#include "store/config.h"
int save_page_circle(const uint8_t*, int, uint32_t) { return 0; }
int read_page_circle(uint8_t*, int, uint32_t) { return 1; }
int Config_inf_read(uint8_t* record) { record[2] = 6; record[3] = 0xFF; return 1; }
int Config_inf_write(uint8_t*) { return 0; }
