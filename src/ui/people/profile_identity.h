#pragma once
// A user's public identity: the handle ("@" and the user name) with copy and
// share buttons, and the identity card with the profile link as a QR code,
// as text and with buttons to copy or share it.
#include <QRectF>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "model/records/user.h"
#include "ui/screen_texts.h"

namespace kivora {

class ProfileIdentity : public QWidget {
  Q_OBJECT
 public:
  ProfileIdentity(ScreenTexts texts, User user, QWidget* parent = nullptr);

 private:
  ScreenTexts texts_;
  User user_;
};

// Puts `text` on the clipboard; then, while `context` is still shown, the
// toast "identityCopied".
QCoro::Task<void> copyProfileText(QWidget* context, QString text, QString copiedText);
// The native share of a profile link; this desktop has none: false at once.
QCoro::Task<bool> shareProfileUrl(QString url);

// The card: a menu above `anchor` (window coordinates) on a wide window, a
// bottom sheet below that. Completes when it closes.
QCoro::Task<void> showProfileIdentity(ScreenTexts texts, QWidget* context, User user, QRectF anchor);

// The card's content, 296 wide.
QWidget* profileIdentityCard(ScreenTexts texts, User user, QWidget* parent = nullptr);

}  // namespace kivora
