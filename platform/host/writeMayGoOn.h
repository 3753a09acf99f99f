// Writing on when a write failed for now.
#pragma once

// After a write to `descriptor` failed: true when it may simply be tried again. It was interrupted,
// or refused by a full non-blocking pipe or terminal, which takes the bytes once it has room (this
// waits until then), as a blocking one would.
bool writeMayGoOn(int descriptor);
