#pragma once
#include <QStringList>

namespace kivora {

// The program's arguments without the program path, in order. An argument
// that is not valid UTF-8 becomes an empty text and keeps its place.
QStringList commandLineArguments(int argc, char** argv);

// True when some argument is exactly "--start-minimized".
bool startsMinimized(const QStringList& arguments);

}  // namespace kivora
