// A firmware source that reaches for a header of the board, which only the host back end of the
// hardware seam may see: it must not compile.
#include "sim/board/board.h"
