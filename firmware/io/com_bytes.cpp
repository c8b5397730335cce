// Byte functions on the channel sel_com selected.
#include <cstdarg>
#include <cstdio>
#include "io/com.h"
#include "io/com_links.h"

uint8_t com_num = COM_UART1;

namespace {
// The selected channel's UART: 1 is UART1, every other value but 3 is UART0.
const hw::UartRegs& selected_uart() { return com_num == COM_UART1 ? hw::UART1 : hw::UART0; }
bool ext_selected() { return com_num == COM_EXT; }
}  // namespace

int sel_com(int channel) {
  if (channel > COM_EXT) return -1;
  if (channel == COM_UART0 || channel == COM_EXT) com_num = uint8_t(channel);
  else com_num = COM_UART1;  // 1, 2 and negative values: UART1
  return 0;
}

uint8_t send_com_char(uint8_t byte) {
  if (ext_selected()) links::ext_send(byte);
  else links::uart_send(selected_uart(), byte);
  return byte;
}

uint8_t get_com_char() {
  return ext_selected() ? links::ext_get() : links::uart_get(selected_uart());
}

uint8_t have_com_char() {
  return ext_selected() ? links::ext_has_byte() : links::uart_has_byte(selected_uart());
}

void clear_com() {
  while (have_com_char()) get_com_char();
}

const char* send_com_str(const char* text) {
  for (; *text; ++text) send_com_char(uint8_t(*text));
  return text;
}

// The text is cut to what fits the buffer with its terminating zero: at most 119 bytes go out.
int com_printf(const char* format, ...) {
  char text[120];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n < 0) return 0;
  return int(send_com_str(text) - text);
}
