#pragma once
// Handing out an invite: the copy, share and QR buttons, one invite of the
// server settings' list with its creator, uses, expiry and revoke button,
// and the QR dialog that saves the code as a PNG file in Downloads. Every
// link comes from inviteUrl; streamer mode hides the code and the link's
// text but never what the buttons and the QR code carry.
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>

#include "model/json.h"
#include "ui/discovery/discovery_deps.h"

namespace kivora {

class KButton;

class InviteTools : public QWidget {
  Q_OBJECT
 public:
  InviteTools(DiscoveryDeps deps, Json invite, QWidget* parent = nullptr);
  KButton* copyButton() const { return copy_; }
  KButton* shareButton() const { return share_; }
  KButton* qrButton() const { return qr_; }

 private:
  KButton* copy_;
  KButton* share_;
  KButton* qr_;
};

class InviteListItem : public QWidget {
  Q_OBJECT
 public:
  InviteListItem(DiscoveryDeps deps, Json invite, std::function<void()> onChanged, QWidget* parent = nullptr);
  // The lines as shown, top to bottom.
  QStringList lines() const;
  InviteTools* tools() const { return tools_; }
  KButton* revokeButton() const { return revoke_; }

 private:
  InviteTools* tools_ = nullptr;
  KButton* revoke_ = nullptr;
};

// The 512 × 512 picture of the file: white, with the code (level L, whole
// pixels per module) inside the 448 square at (32, 32).
QImage inviteQrImage(const QString& link);
// Writes the picture to "<Downloads>/Kivora-QR-<ms>.png" and gives the
// path; throws with "Downloads unavailable" when there is no folder.
QString saveInviteQr(const DiscoveryDeps& deps, const QString& link);

// The QR dialog; completes when it closes.
QCoro::Task<void> showInviteQr(QPointer<QWidget> context, DiscoveryDeps deps, Json invite);

}  // namespace kivora
