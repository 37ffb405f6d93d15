// A lock that every engine on this machine takes while it looks at the processors the other
// engines have pinned, chooses its own and pins its processes to them: two engines starting
// together would otherwise both see the same processors free.
#pragma once

namespace platform {

// Waits at most `wait_ms` for the lock. False when it could not be had in that time or there is
// nowhere to keep it; the caller then goes on without it.
bool lock_processors(int wait_ms);
// Releases the lock if this process holds it. Ending the process releases it as well.
void unlock_processors();

}  // namespace platform
