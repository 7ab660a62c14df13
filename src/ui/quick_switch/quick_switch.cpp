/*
 * Lets the person find a channel by typing and opens the one chosen. A change of the search text
 * makes rebuild() match the community's guilds anew into shown_ and draw one row per match; the
 * arrow keys, caught on the input field, move current_ through them. Return or a click goes to
 * choose(), whose callback closes the dialog with the candidate. showQuickSwitch() waits for that
 * result and only then selects the guild and the channel.
 */
#include "ui/quick_switch/quick_switch.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>
#include <any>

#include "model/async/detach.h"
#include "state/community/community_area.h"
#include "state/navigation/navigation_area.h"
#include "ui/design/kivora_surfaces.h"
#include "ui/design/kivora_theme.h"
#include "ui/kit/k_adaptive_icon.h"
#include "ui/kit/k_field.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/kit/perform.h"

namespace kivora {

namespace {

constexpr KLineGlyph kSearchIcon = KLineGlyph::search;
constexpr KLineGlyph kTextChannelIcon = KLineGlyph::hash;
constexpr KLineGlyph kVoiceChannelIcon = KLineGlyph::speaker;

// One dense row: the channel's icon, its name and its guild's name below.
class QuickSwitchRow : public QAbstractButton {
 public:
  QuickSwitchRow(const QuickSwitchCandidate& candidate, QWidget* parent)
      : QAbstractButton(parent),
        voice_(candidate.channel.voice()),
        title_(candidate.channel.name()),
        subtitle_(candidate.guild.name()) {
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(kQuickSwitchMetrics.rowHeight);
    setText(title_ + QLatin1Char('\n') + subtitle_);
    setAccessibleName(title_ + QStringLiteral(", ") + subtitle_);
  }

  // The row Return opens, marked as a hovered one is.
  void setCurrent(bool current) {
    // The list calls this on every row for each move, so only the rows whose mark changes repaint.
    if (current_ == current) return;
    current_ = current;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const KivoraTheme& theme = KivoraTheme::of(this);
    if (current_ || underMouse() || hasFocus()) {
      p.setPen(Qt::NoPen);
      p.setBrush(KivoraSurfaces::of(this).highest);
      p.drawRoundedRect(rect(), theme.components.listRadius, theme.components.listRadius);
    }
    const QuickSwitchMetrics& m = kQuickSwitchMetrics;
    KAdaptiveIcon::paint(p, QRectF(m.iconLeft, (height() - m.iconHeight) / 2.0, m.iconWidth, m.iconHeight),
                         lineIcon(voice_ ? kVoiceChannelIcon : kTextChannelIcon), theme.colors.onSurfaceVariant, this);
    p.setPen(theme.colors.onSurface);
    p.setFont(theme.text.bodyMedium.withWeight(600).font());
    p.drawText(QRect(m.textLeft, m.titleTop, width() - m.textLeft - m.textRight, m.titleHeight),
               Qt::AlignLeft | Qt::AlignVCenter, title_);
    p.setPen(theme.colors.onSurfaceVariant);
    p.setFont(theme.text.bodySmall.font());
    p.drawText(QRect(m.textLeft, m.subtitleTop, width() - m.textLeft - m.textRight, m.subtitleHeight),
               Qt::AlignLeft | Qt::AlignVCenter, subtitle_);
  }

 private:
  bool voice_;
  QString title_;
  QString subtitle_;
  bool current_ = false;
};

// Its guild first, then the channel. The guild's selection sets the guild
// before its first request; waiting for its loads would show its entry
// channel first. A coroutine of its own, not a capturing lambda: what it
// needs is in its frame.
QCoro::Task<void> openCandidate(QPointer<NavigationArea> navigation, QuickSwitchCandidate target) {
  if (!navigation) co_return;
  // Skipped when the target's guild is already open; the call runs code at once, so the pointer is
  // tested again after it.
  if (navigation->guildId() != target.guild.id()) detach(navigation->selectGuild(target.guild.id()), "guild selection");
  if (!navigation) co_return;
  QCoro::Task<void> channel = navigation->selectChannel(target.channel);
  co_await std::move(channel);
}

}  // namespace

// The community is kept by reference and must outlive the widget.
QuickSwitch::QuickSwitch(const CommunityArea& community, std::function<void(QuickSwitchCandidate)> onChosen,
                         QWidget* parent)
    : QWidget(parent),
      community_(community),
      onChosen_(std::move(onChosen)),
      search_(new KTextController(QString(), this)) {
  setObjectName(QStringLiteral("quickSwitch"));
  setFixedSize(kWidth, kHeight);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  KField::Options options;
  options.suffix = lineIcon(kSearchIcon);
  field_ = new KField(QStringLiteral("search"), search_, options, this);
  column->addWidget(field_);
  column->addSpacing(kQuickSwitchMetrics.searchGap);
  rows_ = new QVBoxLayout;
  rows_->setSpacing(kQuickSwitchMetrics.rowSpacing);
  column->addLayout(rows_);
  column->addStretch(1);
  connect(search_, &KTextController::changed, this, &QuickSwitch::rebuild);
  rebuild();
  // The focus stays in the input, so the list's keys are caught there before the field sees them.
  if (QWidget* input = field_->input()) {
    input->installEventFilter(this);
    input->setFocus();
  }
}

bool QuickSwitch::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress || watched != field_->input()) return QWidget::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  // The keypad's Enter carries the keypad modifier and must still count; with any other modifier,
  // such as Shift, the key goes on to the field.
  if (key->modifiers() & ~Qt::KeypadModifier) return QWidget::eventFilter(watched, event);
  switch (key->key()) {
    case Qt::Key_Down:
      setCurrent(current_ + 1);
      return true;
    case Qt::Key_Up:
      setCurrent(current_ - 1);
      return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // A held key repeats: only the first press opens.
      if (!key->isAutoRepeat()) choose(current_);
      return true;
    default:
      return QWidget::eventFilter(watched, event);
  }
}

void QuickSwitch::setCurrent(int index) {
  if (shown_.isEmpty()) {
    current_ = -1;
    return;
  }
  // No wrap at the ends: with 5 rows, Down at 4 asks for 5 and stays at 4, and Up at 0 asks for -1
  // and stays at 0.
  current_ = std::clamp(index, 0, int(shown_.size()) - 1);
  // The cast relies on rebuild() putting nothing but QuickSwitchRow widgets into this layout, in
  // the order of shown_.
  for (int i = 0; i < rows_->count(); ++i)
    if (auto* row = static_cast<QuickSwitchRow*>(rows_->itemAt(i)->widget())) row->setCurrent(i == current_);
}

QStringList QuickSwitch::rowTexts() const {
  QStringList out;
  for (const QuickSwitchCandidate& c : shown_) out.push_back(c.channel.name() + QLatin1Char('\n') + c.guild.name());
  return out;
}

void QuickSwitch::choose(int index) {
  // The index is -1 when nothing matches, so Return on an empty list does nothing.
  if (index < 0 || index >= shown_.size() || !onChosen_) return;
  onChosen_(shown_[index]);
}

void QuickSwitch::rebuild() {
  while (QLayoutItem* item = rows_->takeAt(0)) {
    // The rows can go at once, because this runs from the constructor or a change of the search
    // text, not from a row's click.
    delete item->widget();
    delete item;
  }
  shown_ = quickSwitchMatches(community_.guilds(), search_->text(), kMaxRows);
  for (int i = 0; i < shown_.size(); ++i) {
    auto* row = new QuickSwitchRow(shown_[i], this);
    // The captured index stays right for the row's whole life, as the rows and shown_ are replaced
    // together.
    connect(row, &QAbstractButton::clicked, this, [this, i] { choose(i); });
    rows_->addWidget(row);
  }
  // Every new search starts again at its first match.
  current_ = -1;
  setCurrent(0);
}

QCoro::Task<void> showQuickSwitch(QWidget* context, QuickSwitchDeps deps) {
  if (!context) co_return;
  QPointer<QWidget> where(context);
  QPointer<NavigationArea> guard(&deps.navigation);
  const QString title = deps.texts.t(QStringLiteral("quickSwitch"));
  const CommunityArea& community = deps.community;
  KDialogBuilder builder = [&community, title](KDialogHost& d) {
    // The value in the std::any has the type that kivoraDialog is asked for below; the two must
    // stay the same.
    auto* body = new QuickSwitch(community, [&d](QuickSwitchCandidate chosen) { d.close(std::any(chosen)); });
    return kDialogCard(d, title, false, body, {});
  };
  QCoro::Task<std::optional<QuickSwitchCandidate>> shown =
      kivoraDialog<QuickSwitchCandidate>(std::move(builder), context);
  const std::optional<QuickSwitchCandidate> chosen = co_await std::move(shown);
  // Empty when the dialog closed without a choice. The widget that opened it and the navigation
  // may also have gone while it was open.
  if (!chosen || !where || !guard) co_return;
  const QuickSwitchCandidate target = *chosen;
  // Opening starts after the dialog has given its result, on the widget that called it up; the
  // step keeps a guarded pointer and its own copy of the target.
  KAction open = [guard, target] { return openCandidate(guard, target); };
  QCoro::Task<void> performed = perform(where, std::move(open));
  co_await std::move(performed);
}

}  // namespace kivora
