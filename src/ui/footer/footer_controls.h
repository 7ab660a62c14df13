#pragma once
// The controls the user footer is assembled from: the identity (avatar,
// name, user name and presence), the small square button with its tooltip
// above it, and the split switch of a main button joined to a narrow arrow
// that opens a device menu.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>

#include "model/records/user.h"
#include "ui/kit/k_icon_data.h"

namespace kivora {

class ClockAnimation;
class UserAvatar;

class FooterIdentity : public QWidget {
  Q_OBJECT
 public:
  struct Look {
    QString displayName;
    QString username;
    QString avatarUrl;
    QString status = QStringLiteral("online");
    // The signed-in user, drawn when there is one.
    std::optional<User> user;
  };
  // `onTap` none: the identity takes no taps.
  FooterIdentity(Look look, std::function<void()> onTap, QWidget* parent = nullptr);
  void setLook(Look look, std::function<void()> onTap);
  const Look& look() const { return look_; }
  UserAvatar* avatar() const { return avatar_; }
  bool hovered() const { return hovered_; }
  // How far the hover background has come in (0 to 1).
  double hoverValue() const;
  // How many times the avatar was made: once per user or status, never
  // per hover.
  int avatarBuilds() const { return avatarBuilds_; }
  // What assistive technology reads: name, "@" user name and the status's text.
  QString accessibleText() const;
  void activate();

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void rebuildAvatar();
  void hoverTo(bool hovered);
  void tintRing();
  Look look_;
  std::function<void()> onTap_;
  UserAvatar* avatar_ = nullptr;
  QString avatarFrom_;
  bool hovered_ = false;
  ClockAnimation* hover_ = nullptr;
  int avatarBuilds_ = 0;
};

class FooterButton : public QWidget {
  Q_OBJECT
 public:
  struct Corners {
    double topLeft = 8, topRight = 8, bottomRight = 8, bottomLeft = 8;
  };
  FooterButton(KIconData icon, double iconSize, std::function<void()> onTap, QString label, int width, Corners corners,
               QWidget* parent = nullptr);

  void setIcon(KIconData icon);
  const KIconData& icon() const { return icon_; }
  // An icon colour that wins over the usual one (the alert red).
  void setIconColor(std::optional<QColor> color);
  void setLabel(QString label);
  const QString& label() const { return label_; }
  void setOnTap(std::function<void()> onTap) { onTap_ = std::move(onTap); }
  void setActive(bool active);
  void setHighlighted(bool highlighted);
  bool active() const { return active_; }
  bool highlighted() const { return highlighted_; }
  bool hovered() const { return hovered_; }
  // The colours now, on their way between the resting and the hovered or
  // active look over 120 ms.
  QColor background() const;
  QColor contentColor() const;
  // The looks the colours move between.
  QColor restingBackground() const;
  QColor litBackground() const;
  double litValue() const;
  void activate();

  QSize sizeHint() const override;

 signals:
  void hoverChanged(bool hovered);

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  KIconData icon_;
  double iconSize_;
  std::optional<QColor> iconColor_;
  std::function<void()> onTap_;
  QString label_;
  int width_;
  Corners corners_;
  void light();
  bool lit() const { return hovered_ || active_; }

  bool active_ = false;
  bool highlighted_ = false;
  bool hovered_ = false;
  ClockAnimation* lit_ = nullptr;
};

class SplitVoiceButton : public QWidget {
  Q_OBJECT
 public:
  // Opens the device menu at the arrow's rectangle (window coordinates) and
  // completes when it has closed.
  using MenuOpener = std::function<QCoro::Task<void>(QRectF)>;
  SplitVoiceButton(QString key, KIconData icon, QString label, bool active, std::function<void()> onPressed,
                   MenuOpener onMenu, QWidget* parent = nullptr);

  void setState(KIconData icon, QString label, bool active);
  FooterButton* main() const { return main_; }
  FooterButton* arrow() const { return arrow_; }
  bool menuOpen() const { return menuOpen_; }
  bool active() const { return active_; }
  // The alert red of the theme in force.
  static QColor alertRed(const QWidget* context);
  void openMenu();

 private:
  static QCoro::Task<void> runMenu(QPointer<SplitVoiceButton> self, MenuOpener onMenu, QRectF anchor);
  void restyle();
  FooterButton* main_;
  FooterButton* arrow_;
  MenuOpener onMenu_;
  bool active_;
  bool menuOpen_ = false;
  bool pairHovered_ = false;
};

}  // namespace kivora
