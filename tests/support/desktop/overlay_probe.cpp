// The call overlay window on a desktop, for the tests that look at it from
// outside: it lists the number of people given, over a plain window that
// says when it is pressed.
//   kivora-overlay-probe <people>
// Prints "shown" once both windows are up and "pressed" for each press that
// reaches the window beneath; ends when standard input closes.
#include <QApplication>
#include <QScreen>
#include <QSocketNotifier>
#include <QWidget>
#include <cstdio>
#include <unistd.h>

// The people of the overlay are the runner window's.
#include "runner/engine_window.h"
#include "runner/call_overlay_window.h"

using namespace kivora;

namespace {

class Beneath final : public QWidget {
 protected:
  void mousePressEvent(QMouseEvent*) override {
    std::printf("pressed\n");
    std::fflush(stdout);
  }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 2) return 2;
  const int count = QString::fromLatin1(argv[1]).toInt();
  // Fills the top right of the screen, where the overlay goes.
  Beneath beneath;
  beneath.setWindowFlags(Qt::FramelessWindowHint);
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  beneath.setGeometry(screen.right() - 499, screen.top(), 500, 500);
  beneath.show();
  QList<OverlayPerson> people;
  for (int i = 0; i < count; ++i) {
    OverlayPerson person;
    person.name = QStringLiteral("Person %1").arg(i + 1);
    person.speaking = i == 0;
    people.append(person);
  }
  CallOverlayWindow overlay;
  if (!overlay.show(people)) return 1;
  app.processEvents();
  std::printf("shown\n");
  std::fflush(stdout);
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, &app, [&app] {
    char line[64];
    if (!std::fgets(line, sizeof line, stdin)) app.quit();
  });
  return app.exec();
}
