// A firmware source that reaches for a header of the board flat, as the board's own files once
// did: it must not compile either.
#include "board.h"
