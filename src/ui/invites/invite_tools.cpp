/*
 * Offers the actions on an existing invite: copying, sharing or showing its link as a QR code,
 * saving that code as a picture, and revoking the invite from its row in a list. Buttons capture
 * the link or code by value when they are built, so a changed invite needs new widgets. Actions
 * that wait or can fail are coroutines run under perform() and detached, with QPointer guards for
 * widgets that may close meanwhile. The saving path goes from the dialog's button through
 * saveFrom() and saveInviteQr() to inviteQrImage(), each of which reports failure by throwing.
 */
#include "ui/invites/invite_tools.h"

#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QSaveFile>
#include <QScrollArea>
#include <QVBoxLayout>
#include <stdexcept>

#include "data/http_api.h"
#include "model/api_path.h"
#include "model/async/clock.h"
#include "model/async/detach.h"
#include "model/links/invite_links.h"
#include "model/records/user.h"
#include "platform/downloads_folder.h"
#include "state/desktop/desktop_area.h"
#include "ui/design/kivora_theme.h"
#include "ui/design/themed_sheet.h"
#include "ui/invites/share_link.h"
#include "ui/kit/anchor_rect.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_qr_code.h"
#include "ui/kit/k_toast.h"
#include "ui/kit/k_wrap_layout.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/kit/perform.h"

namespace kivora {

namespace {

constexpr int kQrFileSize = 512;
constexpr int kQrFileBorder = 32;
constexpr int kQrShown = 200;
constexpr int kQrShownMargin = 10;
constexpr int kQrDialogWidth = 240;

// The text is forced to plain because labels and creator names come from the invite's data, and
// QLabel would otherwise render anything that looks like markup. The title font is taken once from
// the parent's theme, while the colour is given as a function of the theme.
QLabel* toolsLine(const QString& text, QWidget* parent, bool title = false) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  if (title) label->setFont(KivoraTheme::of(parent).text.titleMedium.font());
  setThemedTextColor(label, [title](const KivoraTheme& t) { return title ? t.colors.onSurface : t.colors.onSurfaceVariant; });
  return label;
}

// Tries to share the link and falls back to the clipboard when shareLink() answers false. The
// anchor is measured before the await, while the button is known to exist; a missing or zero-width
// button gives no anchor.
QCoro::Task<void> shareInvite(QPointer<QWidget> button, QString link, ScreenTexts texts) {
  std::optional<QRectF> anchor;
  if (button && button->width() > 0) anchor = windowRectOf(button);
  QCoro::Task<bool> sharing = shareLink(link, anchor, texts.t(QStringLiteral("invite")));
  const bool shared = co_await std::move(sharing);
  if (shared) co_return;
  if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(link);
  // The link is copied even if the button has gone; only the toast needs it on screen.
  if (button && button->isVisible()) showKToast(button, texts.t(QStringLiteral("inviteCopied")));
}

// Asks first, then deletes. A failed request throws past the last line, so onChanged runs only
// after the server accepted the deletion.
QCoro::Task<void> revokeFrom(QPointer<QWidget> row, DiscoveryDeps deps, QString code, std::function<void()> onChanged) {
  QCoro::Task<bool> asking = confirmAction(row, QStringLiteral("revokeInvite"));
  const bool confirmed = co_await std::move(asking);
  // The row may have been destroyed while the question was open, and then nothing is revoked even
  // if the user agreed.
  if (!confirmed || !row) co_return;
  QCoro::Task<Json> revoking = deps.api.request(QStringLiteral("DELETE"), apiPath({QStringLiteral("invites"), code}));
  co_await std::move(revoking);
  // The row is not tested again here: the invite is gone by now, so the owner is told even if the
  // row closed during the request.
  if (onChanged) onChanged();
}

// Nothing is awaited here, but co_return makes this a coroutine, so an exception from
// saveInviteQr() is held in the task and rethrown to whoever awaits it.
QCoro::Task<void> saveFrom(QPointer<QWidget> dialog, DiscoveryDeps deps, QString link) {
  const QString path = saveInviteQr(deps, link);
  if (dialog && dialog->isVisible())
    showKToast(dialog, deps.texts.t(QStringLiteral("qrSaved")) + QStringLiteral(": ") + path);
  co_return;
}

}  // namespace

InviteTools::InviteTools(DiscoveryDeps deps, Json invite, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("inviteTools"));
  auto* wrap = new KWrapLayout(8, this);
  wrap->setContentsMargins(0, 0, 0, 0);
  const QString link = inviteUrl(invite, deps.siteHost);
  copy_ = new KButton(QStringLiteral("copy"), [link] {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(link);
  }, KButton::Options{lineIcon(KLineGlyph::copy), true}, this);
  wrap->addWidget(copy_);
  // Created without a handler because the handler needs a guarded pointer to this same button,
  // which exists only after construction.
  share_ = new KButton(QStringLiteral("shareInvite"), nullptr, KButton::Options{lineIcon(KLineGlyph::share), true}, this);
  QPointer<QWidget> shareGuard(share_);
  const ScreenTexts texts = deps.texts;
  share_->setOnPressed([shareGuard, link, texts] {
    if (!shareGuard) return;
    detach(perform(shareGuard, [shareGuard, link, texts] { return shareInvite(shareGuard, link, texts); }),
           "share invite");
  });
  wrap->addWidget(share_);
  QPointer<InviteTools> self(this);
  qr_ = new KButton(QStringLiteral("inviteQr"), [self, deps, invite] {
    // qr_ is read at the time of the press, when it has long been assigned, and serves as the
    // context the dialog opens from.
    if (self) detach(showInviteQr(QPointer<QWidget>(self->qr_), deps, invite), "invite QR");
  }, KButton::Options{lineIcon(KLineGlyph::scanQr), true}, this);
  wrap->addWidget(qr_);
}

// Builds the row once, from top to bottom, and does not update it later. onChanged is called after
// a successful revocation so that the owner can refresh its list.
InviteListItem::InviteListItem(DiscoveryDeps deps, Json invite, std::function<void()> onChanged, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("invite-") + stringAt(invite, "code"));
  const auto t = deps.texts.t;
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 12, 12, 12);
  column->setSpacing(4);
  // Streamer mode is read while the row is built, and replaces the code in the title with dots.
  const bool streamer = deps.desktop.streamer();
  column->addWidget(toolsLine(streamer ? QStringLiteral("••••••") : stringAt(invite, "code"), this, true));
  column->addWidget(toolsLine(t(QStringLiteral("createdBy")) + QStringLiteral(": ") +
                                  User(object(field(invite, "creator"))).name(),
                              this));
  const Json& uses = field(invite, "uses");
  const Json& max = field(invite, "max_uses");
  // A maximum of 0 means no limit. With 3 uses, a maximum of 10 reads "3 / 10" and a maximum of 0
  // reads "3 / " followed by the translated word for unlimited. Comparing as a double accepts both
  // 0 and 0.0.
  const QString maximum = max.is_number() && max.get<double>() == 0 ? t(QStringLiteral("unlimited")) : string(max);
  column->addWidget(toolsLine(t(QStringLiteral("maxUses")) + QStringLiteral(": ") +
                                  (uses.is_null() ? QStringLiteral("0") : string(uses)) + QStringLiteral(" / ") + maximum,
                              this));
  column->addWidget(toolsLine(t(QStringLiteral("expiry")) + QStringLiteral(": ") +
                                  inviteExpiry(field(invite, "expires_at"), deps.texts.language ? deps.texts.language() : QString(), t),
                              this));
  const QString label = stringAt(invite, "label");
  if (!label.isEmpty()) column->addWidget(toolsLine(label, this));
  const Json& revoked = field(invite, "revoked_at");
  // A revoked invite ends with the line saying it is invalid, and gets neither the tools nor a
  // revoke button.
  if (!revoked.is_null() && !revoked.is_discarded()) {
    column->addWidget(toolsLine(t(QStringLiteral("invalidInvite")), this));
    return;
  }
  tools_ = new InviteTools(deps, invite, this);
  column->addWidget(tools_);
  QPointer<QWidget> row(this);
  const QString code = stringAt(invite, "code");
  revoke_ = new KButton(QStringLiteral("revokeInvite"), [row, deps, code, onChanged] {
    if (!row) return;
    detach(perform(row, [row, deps, code, onChanged] { return revokeFrom(row, deps, code, onChanged); }),
           "revoke invite");
  }, KButton::Options{std::nullopt, true}, this);
  column->addWidget(revoke_, 0, Qt::AlignLeft);
}

QStringList InviteListItem::lines() const {
  QStringList out;
  // Only direct children are taken, which leaves out labels nested inside the tools. They come in
  // the order they were created, which is also their order on screen.
  for (QLabel* label : findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) out << label->text();
  return out;
}

// Draws the picture that is saved, not the one in the dialog. It throws if the link is too long
// for a QR code, so callers never get a blank image.
QImage inviteQrImage(const QString& link) {
  QImage image(kQrFileSize, kQrFileSize, QImage::Format_RGB32);
  image.fill(Qt::white);
  // 512 less a border of 32 on both sides leaves 448 pixels for the code. The border stays white
  // from the fill above, and scanners need such a quiet zone to find the code.
  const int inner = kQrFileSize - 2 * kQrFileBorder;
  const QImage code = qrCodeImage(link, inner, QrLevel::L, 0);
  if (code.isNull()) throw std::runtime_error("The link does not fit in a QR code");
  QPainter p(&image);
  p.drawImage(QPoint(kQrFileBorder, kQrFileBorder), code);
  return image;
}

// Writes the code as a PNG into the Downloads folder and returns the full path. The picture is
// encoded in memory first, so a link that does not fit or a failed encoding touches nothing on
// disk.
QString saveInviteQr(const DiscoveryDeps& deps, const QString& link) {
  const QImage image = inviteQrImage(link);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) throw std::runtime_error("The QR code could not be encoded");
  // A missing downloads service and a service without a path end in the same error below.
  const std::optional<QString> folder = deps.downloads ? deps.downloads->path() : std::nullopt;
  if (!folder || folder->isEmpty()) throw std::runtime_error("Downloads unavailable");
  if (!QDir().mkpath(*folder)) throw std::runtime_error("The Downloads folder could not be made");
  // Trailing slashes are cut so that the joined path has just one: "/home/a//" becomes "/home/a".
  // The size test keeps a lone "/" from becoming empty.
  QString base = *folder;
  while (base.size() > 1 && base.endsWith(QLatin1Char('/'))) base.chop(1);
  // The time in milliseconds keeps names apart; two saves within the same millisecond would share
  // one, and the later would replace the earlier.
  const QString path = base + QStringLiteral("/Kivora-QR-") + QString::number(deps.clock.nowMs()) + QStringLiteral(".png");
  // QSaveFile writes to a temporary file and puts it in place on commit(), so a failed or short
  // write leaves no partial picture under the final name.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
    throw std::runtime_error("The QR code could not be written");
  return path;
}

// Completes when the dialog closes. The dialog's builder holds its own copies of deps and link,
// and does not use the context widget.
QCoro::Task<void> showInviteQr(QPointer<QWidget> context, DiscoveryDeps deps, Json invite) {
  if (!context) co_return;
  const QString link = inviteUrl(invite, deps.siteHost);
  QCoro::Task<std::optional<std::any>> shown = showKivoraDialog(
      [deps, link](KDialogHost& dialog) -> QWidget* {
        auto* body = new QWidget;
        body->setObjectName(QStringLiteral("inviteQrBody"));
        body->setFixedWidth(kQrDialogWidth);
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        auto* code = new KQrCode(link, kQrShown, kQrShownMargin, QrLevel::L, body);
        code->setObjectName(QStringLiteral("inviteQrCode"));
        column->addWidget(code, 0, Qt::AlignHCenter);
        // In streamer mode the link is not written out below the code; otherwise it can be
        // selected with the mouse.
        if (!deps.desktop.streamer()) {
          QLabel* text = toolsLine(link, body);
          text->setObjectName(QStringLiteral("inviteQrLink"));
          text->setTextInteractionFlags(Qt::TextSelectableByMouse);
          column->addWidget(text);
        }
        auto* scroll = new QScrollArea;
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        // The scroll area takes ownership of body, and lets the dialog stay usable when a long
        // link makes it taller than the space available.
        scroll->setWidget(body);
        scroll->setFixedWidth(kQrDialogWidth + 4);
        QPointer<KDialogHost> host(&dialog);
        auto* close = new KButton(QStringLiteral("close"), [host] {
          if (host) host->close(std::nullopt);
        }, KButton::Options{std::nullopt, true});
        auto* save = new KButton(QStringLiteral("saveQr"), nullptr);
        save->setObjectName(QStringLiteral("inviteQrSave"));
        QPointer<QWidget> saveGuard(save);
        save->setOnPressed([saveGuard, host, deps, link] {
          if (!saveGuard) return;
          // The save button is the context for perform(), while the host is passed on for the
          // toast. The dialog stays open after saving, so the user can read the path.
          detach(perform(saveGuard, [host, deps, link] { return saveFrom(QPointer<QWidget>(host.data()), deps, link); }),
                 "save invite QR");
        });
        return kDialogCard(dialog, deps.texts.t(QStringLiteral("inviteQr")), false, scroll, {close, save});
      },
      context);
  co_await std::move(shown);
}

}  // namespace kivora
