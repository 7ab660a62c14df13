// Saves what an X display shows as a PNG, for looking at the running program
// under Xvfb where no screenshot tool is installed:
//   DISPLAY=:99 kivora-grab out.png [X Y W H [ZOOM]]
// With a rectangle it keeps only that part, enlarged ZOOM times (default 2),
// to read small details such as badges and indicators.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 2 && argc != 6 && argc != 7) {
    std::fprintf(stderr, "usage: kivora-grab OUT.png [X Y W H [ZOOM]]\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "xcb");
  QGuiApplication app(argc, argv);
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) {
    std::fprintf(stderr, "kivora-grab: no screen\n");
    return 1;
  }
  QPixmap shot = screen->grabWindow(0);
  if (!shot.isNull() && argc >= 6) {
    const QRect part(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
    const int zoom = argc == 7 ? std::max(1, std::atoi(argv[6])) : 2;
    shot = shot.copy(part.intersected(shot.rect()));
    shot = shot.scaled(shot.size() * zoom, Qt::KeepAspectRatio, Qt::FastTransformation);
  }
  if (shot.isNull() || !shot.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
    std::fprintf(stderr, "kivora-grab: could not grab or save\n");
    return 1;
  }
  return 0;
}
