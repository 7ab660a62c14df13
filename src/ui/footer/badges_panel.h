#pragma once
// The dialog of the badges the signed-in user holds: a tile per badge on the
// left, the selected one with its explanation on the right.
#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

#include "model/records/user.h"
#include "ui/footer/footer_deps.h"
#include "ui/kit/k_icon_data.h"

class QLabel;

namespace kivora {

class KAdaptiveIcon;

struct HeldBadge {
  // Also the key of its label.
  QString id;
  KIconData icon;
  // The theme colour it is drawn in: primary (true) or secondary.
  bool primary = false;
  QString hintKey;
};

// The badges a user holds, in the panel's order: owner, staff, game master.
QList<HeldBadge> heldBadges(const User& user);

class BadgesPanel : public QWidget {
  Q_OBJECT
 public:
  static constexpr int panelWidth = 680;
  static constexpr int panelHeight = 460;

  explicit BadgesPanel(FooterDeps deps, QWidget* parent = nullptr);

  const QList<HeldBadge>& badges() const { return badges_; }
  // The selected badge's id; empty when the user holds none.
  QString selected() const;
  void select(const QString& id);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void refresh();

  FooterDeps deps_;
  QList<HeldBadge> badges_;
  std::optional<QString> selectedId_;
  QWidget* detail_ = nullptr;
  KAdaptiveIcon* detailIcon_ = nullptr;
  QLabel* detailLabel_ = nullptr;
  QLabel* detailHint_ = nullptr;
};

// Opens the panel in a standard dialog; completes when it closes.
QCoro::Task<void> showBadgesDialog(QPointer<QWidget> context, FooterDeps deps);

}  // namespace kivora
