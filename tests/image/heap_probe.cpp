// Linked into an image to show that the link refuses any use of a heap: HEAP_CALL is one.
#include <cstddef>
#include <cstdlib>

extern "C" void* _sbrk(ptrdiff_t increment);

extern "C" [[gnu::used]] void* heap_probe(void* p) { return HEAP_CALL; }
