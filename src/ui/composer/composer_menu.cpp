// The composer's attachment menu: files, and where the channel has them,
// polls, decisions and announcements.
#include "model/async/detach.h"
#include "state/community/community_area.h"
#include "state/messages/messages_area.h"
#include "state/navigation/navigation_area.h"
#include "ui/chat/chat_attention_strip.h"
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "model/permissions.h"
#include "ui/composer/composer.h"
#include "ui/composer/composer_metrics.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_theme.h"
#include "ui/design/themed_sheet.h"
#include "ui/kit/anchor_rect.h"
#include "ui/kit/desktop_menu_rows.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/k_menu_host.h"
#include "ui/kit/k_menu_panel.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/kit/mobile_sheet.h"
#include "ui/kit/perform.h"
#include "ui/layout/layout_controls.h"
#include "ui/polls/poll_editor.h"

namespace kivora {

// Builds the rows for both the desktop menu and the phone sheet. The file action is first and
// unconditional, which both callers rely on: one runs front() when it stands alone, the other
// changes its icon. A decision is offered only where polls are available as well. The handlers
// hold a guarded pointer because a menu can outlive the composer.
std::vector<MenuAction> Composer::attachmentMenuActions() {
  std::vector<MenuAction> actions;
  QPointer<Composer> self(this);
  MenuAction files;
  files.label = QStringLiteral("attach");
  files.icon = lineIcon(KLineGlyph::attach);
  files.onTap = [self] {
    if (self) self->runPerform([](Composer& c) { return c.chooseFiles(); }, "choose files");
  };
  actions.push_back(files);
  if (deps_.community.pollsAvailable()) {
    MenuAction poll;
    poll.label = QStringLiteral("chatPoll");
    poll.icon = lineIcon(KLineGlyph::signal);
    poll.onTap = [self] {
      if (self) detach(self->openPollEditor(false), "poll editor");
    };
    actions.push_back(poll);
    if (deps_.community.canDecide()) {
      MenuAction decision;
      decision.label = QStringLiteral("chatDecision");
      decision.icon = lineIcon(KLineGlyph::check);
      decision.onTap = [self] {
        if (self) detach(self->openPollEditor(true), "decision editor");
      };
      actions.push_back(decision);
    }
  }
  if (deps_.community.canAnnounce()) {
    MenuAction announcement;
    announcement.label = QStringLiteral("chatAnnouncement");
    announcement.icon = lineIcon(KLineGlyph::pin);
    announcement.onTap = [self] {
      if (self) detach(self->openAnnouncementEditor(), "announcement editor");
    };
    actions.push_back(announcement);
  }
  return actions;
}

// Does nothing during an upload. Otherwise the layout decides: a sheet where desktop popovers are
// not used, else a menu anchored above the attach control.
void Composer::openAttachmentMenu() {
  if (uploading_) return;
  if (!desktopPopovers(attachControl_)) {
    detach(openMobileAttachmentMenu(), "attachment sheet");
    return;
  }
  std::vector<MenuAction> actions = attachmentMenuActions();
  // With neither polls nor announcements the list holds just the file action, so it runs at once
  // instead of opening a menu with one row.
  if (actions.size() == 1) {
    actions.front().onTap();
    return;
  }
  // Captures the actions by value, since the detached menu may still need them after this function
  // has returned.
  KMenuBuilder builder = [actions](KMenuHost& host) -> QWidget* {
    return new KMenuPanel(desktopMenuRows(&host, actions, true));
  };
  AnchoredMenuOptions o;
  o.placement = KMenuPlacement::above;
  detach(showAnchoredMenuAny(attachControl_, anchorRectOf(attachControl_), std::move(builder), o), "attachment menu");
}

// Shows the actions plus one voice row as a sheet and runs the chosen one after the sheet has
// closed. `actions` lives in the coroutine across the wait, so the index that comes back refers to
// the same list the rows were made from, even if permissions changed meanwhile.
QCoro::Task<void> Composer::openMobileAttachmentMenu() {
  QPointer<Composer> self(this);
  std::vector<MenuAction> actions = attachmentMenuActions();
  // The sheet's file row shows the filled glyph.
  if (!actions.empty()) actions.front().icon = fillIcon(KFillGlyph::attach);
  struct Row {
    QString key;
    KIconData icon;
    bool enabled;
  };
  std::vector<Row> rows;
  for (const MenuAction& a : actions) rows.push_back({a.label, a.icon, true});
  // A running recording keeps the row enabled so that it can be stopped from here. Otherwise the
  // row follows the same conditions as the record control: nothing being sent or uploaded, no
  // failed draft, and the right to attach.
  const bool voice =
      recording_ || (!sending_ && !uploading_ && !failedDraft_ && deps_.community.can(Permissions::kAttach));
  // Must stay the last row: it has no entry in `actions`, and the code after the wait recognises
  // it by its index lying past the end of that list.
  rows.push_back({recording_ ? QStringLiteral("recording") : QStringLiteral("recordVoice"),
                  fillIcon(KFillGlyph::microphone), voice});
  const std::function<QString(const QString&)> t = deps_.texts.t;
  // Holds copies of the rows and the translator, so building the sheet does not depend on the
  // composer. Without a translator the keys themselves are shown.
  KMobileSheetBuilder body = [rows, t](KDialogHost& sheet) -> QWidget* {
    // The sheet opens at a share of the window, not at the rows' height:
    // the rows scroll when they need more, and stay at the top when the
    // sheet is dragged taller.
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("composer-attach-scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("composer-attach-sheet"));
    list->setAutoFillBackground(false);
    scroll->setWidget(list);
    scroll->viewport()->setAutoFillBackground(false);
    auto* v = new QVBoxLayout(list);
    v->setContentsMargins(0, 0, 0, kComposerMetrics.sheetBottom);
    v->setSpacing(0);
    // Guarded, because a tile's handler may run when the sheet is already on its way out.
    QPointer<KDialogHost> owner(&sheet);
    for (int i = 0; i < int(rows.size()); ++i) {
      auto* title = new QLabel(t ? t(rows[i].key) : rows[i].key);
      title->setTextFormat(Qt::PlainText);
      setThemedTextColor(title, [](const KivoraTheme& th) { return th.colors.onSurface; });
      auto* glyph = new KIcon(rows[i].icon, QString(), nullptr);
      glyph->setFocusPolicy(Qt::NoFocus);
      // The icon is a control of its own; letting the mouse through makes a press on it reach the
      // tile. Together with the missing focus policy this leaves the tile as the row's single
      // target.
      glyph->setAttribute(Qt::WA_TransparentForMouseEvents);
      KivoraTile::Options o;
      o.leading = glyph;
      // A disabled row gets no handler at all, so it cannot close the sheet with its index.
      if (rows[i].enabled)
        o.onTap = [owner, i] {
          if (owner) owner->close(std::any(i));
        };
      auto* row = new KivoraTile(title, o, list);
      row->setObjectName(QStringLiteral("composer-attach-") + rows[i].key);
      row->setEnabled(rows[i].enabled);
      v->addWidget(row);
    }
    v->addStretch(1);
    return scroll;
  };
  QCoro::Task<std::optional<std::any>> shown =
      showMobileSheet(attachControl_, t ? t(QStringLiteral("attach")) : QStringLiteral("attach"), std::move(body),
                      kComposerMetrics.attachSheetShare);
  const std::optional<std::any> chosen = co_await std::move(shown);
  // Covers a composer destroyed while the sheet was open, and a sheet dismissed without a choice.
  if (!self || !chosen || !chosen->has_value()) co_return;
  // The pointer form of any_cast gives null for another type instead of throwing. The tiles close
  // with a plain int, so changing the type there means changing it here too.
  const int* index = std::any_cast<int>(&*chosen);
  if (!index || *index < 0) co_return;
  // With files, poll and announcement there are three actions: indexes 0 to 2 run one of them, and
  // index 3 is the voice row, which falls through to toggleRecording below.
  if (*index < int(actions.size())) {
    actions[*index].onTap();
    co_return;
  }
  self->runPerform([](Composer& c) { return c.toggleRecording(); }, "toggle recording");
}

// One editor serves polls and decisions, told apart by `decision`. It may stay open after the
// composer is gone, so the callbacks capture guarded pointers rather than `this`, and nothing of
// the composer is touched after the wait.
QCoro::Task<void> Composer::openPollEditor(bool decision) {
  PollEditor::Deps deps;
  deps.t = deps_.texts.t;
  QPointer<QWidget> context(attachControl_);
  // Gives an empty text once the attach control is gone, as there is no widget left to take the
  // toast's context from.
  deps.failureText = [context](std::exception_ptr failure) {
    return context ? failureToast(context, failure).text : QString();
  };
  QPointer<MessagesArea> messages(&deps_.messages);
  // Falls back to 0 when the messages area no longer exists.
  deps.micros = [messages]() -> qint64 { return messages ? messages->nonceMicros() : 0; };
  QCoro::Task<void> shown = showMessagePollEditor(attachControl_, QPointer<CommunityArea>(&deps_.community),
                                                  QPointer<NavigationArea>(&deps_.navigation), std::move(deps),
                                                  anchorRectOf(attachControl_), decision);
  co_await std::move(shown);
}

QCoro::Task<void> Composer::openAnnouncementEditor() {
  // The editor takes what it needs of the state before it first waits; the
  // composer may be gone by the time it closes.
  QCoro::Task<void> shown = showAnnouncementEditor(attachControl_, deps_, anchorRectOf(attachControl_));
  co_await std::move(shown);
}

}  // namespace kivora
