#pragma once

#include <QStringList>

namespace vell {

// The application's entry point: runs the client on the existing QApplication until it quits.
// `arguments` are the command-line arguments after the program name.
int appMain(const QStringList& arguments);

}  // namespace vell
