// Gives freed heap back to the system once a burst of work has passed.
// Thread: UI thread.
#pragma once

namespace arbora {

// A burst of requests or page messages leaves the allocator holding its peak; a quiet spell of
// two seconds after the last call returns the free pages.
void TrimHeapWhenQuiet();

}  // namespace arbora
