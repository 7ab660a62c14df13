#pragma once
// A round picture of a person with the initials of the name beneath it (and
// instead of it while it loads or when it fails), and an optional presence
// mark at its lower right.
#include <QFont>
#include <QPixmap>
#include <QStaticText>
#include <QWidget>
#include <optional>

namespace kivora {

class KivoraImage;
class PresenceSymbol;

// The initials of a name on nothing: the placeholder, error view and
// fallback of an avatar.
class AvatarInitials : public QWidget {
  Q_OBJECT
 public:
  AvatarInitials(const QString& name, double size, QWidget* parent = nullptr);
  const QString& initials() const { return initials_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString initials_;
  double size_;
  // Shaped once per theme: lists repaint many avatars on every frame.
  const void* shapedFor_ = nullptr;
  QFont font_;
  QStaticText shaped_;
};

class Avatar : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    // A picture address; empty shows the initials.
    QString image;
    std::optional<QString> presence;
    int colorIndex = 0;
    // Behind the presence mark; the page background when none is given.
    std::optional<QColor> ringColor;
  };

  Avatar(QString name, double size, Options options, QWidget* parent = nullptr);
  Avatar(QString name, double size, QWidget* parent = nullptr) : Avatar(std::move(name), size, Options{}, parent) {}

  double avatarSize() const { return size_; }
  KivoraImage* picture() const { return picture_; }
  PresenceSymbol* presenceSymbol() const { return presence_; }
  const QString& initials() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString name_;
  double size_;
  Options options_;
  AvatarInitials* initials_ = nullptr;
  KivoraImage* picture_ = nullptr;
  PresenceSymbol* presence_ = nullptr;
  // The disc, drawn once per pixel ratio.
  QPixmap disc_;
};

// Places a presence mark 1 pixel beyond the lower right of an avatar of
// `size` whose square starts at the parent's origin.
PresenceSymbol* placePresenceSymbol(QWidget* parent, double size, const QString& status,
                                    std::optional<QColor> ringColor, QPointF origin = QPointF(0, 0));

}  // namespace kivora
