#pragma once
// Whether the library runs in a developer's environment, which shows developer-only menus and
// buttons. Reads the process status and the environment on each call; safe on any thread.

namespace quenda {

// True when a debugger is attached to the process (a non-zero TracerPid in /proc/self/status) or
// the environment variable QUENDA_ENTORNO_DESARROLLO is "1".
bool EnEntornoDesarrollo();

}  // namespace quenda
