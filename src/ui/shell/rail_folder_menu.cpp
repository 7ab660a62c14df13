/*
 * Supplies the entries of a folder's context menu, the coroutines they start and the colour dialog
 * with its round swatches. An entry detaches a coroutine; rename and colour ask the user first and
 * then save through editFolder, while ungroup goes straight to the community area. The changes run
 * through perform, with the view the menu came from as context. In the colour path two kinds of
 * "none" must stay apart: no swatch means the dialog was cancelled, a swatch without a colour
 * means the default was chosen.
 */
#include "ui/shell/rail_folder_menu.h"

#include <QAccessibleWidget>
#include <QFocusEvent>
#include <QGridLayout>
#include <QPainter>
#include <QPointer>
#include <any>

#include "model/async/detach.h"
#include "state/community/community_area.h"
#include "state/kivora_state.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_theme.h"
#include "ui/kit/k_accessible.h"
#include "ui/kit/k_button.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/kit/perform.h"
#include "ui/shell/shell_metrics.h"

namespace kivora {

namespace {

// Presents a swatch to assistive technology as a button whose selected state says whether it is
// the folder's present colour. The press action goes through click(), so it raises the same
// clicked signal as the mouse and closes the dialog the same way.
class SwatchAccessible : public QAccessibleWidget {
 public:
  explicit SwatchAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Button) {}
  const RailFolderSwatchButton* swatch() const { return static_cast<const RailFolderSwatchButton*>(widget()); }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) return swatch()->accessibleName();
    return QAccessibleWidget::text(t);
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.selected = swatch()->current();
    return s;
  }
  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& name) override {
    if (name == pressAction()) const_cast<RailFolderSwatchButton*>(swatch())->click();
  }
};

// The casts here and in swatch() are unchecked, so this factory may be registered only for
// RailFolderSwatchButton.
QAccessibleInterface* makeSwatch(QObject* o) { return new SwatchAccessible(static_cast<QWidget*>(o)); }

// Coroutines of their own, their arguments by value: the menu and the view
// it came from may be gone when a step resumes.
QCoro::Task<void> editFolder(QPointer<CommunityArea> community, QString id, std::optional<QString> name,
                             std::optional<int> color, bool clearColor) {
  // The area may have gone while a prompt or dialog was open; the edit then ends quietly.
  if (!community) co_return;
  QCoro::Task<void> editing = community->editRailFolder(std::move(id), std::move(name), color, clearColor);
  co_await std::move(editing);
}

QCoro::Task<void> ungroup(QPointer<CommunityArea> community, QString id) {
  if (!community) co_return;
  QCoro::Task<void> done = community->ungroupRailFolder(std::move(id));
  co_await std::move(done);
}

QCoro::Task<void> renameFolder(QPointer<QWidget> context, QPointer<CommunityArea> community, QString id,
                               QString current) {
  if (!context) co_return;
  PromptOptions options;
  options.initial = current;
  options.inputFormatters = {railFolderNameLimit()};
  QCoro::Task<std::optional<QString>> asking = prompt(context, QStringLiteral("folderName"), options);
  const std::optional<QString> text = co_await std::move(asking);
  // The context is tested again because the view can be destroyed while the prompt is open. No
  // text means the prompt gave no answer, and nothing is saved.
  if (!text || !context) co_return;
  const QString name = *text;
  // The lambda copies its captures into a new task when called, so it holds nothing that points
  // into this coroutine.
  QCoro::Task<void> saving =
      perform(context, [community, id, name] { return editFolder(community, id, name, std::nullopt, false); });
  co_await std::move(saving);
}

QCoro::Task<void> recolourFolder(QPointer<QWidget> context, QPointer<CommunityArea> community, RailFolder folder) {
  if (!context) co_return;
  QCoro::Task<std::optional<RailFolderSwatch>> picking = pickRailFolderColor(context, folder);
  const std::optional<RailFolderSwatch> chosen = co_await std::move(picking);
  if (!chosen || !context) co_return;
  // The current swatch chosen again still saves the arrangement.
  const QString id = folder.id;
  const std::optional<int> color = chosen->color;
  // A missing colour alone would be ambiguous, as a rename sends one too; clearColor tells them
  // apart. The mint swatch sends 0x8CE9E0 with false, the default swatch sends no colour with
  // true.
  QCoro::Task<void> saving = perform(
      context, [community, id, color] { return editFolder(community, id, std::nullopt, color, !color.has_value()); });
  co_await std::move(saving);
}

}  // namespace

const QList<RailFolderSwatch>& railFolderPalette() {
  // Built on the first call and shared afterwards, so the returned reference stays valid for later
  // callers.
  static const QList<RailFolderSwatch> palette = {
      {QStringLiteral("folderColorDefault"), std::nullopt}, {QStringLiteral("folderColorAmber"), 0xF3C969},
      {QStringLiteral("folderColorMint"), 0x8CE9E0},        {QStringLiteral("folderColorCoral"), 0xFFADA5},
      {QStringLiteral("folderColorMist"), 0xC0C7DF},
  };
  return palette;
}

KInputFormatter railFolderNameLimit() {
  // The text before the edit is ignored: an edit that is too long is cut to the limit and not
  // refused as a whole.
  return [](const QString&, const QString& edited) { return firstCodePoints(edited, kMaxRailFolderName); };
}

std::vector<MenuAction> railFolderMenu(QWidget* context, KivoraState& state, const RailFolder& folder) {
  QPointer<CommunityArea> community(&state.community());
  QPointer<QWidget> where(context);
  // The actions run after this function has returned, when the caller's reference may no longer
  // hold, so they capture a copy. The name offered and the colour marked are therefore those from
  // when the menu was built.
  const RailFolder shown = folder;
  MenuAction rename;
  rename.label = QStringLiteral("folderRename");
  rename.icon = lineIcon(KLineGlyph::edit);
  rename.onTap = [where, community, shown] {
    detach(renameFolder(where, community, shown.id, shown.name), "folder rename");
  };
  MenuAction colour;
  colour.label = QStringLiteral("folderColor");
  colour.icon = lineIcon(KLineGlyph::palette);
  colour.onTap = [where, community, shown] { detach(recolourFolder(where, community, shown), "folder colour"); };
  MenuAction ungroupAction;
  ungroupAction.label = QStringLiteral("folderUngroup");
  ungroupAction.icon = lineIcon(KLineGlyph::list);
  ungroupAction.onTap = [where, community, shown] {
    const QString id = shown.id;
    detach(perform(where, [community, id] { return ungroup(community, id); }), "folder ungroup");
  };
  return {rename, colour, ungroupAction};
}

QCoro::Task<std::optional<RailFolderSwatch>> pickRailFolderColor(QWidget* context, RailFolder folder) {
  if (!context) co_return std::nullopt;
  const QString title = KivoraContext(context).t(QStringLiteral("folderColor"));
  // The mask drops anything above the 24 colour bits, so a stored 0xFFF3C969 matches the palette's
  // 0xF3C969. A folder without a colour stays at none, which equals the default swatch's value and
  // marks that one; a colour outside the palette marks no swatch.
  const std::optional<int> current = folder.color ? std::optional<int>(*folder.color & 0xFFFFFF) : std::nullopt;
  KDialogBuilder builder = [title, current](KDialogHost& d) -> QWidget* {
    const KRailMetrics& m = kRailMetrics;
    auto* body = new QWidget;
    auto* grid = new QGridLayout(body);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(m.swatchSpacing);
    grid->setVerticalSpacing(m.swatchSpacing);
    int at = 0;
    for (const RailFolderSwatch& s : railFolderPalette()) {
      auto* swatch = new RailFolderSwatchButton(s, s.color == current, body);
      swatch->setAccessibleName(KivoraContext(&d).t(s.key));
      const RailFolderSwatch chosen = s;
      // The dialog host is the connection's context object, so the captured reference is not used
      // after the host is destroyed.
      QObject::connect(swatch, &QAbstractButton::clicked, &d, [&d, chosen] { d.close(std::any(chosen)); });
      // Fills the grid row by row: with three swatches a row, the fourth (at = 3) would go to row
      // 1, column 0.
      grid->addWidget(swatch, at / m.swatchesPerRow, at % m.swatchesPerRow);
      ++at;
    }
    // The empty column after the last swatch takes the spare width, which keeps the swatches
    // together at the left.
    grid->setColumnStretch(m.swatchesPerRow, 1);
    auto* cancel = new KButton(
        QStringLiteral("cancel"), [&d] { d.close(std::nullopt); }, KButton::Options{std::nullopt, true});
    return kDialogCard(d, title, false, body, {cancel});
  };
  QCoro::Task<std::optional<RailFolderSwatch>> shown = kivoraDialog<RailFolderSwatch>(std::move(builder), context);
  const std::optional<RailFolderSwatch> chosen = co_await std::move(shown);
  co_return chosen;
}

RailFolderSwatchButton::RailFolderSwatchButton(RailFolderSwatch swatch, bool current, QWidget* parent)
    : QAbstractButton(parent), swatch_(std::move(swatch)), current_(current) {
  registerKitAccessible(staticMetaObject.className(), &makeSwatch);
  // Reads the member, since the constructor's parameter has already been moved from. The mint
  // swatch is named "folder-color-folderColorMint".
  setObjectName(QStringLiteral("folder-color-") + swatch_.key);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setFixedSize(sizeHint());
}

QSize RailFolderSwatchButton::sizeHint() const {
  const int side = kRailMetrics.swatchSize;
  return {side, side};
}

void RailFolderSwatchButton::paintEvent(QPaintEvent*) {
  const KRailMetrics& m = kRailMetrics;
  const KivoraTheme& theme = KivoraTheme::of(this);
  QColor fill = theme.colors.primary;
  if (swatch_.color) {
    const int rgb = *swatch_.color;
    // Splits the 24-bit value into its bytes: 0x8CE9E0 gives red 140, green 233, blue 224.
    fill = QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
  }
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double ring = current_ ? m.swatchCurrentRing : m.swatchRing;
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  const QRectF box = QRectF(rect());
  // The disc is inset by the full ring width so that it ends where the ring begins.
  p.drawEllipse(box.adjusted(ring, ring, -ring, -ring));
  QPen pen(current_ ? theme.colors.onSurface : theme.colors.outline, ring);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  // A pen is centred on its path, so the path is inset by half the width: a ring 2 wide runs 1
  // inside the edge and covers 0 to 2, with nothing clipped by the widget. The focus circle below
  // uses 0.75 for its 1.5 pen for the same reason.
  p.drawEllipse(box.adjusted(ring / 2, ring / 2, -ring / 2, -ring / 2));
  if (hasFocus()) {
    QPen focus(theme.colors.primary, 1.5, Qt::DotLine);
    p.setPen(focus);
    p.drawEllipse(box.adjusted(0.75, 0.75, -0.75, -0.75));
  }
}

}  // namespace kivora
