#pragma once
#include <QString>
#include <QStringList>
#include <initializer_list>

namespace kivora {

// Builds "/a/b/c" from segments, percent-encoding each segment on its own so
// that a value from the service ("..", "a/b", "?x") never changes the shape of
// the path: only unreserved characters stay as they are.
QString apiPath(std::initializer_list<QString> segments);
QString apiPath(const QStringList& segments);

}  // namespace kivora
