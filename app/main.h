#pragma once

#include <QStringList>

namespace vell {

// The application's entry point: runs the client on the existing QApplication until it quits
// and returns the exit code. `arguments` are the command-line arguments after the program name.
// A second instance hands the focus to the running one and returns 0 at once; when the system
// cannot create the main window, 1 is returned without running the event loop.
int appMain(const QStringList& arguments);

}  // namespace vell
