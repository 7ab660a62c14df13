/*
 * Wraps a view of a person so that it opens that person's actions, as a context menu or as a
 * bottom sheet. mountRegion puts the child into a ContextRegion suited to the window's width and
 * repeats this when the width class changes. On a narrow window the widget also filters the
 * child's mouse events and times a left press itself; when the timer fires, the actions are
 * computed and shown in the sheet. The filter returns false throughout, so the child still
 * receives its own clicks.
 */
#include "ui/people/person_region.h"

#include <QMouseEvent>
#include <QVBoxLayout>

#include "model/async/detach.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_tokens.h"
#include "ui/kit/context_region.h"
#include "ui/kit/k_adaptive_icon.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/kit/mobile_sheet.h"
#include "ui/layout/layout_controls.h"
#include "ui/people/profile_labels.h"
#include "ui/people/profile_metrics.h"

namespace kivora {

namespace {

// How far a press may move and still be a long press.
constexpr int kPersonPressSlop = 8;

}  // namespace

PersonRegion::PersonRegion(UserContextDeps deps, User user, QWidget* child, std::optional<Json> member,
                           QWidget* parent)
    : QWidget(parent), deps_(std::move(deps)), user_(std::move(user)), member_(std::move(member)), child_(child) {
  setObjectName(QStringLiteral("person-region"));
  auto* c = new QVBoxLayout(this);
  c->setContentsMargins(0, 0, 0, 0);
  c->setSpacing(0);
  // The wrapper takes the child's size policy so that a surrounding layout treats it as it would
  // treat the bare child.
  setSizePolicy(child_->sizePolicy());
  mountRegion();
}

PersonRegion::~PersonRegion() { cancelPress(); }

void PersonRegion::mountRegion() {
  const bool wide = desktopPopovers(this);
  // wide_ is empty before the first mount, so the first call does not stop here; later calls go on
  // only when the width class has changed.
  if (wide_ == wide && region_) return;
  wide_ = wide;
  if (region_) {
    // The child must leave the old region first, because deleting a parent widget deletes its
    // children too.
    child_->setParent(nullptr);
    delete region_;
  }
  QPointer<PersonRegion> self(this);
  // The entries are computed each time the menu opens.
  ContextRegion::Actions actions = [self]() -> std::vector<MenuAction> {
    if (!self) return {};
    return userContextActions(self->deps_, self, self->user_, self->member_);
  };
  region_ = new ContextRegion(wide, std::move(actions), child_, this);
  layout()->addWidget(region_);
  if (!wide) watch(child_);
}

// Mouse events go to the innermost widget, so the descendants need the filter as well. Widgets
// added to the child later are not covered. Installing the same filter again on a remount does not
// make it run twice.
void PersonRegion::watch(QWidget* view) {
  view->installEventFilter(this);
  for (QWidget* w : view->findChildren<QWidget*>()) w->installEventFilter(this);
}

void PersonRegion::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // The widget may have joined its window only after construction, so the width is judged again
  // here, and the window is watched for later resizes.
  mountRegion();
  if (QWidget* w = window(); w && w != this) w->installEventFilter(this);
}

void PersonRegion::cancelPress() {
  pressing_ = false;
  if (pressTimer_) KivoraContext(this).clock().cancel(pressTimer_);
  pressTimer_ = 0;
}

bool PersonRegion::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window()) {
    if (event->type() == QEvent::Resize) mountRegion();
    return false;
  }
  // Filters stay installed after a change to the wide layout, so this test is what stops the
  // sheet's long press there.
  if (wide_.value_or(true)) return false;
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* me = static_cast<QMouseEvent*>(event);
      if (me->button() != Qt::LeftButton) return false;
      // An ignored press travels up through the parents and can pass this filter several times;
      // cancelling first leaves one timer running.
      cancelPress();
      pressing_ = true;
      pressAt_ = me->globalPosition().toPoint();
      QPointer<PersonRegion> self(this);
      pressTimer_ = KivoraContext(this).clock().singleShot(kMenuMetrics.longPressMs, [self] {
        if (!self || !self->pressing_) return;
        self->pressTimer_ = 0;
        self->pressing_ = false;
        std::vector<MenuAction> actions = userContextActions(self->deps_, self, self->user_, self->member_);
        detach(showUserActionsSheet(self, self->user_.name(), std::move(actions)), "person sheet");
      });
      return false;
    }
    case QEvent::MouseMove: {
      auto* me = static_cast<QMouseEvent*>(event);
      // The distance is the sum of both axes: 5 across and 3 down gives 8 and keeps the press, 5
      // and 4 gives 9 and cancels it.
      if (pressing_ && (me->globalPosition().toPoint() - pressAt_).manhattanLength() > kPersonPressSlop) cancelPress();
      return false;
    }
    case QEvent::MouseButtonRelease:
      cancelPress();
      return false;
    default:
      return false;
  }
}

QCoro::Task<void> showUserActionsSheet(QWidget* context, QString title, std::vector<MenuAction> actions) {
  if (!context) co_return;
  // Shared between this coroutine and the row handlers. It stays an empty function when the sheet
  // is dismissed without a choice, and then nothing runs at the end.
  auto chosen = std::make_shared<std::function<void()>>();
  KMobileSheetBuilder body = [actions, chosen](KDialogHost& sheet) -> QWidget* {
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("person-sheet"));
    auto* c = new QVBoxLayout(list);
    c->setContentsMargins(0, 0, 0, 0);
    c->setSpacing(0);
    QPointer<KDialogHost> host(&sheet);
    for (const MenuAction& a : actions) {
      if (a.isDivider() || a.label.isEmpty()) continue;
      KivoraTile::Options o;
      o.leading = new KAdaptiveIcon(a.icon, kStatusEditor.symbol);
      o.minHeight = kStatusEditor.tileHeight;
      std::function<void()> act = a.onTap;
      o.onTap = [host, chosen, act] {
        // The sheet closes first; the entry acts once it has gone.
        *chosen = act;
        if (host) host->close(std::nullopt);
      };
      auto* row = new KivoraTile(
          profileLabel(nullptr, KivoraContext(&sheet).t(a.label), &KTypography::bodyLarge), std::move(o));
      row->setObjectName(QStringLiteral("person-sheet-") + a.label);
      c->addWidget(row);
    }
    return list;
  };
  QCoro::Task<std::optional<std::any>> shown = showMobileSheet(context, title, std::move(body));
  co_await std::move(shown);
  if (*chosen) (*chosen)();
}

}  // namespace kivora
