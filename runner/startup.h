#pragma once

// Process start-up of the native Windows runner: <windows.h> and the standard library only.

namespace vell {

// Uses the console of the process that started this one; without one, and only under a
// debugger, opens a console of its own. Otherwise the program runs without a console.
void AttachConsoleForOutput();

// Opens a console of the program's own and points standard output and error at it. A stream
// that cannot be reopened is pointed at standard output. False when no console could be made.
bool CreateAndAttachConsole();

}  // namespace vell
