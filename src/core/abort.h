// Fatal stop shared by every subsystem.
#pragma once

// Ends the process at once with exit status `ret` (a negative code of the
// run's code tables; the shell sees it modulo 256). The run's files are
// closed first (run.on_abort); buffered output is flushed as at any exit.
[[noreturn]] void korvel_abort(int ret);
