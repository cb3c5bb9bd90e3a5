#include "platform/foundation/Allocator.h"

#include <cstdlib>
#include <malloc.h>

namespace platform {

void boundAllocatorArenas() {
    // MALLOC_ARENA_MAX in the environment still decides when set.
    if (std::getenv("MALLOC_ARENA_MAX")) return;
    constexpr int kArenas = 4;
    mallopt(M_ARENA_MAX, kArenas);
}

} // namespace platform
