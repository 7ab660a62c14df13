#include "ui/chat/thread_pane.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "state/community/community_area.h"
#include "ui/chat/message_tile.h"
#include "ui/design/kivora_surfaces.h"
#include "ui/design/kivora_theme.h"
#include "ui/design/themed_sheet.h"
#include "ui/kit/k_icon.h"

namespace kivora {

ThreadPane::ThreadPane(ChatDeps& deps, QString rootId, bool, QWidget* parent)
    : QWidget(parent), deps_(deps), rootId_(std::move(rootId)) {
  setObjectName(QStringLiteral("thread-pane"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(1, 0, 0, 0);
  column->setSpacing(0);
  auto* header = new QWidget(this);
  auto* h = new QHBoxLayout(header);
  h->setContentsMargins(14, 10, 8, 10);
  auto* title = new QLabel(deps_.texts.t(QStringLiteral("thread")), header);
  title->setFont(KivoraTheme::of(parent ? parent : this).text.titleMedium.font());
  setThemedTextColor(title, [](const KivoraTheme& t) { return t.colors.onSurface; });
  h->addWidget(title, 1);
  QPointer<CommunityArea> community(&deps_.community);
  auto* close = new KIcon(lineIcon(KLineGlyph::close), QStringLiteral("close"), [community] {
    if (community) community->setActiveThread(nullptr);
  }, header);
  close->setObjectName(QStringLiteral("thread-close"));
  h->addWidget(close);
  column->addWidget(header);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* list = new QWidget;
  rows_ = new QVBoxLayout(list);
  rows_->setContentsMargins(0, 0, 0, 0);
  rows_->setSpacing(0);
  rows_->addStretch(1);
  scroll->setWidget(list);
  column->addWidget(scroll, 1);
  connect(&deps_.community.revision(), &ValueSignalBase::changed, this, [this] { rebuild(); });
  rebuild();
}

void ThreadPane::rebuild() {
  const ThreadConversation* thread = deps_.community.activeThread();
  if (!thread || thread->root.id() != rootId_) return;
  if (thread->_revision == shownRevision_) return;
  shownRevision_ = thread->_revision;
  while (rows_->count() > 1) delete rows_->takeAt(0)->widget();
  MessageTileInputs root;
  root.compact = true;
  int at = 0;
  rows_->insertWidget(at++, new MessageTile(deps_, thread->root, root));
  for (const Message& reply : thread->replies) {
    MessageTileInputs inputs;
    inputs.compact = true;
    rows_->insertWidget(at++, new MessageTile(deps_, reply, inputs));
  }
}

void ThreadPane::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), KivoraSurfaces::of(this).low);
  p.fillRect(QRect(0, 0, 1, height()), KivoraTheme::of(this).dividerColor);
}

}  // namespace kivora
