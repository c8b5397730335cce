// The image has no heap. The C library's string formatting keeps a path for strings that grow
// (asprintf), which reaches its allocator; here that allocator refuses every request, so that
// none of newlib's is linked and nothing takes memory beyond the stacks. The linker script
// fails the link if anything still brings in malloc, free, _sbrk or operator new.
#include <cstddef>

struct _reent;

extern "C" {
void* _malloc_r(_reent*, size_t) { return nullptr; }
void* _realloc_r(_reent*, void*, size_t) { return nullptr; }
void _free_r(_reent*, void*) {}
}
