#pragma once
// The developer menu of a trace log: "Opciones" at the end of a form's menu bar, with "Debug"
// (a check mark that switches the log's debug mode) and "Log File" (opens the trace file). Kept
// apart from TsvDevLog so that the log itself stays free of widgets for the worker threads.
//
// The menu lives as long as the log: it is deleted when the log is. Its handlers run inside the
// host's standard error display, which shows the error of "Log File" when no trace file exists.
// User-interface thread only.

class QMenu;
class QMenuBar;

namespace quenda {

class TsvDevLog;

// Appends the "Opciones" menu to pMainMenu and returns it (owned by the menu bar, deleted with
// the log). "Debug" starts unchecked whatever the log's current mode.
QMenu* ConfigurarMenuDebug(TsvDevLog& pLog, QMenuBar* pMainMenu);

}  // namespace quenda
