/*
 * Sets up the window's title and placeholder label, and gives the window its default size and
 * position.
 */
#include "app/main_window.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

namespace kivora {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle(QStringLiteral("Kivora"));
  auto* placeholder = new QLabel(QStringLiteral("Kivora"), this);
  placeholder->setObjectName(QStringLiteral("rootPlaceholder"));
  placeholder->setAlignment(Qt::AlignCenter);
  setCentralWidget(placeholder);
}

void MainWindow::placeDefault() {
  const QSize size(1440, 900);
  QRect area(QPoint(0, 0), size);
  if (QScreen* screen = QGuiApplication::primaryScreen()) area = screen->availableGeometry();
  // Each side is capped on its own: an available area of 1920 x 800 gives a window of 1440 x 800.
  const QSize fitted = size.boundedTo(area.size());
  resize(fitted);
  move(area.center() - QPoint(fitted.width() / 2, fitted.height() / 2));
}

}  // namespace kivora
