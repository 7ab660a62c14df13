#pragma once
// The user's language as a screen reads it: the text of a key, the
// language's code, and a way to hear when either (or the tables behind them)
// changes. The shell makes it from the state's root, so a screen sees the
// language without seeing the rest of the root.
#include <QObject>
#include <QString>
#include <functional>

namespace kivora {

// Calls `changed` on every change of what it follows, for as long as
// `receiver` lives.
using Follow = std::function<void(QObject* receiver, std::function<void()> changed)>;

struct ScreenTexts {
  std::function<QString(const QString&)> t;
  std::function<QString()> language;
  Follow follow;
};

}  // namespace kivora
