#pragma once
// The own profile card above the footer's identity: the user's banner (or
// theme banner, or accent), the decorated avatar with presence and the live
// mark, the custom status bubble, name, handle, pronouns, badges and bio,
// the links to the full profile and the collection, and two groups of rows:
// edit the profile, change the presence status, see the badges; open the
// live studio and switch accounts. Everything is read from the signed-in
// user and the settings; the card is built again while it is open whenever
// the user, the status or the language changes.
#include <QColor>
#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "model/json.h"
#include "ui/footer/footer_deps.h"

class QVBoxLayout;

namespace kivora {

// The user's "accent_color" (with or without a leading "#") as an opaque
// colour; none when it is not a hexadecimal number.
std::optional<QColor> accentColour(const Json& user);
// The bubble's text without a custom status: the prompt with any leading
// "+" and the spaces after it removed.
QString statusPromptText(const QString& prompt);

class OwnProfileCard : public QWidget {
  Q_OBJECT
 public:
  explicit OwnProfileCard(FooterDeps deps, QWidget* parent = nullptr);

  // The accent the header falls back to: the user's, else the primary colour.
  QColor accent() const { return accent_; }
  // The banner picture shown across the top; empty for the gradient.
  const QString& bannerUrl() const { return bannerUrl_; }
  // How many times the content was built (once when shown).
  int builds() const { return builds_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void rebuildLater(bool force);
  void rebuild();
  QString signature() const;

  FooterDeps deps_;
  QColor accent_;
  QString bannerUrl_;
  QVBoxLayout* layout_ = nullptr;
  QPointer<QWidget> content_;
  QString shownSignature_;
  bool rebuildPending_ = false;
  bool forced_ = false;
  int builds_ = 0;
};

// The accounts submenu: the signed-in account (checked), a divider and
// "switchAccount", which signs out through perform. `window` is what the
// failure notice is shown in once the menu has closed.
QWidget* ownAccountsMenu(const FooterDeps& deps, QPointer<QWidget> window);

QCoro::Task<void> showOwnProfilePopover(QPointer<QWidget> context, FooterDeps deps, QRectF anchor);

}  // namespace kivora
