// What keeps a killed first process from leaving anything behind.
#pragma once

namespace platform {

// Called once by the first process before it creates its regions or starts children. POSIX: a
// termination signal (TERM, INT, HUP) removes the regions of engine `shared_id` before the
// process ends, and writes to a vanished reader no longer kill it (SIGPIPE ignored). Windows:
// the process enters a kill-on-close job object, which its children inherit, so that they end
// with it however it ends; mappings go with their last handle and need no removal.
void guard_first_process(int shared_id);

}  // namespace platform
