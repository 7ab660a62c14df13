#pragma once
// The server preview before joining: the quick preview a directory card,
// a highlight or the home page opens over the page (an anchored popover at
// desktop widths, a bottom sheet below), the join step they share, and the
// button that copies the link of a server's public page.
#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "model/guild_entry.h"
#include "model/json.h"
#include "ui/discovery/discovery_deps.h"

namespace kivora {

class KButton;

// The content of the quick preview; `close` closes its popover or sheet,
// `join` and `settings` run on the page that opened it.
struct DiscoveryPreviewActions {
  std::function<void()> close;
  std::function<void()> join;
  std::function<void()> settings;
};

class DiscoveryPreview : public QWidget {
  Q_OBJECT
 public:
  DiscoveryPreview(const DiscoveryDeps& deps, Json server, GuildEntry entry, DiscoveryPreviewActions actions,
                   QWidget* parent = nullptr);
  KButton* joinButton() const { return join_; }
  GuildEntry entry() const { return entry_; }
  // The texts of the flag lines, in their order.
  QStringList flagLines() const { return flags_; }

 private:
  GuildEntry entry_;
  KButton* join_ = nullptr;
  QStringList flags_;
};

// Shows the preview of `server` and completes when it closes. `anchor` is
// the card's rectangle in window coordinates (the desktop popover's anchor).
QCoro::Task<void> openDiscoveryGuild(QPointer<QWidget> page, DiscoveryDeps deps, Json server, QRectF anchor);

// Enters or joins the server through the state; failures become error
// toasts on `page`, and the call itself never fails.
QCoro::Task<void> joinDiscoveryGuild(QPointer<QWidget> page, DiscoveryDeps deps, Json server);

// The secondary "copyLink" button: "https://<host>/community/<id>" on the
// clipboard and the "mobileLinkCopied" toast.
KButton* publicPageButton(const DiscoveryDeps& deps, const Json& server, QWidget* parent);
QString publicPageLink(const QString& siteHost, const Json& server);

}  // namespace kivora
