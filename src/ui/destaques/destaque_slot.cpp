/*
 * Fetches one highlight for the signed-in user, shows it as a card and reports what happens to it.
 * load() clears the slot, asks the service and hands the answer to rebuild(), which makes the card
 * anew from item_ and the flags. Show, move, resize, scroll, state and foreground changes all lead
 * to scheduleMeasure(), and the measurement on the next frame starts or cancels the impression
 * timer. The coroutines can outlive the slot or its session, so load() and open() check the slot,
 * the generation, the user and the session family after waiting for the service.
 */
#include "ui/destaques/destaque_slot.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "data/http_api.h"
#include "model/api_path.h"
#include "model/async/detach.h"
#include "model/destaques/destaque_rules.h"
#include "model/records/user.h"
#include "state/desktop/desktop_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "ui/design/kivora_surfaces.h"
#include "ui/design/kivora_theme.h"
#include "ui/design/themed_sheet.h"
#include "ui/discovery/discovery_preview.h"
#include "ui/kit/anchor_rect.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/k_menu_host.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/kit/kivora_image.h"
#include "ui/kit/perform.h"

namespace kivora {

namespace {

constexpr qint64 kDestaqueImpressionMs = 1000;
constexpr int kDestaqueMargin = 16;
constexpr double kDestaqueRadius = 12;

// Signed out gives nullopt, which load() stores as well and takes as a reason to ask for nothing.
std::optional<QString> destaqueViewerId(const SessionArea& session) {
  if (!session.user()) return std::nullopt;
  return session.user()->id();
}

// The card's own surface with its border and rounded corners.
class DestaqueCard : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const KivoraSurfaces surfaces = KivoraSurfaces::of(this);
    QPainterPath path;
    // The half-pixel inset puts the 1 px border on pixel centres, so it stays sharp and inside the
    // widget.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kDestaqueRadius, kDestaqueRadius);
    p.fillPath(path, surfaces.container);
    p.setPen(QPen(surfaces.line, 1));
    p.drawPath(path);
  }
};

// A picture 4:1 of its width.
class DestaqueWidePicture : public KivoraImage {
 public:
  using KivoraImage::KivoraImage;
  bool hasHeightForWidth() const override { return true; }
  // Integer division: a width of 400 gives 100, and so does 403.
  int heightForWidth(int width) const override { return width / 4; }
};

// A coroutine of its own: the slot may be gone when the runner starts it.
QCoro::Task<void> openDestaqueSlot(QPointer<DestaqueSlot> slot) {
  if (!slot) co_return;
  QCoro::Task<void> opening = slot->open();
  co_await std::move(opening);
}

}  // namespace

DestaqueSlot::DestaqueSlot(DiscoveryDeps deps, QString slot, QWidget* parent)
    : QWidget(parent),
      deps_(std::move(deps)),
      slot_(std::move(slot)),
      impressionTimer_(deps_.clock),
      frames_(deps_.clock) {
  setObjectName(QStringLiteral("destaque-") + slot_);
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  measureSlot_ = frames_.add([this] {
    // Cleared before measuring, so that a change arriving from now on can request another frame.
    measureScheduled_ = false;
    if (isVisible()) measure();
  });
  if (deps_.stateChanges) deps_.stateChanges(this, [this] { changed(); });
  if (deps_.foregroundChanges)
    deps_.foregroundChanges(this, [this] {
      // Leaving the foreground stops the count at once; the measurement requested below can start
      // it again after the return.
      if (!active()) impressionTimer_.cancel();
      scheduleMeasure();
    });
  hide();
  detach(load(), "highlight");
}

DestaqueSlot::~DestaqueSlot() {
  ++generation_;
  impressionTimer_.cancel();
}

QString DestaqueSlot::labelText() const { return label_ ? label_->text() : QString(); }

// Says whether the slot counts as being looked at; impressions, events and opening all depend on
// it. A slot without a card is hidden and therefore never active.
bool DestaqueSlot::active() const {
  if (deps_.foreground && !deps_.foreground(this)) return false;
  if (deps_.navigation.page() != QLatin1String("explore")) return false;
  if (!isVisible()) return false;
  // A dialog or a menu over the page covers the slot.
  if (!KDialogHost::openIn(window()).isEmpty()) return false;
  if (KMenuHost* menu = KMenuHost::active(); menu && menu->window() == window()) return false;
  // The highlight belongs to the user and session family it was loaded for. After a switch of
  // account this is false until load() has stored the new ones.
  return destaqueViewerId(deps_.session) == userId_ && deps_.session.sessionFamily() == sessionFamily_;
}

QRectF DestaqueSlot::windowRect() const { return windowRectOf(this); }

bool DestaqueSlot::halfVisible() const {
  if (!active() || dismissed_ || !item_ || width() <= 0 || height() <= 0) return false;
  // Stays empty when no scroll area encloses the slot, and then only the window limits what is
  // visible.
  std::optional<QRectF> scroll;
  if (scroll_) scroll = windowRectOf(scroll_->viewport());
  return destaqueHalfVisible(windowRect(), QRectF(QPointF(0, 0), QSizeF(window()->size())), scroll);
}

// Gathers a burst of changes into one measurement: ten moves before the next frame request a
// single callback.
void DestaqueSlot::scheduleMeasure() {
  if (measureScheduled_) return;
  measureScheduled_ = true;
  frames_.request(measureSlot_);
}

// Starts, keeps or cancels the one-second count. If the slot comes into view at 0 ms and moves at
// 400 ms while still half visible, the timer fires at 1000 ms. If a measurement at 700 ms finds
// too little of it in view, the count is dropped and the next one needs a full second again.
void DestaqueSlot::measure() {
  if (!impressionSent_ && halfVisible()) {
    // A pending second keeps running: restarting it would let a slot that
    // keeps moving in view never count.
    if (impressionTimer_.active()) return;
    impressionTimer_.start(kDestaqueImpressionMs, [this] {
      // Checked again on firing, because the slot may have been covered or left the page without a
      // measurement since.
      if (!isVisible() || impressionSent_ || !halfVisible()) return;
      // Set before sending, so a failed request is not repeated and each load counts at most one
      // impression.
      impressionSent_ = true;
      detach(event(QStringLiteral("impression")), "highlight impression");
    });
    return;
  }
  impressionTimer_.cancel();
}

// Reacts to a state change by what differs. Another user or session family needs a new highlight,
// while another language only needs the card built again with the item already held.
void DestaqueSlot::changed() {
  if (destaqueViewerId(deps_.session) != userId_ || deps_.session.sessionFamily() != sessionFamily_) {
    detach(load(), "highlight");
    return;
  }
  if (deps_.texts.language && deps_.texts.language() != language_) {
    language_ = deps_.texts.language();
    rebuild();
  }
  if (!active()) impressionTimer_.cancel();
  scheduleMeasure();
}

QCoro::Task<void> DestaqueSlot::load() {
  // Each load takes a new number. If load 3 is still waiting when load 4 starts, the answer to 3
  // finds generation_ at 4 and is dropped.
  const qint64 generation = ++generation_;
  userId_ = destaqueViewerId(deps_.session);
  sessionFamily_ = deps_.session.sessionFamily();
  language_ = deps_.texts.language ? deps_.texts.language() : QString();
  impressionTimer_.cancel();
  item_.reset();
  impressionSent_ = false;
  dismissed_ = false;
  // Runs before the request, so the previous user's card disappears at once instead of staying
  // until the answer arrives.
  rebuild();
  if (!userId_) co_return;
  QPointer<DestaqueSlot> self(this);
  const Json body{{"slot", slot_.toStdString()}, {"channel", deps_.channel.toStdString()}};
  Json answer;
  try {
    QCoro::Task<Json> asking = deps_.api.request(
        QStringLiteral("POST"), apiPath({QStringLiteral("destaques"), QStringLiteral("selecionar")}), body);
    answer = co_await std::move(asking);
  } catch (...) {
    // No highlight: the slot stays empty, silently.
    co_return;
  }
  // The slot must be tested first, since the other conditions read its members.
  if (!self || generation_ != generation || destaqueViewerId(deps_.session) != userId_ ||
      deps_.session.sessionFamily() != sessionFamily_)
    co_return;
  item_ = destaqueSelection(answer);
  if (!item_) co_return;
  rebuild();
  scheduleMeasure();
}

// The body is built before the wait and no member is read after it, so the reply does not depend
// on the slot or on item_ staying as they were. The type is taken by value because the coroutine
// keeps it while suspended.
QCoro::Task<Json> DestaqueSlot::event(QString type) {
  if (!item_ || !active() || dismissed_) co_return Json::object();
  const Json body{{"slot", slot_.toStdString()},
                  {"channel", deps_.channel.toStdString()},
                  {"eventToken", stringAt(*item_, "eventToken").toStdString()},
                  {"type", type.toStdString()}};
  try {
    QCoro::Task<Json> sending = deps_.api.request(
        QStringLiteral("POST"), apiPath({QStringLiteral("destaques"), QStringLiteral("evento")}), body);
    Json answer = co_await std::move(sending);
    co_return object(answer);
  } catch (...) {
    co_return Json::object();
  }
}

// Asks the service for permission, then opens the target. opening_ turns away a second click, and
// rebuild() shows it as a disabled button until finish() runs.
QCoro::Task<void> DestaqueSlot::open() {
  if (opening_ || !item_ || !active()) co_return;
  opening_ = true;
  rebuild();
  QPointer<DestaqueSlot> self(this);
  const qint64 generation = generation_;
  const std::optional<QString> userId = userId_;
  const std::optional<QString> family = sessionFamily_;
  // A copy, because a load during the wait may replace or clear item_ while the title is still
  // needed for the preview.
  const Json item = *item_;
  const auto finish = [self] {
    if (!self) return;
    self->opening_ = false;
    self->rebuild();
  };
  QCoro::Task<Json> asking = event(QStringLiteral("open"));
  const Json answer = co_await std::move(asking);
  // Nothing opens once the user has switched account, left the page or covered it, or when another
  // load has replaced the highlight.
  if (!self || generation_ != generation || destaqueViewerId(deps_.session) != userId ||
      deps_.session.sessionFamily() != family || !active()) {
    finish();
    co_return;
  }
  const Json& ok = field(answer, "ok");
  // A failed request returns an empty object and so lands here too, like a refusal.
  if (!ok.is_boolean() || !ok.get<bool>()) {
    // A refused open brings another highlight instead of opening anything.
    QCoro::Task<void> reloading = load();
    co_await std::move(reloading);
    finish();
    co_return;
  }
  // Detached, so opening the target does not wait for the click report.
  detach(event(QStringLiteral("click")), "highlight click");
  const DestaqueTarget target = destaqueTarget(object(field(answer, "target")), deps_.channel);
  try {
    // A server takes precedence when the target carries both a server and an address.
    if (!target.guildId.isEmpty()) {
      const Json server{{"id", target.guildId.toStdString()}, {"name", stringAt(item, "title").toStdString()}};
      QCoro::Task<void> previewing = openDiscoveryGuild(QPointer<QWidget>(self.data()), deps_, server, windowRect());
      co_await std::move(previewing);
    } else if (!target.url.isEmpty()) {
      QCoro::Task<void> opening = deps_.desktop.openExternal(target.url.toString(QUrl::FullyEncoded));
      co_await std::move(opening);
    }
  } catch (...) {
    // The button is enabled again before the error travels on to the caller.
    finish();
    throw;
  }
  finish();
}

// Keeps item_ and only flags it, so the card stays away through later rebuilds until load() clears
// the flag.
void DestaqueSlot::dismiss() {
  impressionTimer_.cancel();
  dismissed_ = true;
  rebuild();
}

void DestaqueSlot::rebuild() {
  const bool shown = item_ && !dismissed_;
  if (card_) {
    column_->removeWidget(card_);
    card_->hide();
    // Deferred because a rebuild can start from a click on a button inside this very card. Until
    // then the old card is hidden and out of the layout, and the pointers are cleared so that the
    // accessors do not hand out widgets about to go.
    card_->deleteLater();
    card_ = nullptr;
    label_ = nullptr;
    close_ = nullptr;
    open_ = nullptr;
  }
  if (!shown) {
    hide();
    return;
  }
  const auto t = deps_.texts.t;
  const Json& item = *item_;
  card_ = new DestaqueCard(this);
  card_->setObjectName(QStringLiteral("destaqueCard"));
  auto* inner = new QVBoxLayout(card_);
  inner->setContentsMargins(0, 0, 0, 12);
  inner->setSpacing(0);
  auto* head = new QHBoxLayout;
  head->setContentsMargins(12, 0, 0, 0);
  label_ = new QLabel(
      t(isText(field(item, "kind"), "house") ? QStringLiteral("destaqueHouse") : QStringLiteral("destaqueExternal")),
      card_);
  label_->setTextFormat(Qt::PlainText);
  label_->setFont(KivoraTheme::of(this).text.labelSmall.font());
  setThemedTextColor(label_, [](const KivoraTheme& th) { return th.colors.onSurfaceVariant; });
  head->addWidget(label_, 1);
  QPointer<DestaqueSlot> self(this);
  close_ = new KIcon(
      lineIcon(KLineGlyph::close), QStringLiteral("close"),
      [self] {
        if (self) self->dismiss();
      },
      card_);
  close_->setMinimumSize(48, 48);
  head->addWidget(close_);
  inner->addLayout(head);
  KivoraImage::Options picture;
  picture.fit = KImageFit::cover;
  auto* image = new DestaqueWidePicture(stringAt(item, "imageUrl"), picture, card_);
  image->setAccessibleName(QString());
  image->setFocusPolicy(Qt::NoFocus);
  QSizePolicy wide(QSizePolicy::Expanding, QSizePolicy::Preferred);
  wide.setHeightForWidth(true);
  image->setSizePolicy(wide);
  inner->addWidget(image);
  auto* text = new QVBoxLayout;
  text->setContentsMargins(12, 8, 12, 0);
  auto* title = new QLabel(stringAt(item, "title"), card_);
  // The title and body come from the service, so any markup in them is shown as written.
  title->setTextFormat(Qt::PlainText);
  title->setWordWrap(true);
  title->setFont(KivoraTheme::of(this).text.titleMedium.font());
  setThemedTextColor(title, [](const KivoraTheme& th) { return th.colors.onSurface; });
  text->addWidget(title);
  const QString bodyText = stringAt(item, "body");
  if (!bodyText.isEmpty()) {
    auto* body = new QLabel(bodyText, card_);
    body->setTextFormat(Qt::PlainText);
    body->setWordWrap(true);
    setThemedTextColor(body, [](const KivoraTheme& th) { return th.colors.onSurfaceVariant; });
    text->addWidget(body);
  }
  text->addSpacing(8);
  open_ = new KButton(
      QStringLiteral("destaqueOpen"),
      [self] {
        if (!self) return;
        detach(perform(self, [self] { return openDestaqueSlot(self); }), "highlight open");
      },
      card_);
  open_->setMinimumHeight(48);
  // The card is new on every rebuild, so the state of an opening under way has to be carried over
  // here.
  open_->setEnabled(!opening_);
  text->addWidget(open_);
  inner->addLayout(text);
  column_->setContentsMargins(kDestaqueMargin, kDestaqueMargin, kDestaqueMargin, kDestaqueMargin);
  column_->addWidget(card_);
  show();
}

// Listens to the nearest enclosing scroll area. Scrolling moves the area's content, so a slot
// nested inside it gets no move event of its own. Looked up on each show, as the slot may have
// been placed elsewhere since.
void DestaqueSlot::followScroll() {
  QScrollArea* found = nullptr;
  for (QWidget* up = parentWidget(); up; up = up->parentWidget())
    if (auto* area = qobject_cast<QScrollArea*>(up)) {
      found = area;
      break;
    }
  if (found == scroll_) return;
  // Drops only this slot's connections to the old scroll bar; without it, scrolling there would go
  // on requesting measurements.
  if (scroll_) disconnect(scroll_->verticalScrollBar(), nullptr, this, nullptr);
  scroll_ = found;
  if (scroll_) connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { scheduleMeasure(); });
}

void DestaqueSlot::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  followScroll();
  scheduleMeasure();
}

void DestaqueSlot::hideEvent(QHideEvent* e) {
  QWidget::hideEvent(e);
  // Time spent hidden does not count, so the next show starts a full second.
  impressionTimer_.cancel();
}

void DestaqueSlot::moveEvent(QMoveEvent* e) {
  QWidget::moveEvent(e);
  scheduleMeasure();
}

void DestaqueSlot::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  scheduleMeasure();
}

// Paints nothing itself; the card draws its own surface, and the margin around it shows what lies
// behind.
void DestaqueSlot::paintEvent(QPaintEvent*) {}

}  // namespace kivora
