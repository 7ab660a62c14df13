/*
 * Shows a catalog of free packs and installs a chosen pack on a chosen server. The constructor
 * builds the fixed parts and calls retry(), which starts load(); its answer sets catalog_ and
 * packs_, and rebuildCatalog() draws the panels from them. install() sets installing_, rebuilds,
 * and lets runInstall() wait for the result before it rebuilds again. refreshControls() ends each
 * rebuild, so fresh buttons get their enabled state from installing_ and chosen_. Both coroutines
 * check that the page still exists after their wait.
 */
#include "ui/learning/free_library_page.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "model/async/detach.h"
#include "ui/design/kivora_theme.h"
#include "ui/design/themed_sheet.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/k_live_text.h"
#include "ui/kit/k_toast.h"
#include "ui/kit/k_wrap_layout.h"
#include "ui/kit/perform.h"
#include "ui/layout/layout_controls.h"

namespace kivora {

namespace {

QLabel* textLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  // Plain text keeps any markup in a pack's texts from being interpreted.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  return label;
}

QProgressBar* busyBar(QWidget* parent) {
  auto* bar = new QProgressBar(parent);
  // An empty range makes Qt draw a busy indicator instead of a percentage.
  bar->setRange(0, 0);
  bar->setTextVisible(false);
  bar->setFixedHeight(4);
  return bar;
}

}  // namespace

// Pack "waves" and asset "blue" give "waves-blue.png"; the pack's id keeps equal asset ids of two
// packs apart.
QString freeLibraryFileName(const Json& pack, const Json& asset) {
  return stringAt(pack, "id") + u'-' + stringAt(asset, "id") + QStringLiteral(".png");
}

QString freeLibraryInstallKey(const QString& kind) {
  if (kind == QLatin1String("icon")) return QStringLiteral("libraryUseIcon");
  if (kind == QLatin1String("banner")) return QStringLiteral("libraryUseBanner");
  // Stickers, sounds and an empty or unknown kind share this label.
  return QStringLiteral("libraryAddServer");
}

FreeLibraryPage::FreeLibraryPage(FreeLibraryDeps deps, QWidget* parent) : QWidget(parent), deps_(std::move(deps)) {
  setObjectName(QStringLiteral("FreeLibraryPage"));
  const FreeLibraryMetrics& m = kFreeLibrary;
  // The server is fixed now and changed only through the drop-down.
  const QList<QPair<QString, QString>> guilds = deps_.guilds ? deps_.guilds() : QList<QPair<QString, QString>>{};
  const QString open = deps_.openGuildId ? deps_.openGuildId() : QString();
  // The open server wins, then the first in the list; with neither, chosen_ stays empty and the
  // install buttons stay disabled.
  if (!open.isEmpty()) chosen_ = open;
  else if (!guilds.isEmpty()) chosen_ = guilds.first().first;

  QList<QWidget*> body;
  auto* top = new QWidget;
  auto* topRow = new QHBoxLayout(top);
  topRow->setContentsMargins(0, 0, 0, 0);
  topRow->setSpacing(m.rowGap);
  const std::function<void(const QString&)> openPage = deps_.open;
  auto* store = new KButton(QStringLiteral("store"), [openPage] { if (openPage) openPage(QStringLiteral("store")); },
                            KButton::Options{std::nullopt, true}, top);
  store->setObjectName(QStringLiteral("free-library-store"));
  topRow->addWidget(store);
  // The section's own chip: always selected, nothing to do.
  auto* chip = new Tag(deps_.t(QStringLiteral("freeLibrary")), std::nullopt, top);
  chip->setObjectName(QStringLiteral("free-library-chip"));
  chip->setAccessibleName(deps_.t(QStringLiteral("freeLibrary")));
  topRow->addWidget(chip);
  topRow->addStretch(1);
  body << top;
  // The section is left out when there is no builder for it or the builder returns null.
  if (deps_.cosmetics)
    if (QWidget* cosmetics = deps_.cosmetics(nullptr)) body << cosmetics;
  QLabel* hint = textLabel(deps_.t(QStringLiteral("freeLibraryHint")), nullptr);
  hint->setObjectName(QStringLiteral("free-library-hint"));
  setThemedTextColor(hint, [](const KivoraTheme& t) { return t.colors.onSurfaceVariant; });
  body << hint;
  if (!guilds.isEmpty()) {
    auto* row = new QWidget;
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    QLabel* label = textLabel(deps_.t(QStringLiteral("server")), row);
    layout->addWidget(label);
    servers_ = new QComboBox(row);
    servers_->setObjectName(QStringLiteral("free-library-server"));
    servers_->setAccessibleName(label->text());
    // Names are the servers' own texts, shown as they are.
    for (const auto& [id, name] : guilds) servers_->addItem(name, id);
    const int at = chosen_ ? servers_->findData(*chosen_) : -1;
    servers_->setCurrentIndex(at >= 0 ? at : 0);
    connect(servers_, &QComboBox::activated, this, [this](int index) {
      if (index >= 0) chosen_ = servers_->itemData(index).toString();
      refreshControls();
    });
    layout->addWidget(servers_);
    body << row;
  }
  statusLine_ = new KLiveText(QString());
  statusLine_->setObjectName(QStringLiteral("free-library-status"));
  statusLine_->hide();
  body << statusLine_;
  catalogView_ = new QWidget;
  catalogView_->setObjectName(QStringLiteral("free-library-catalog"));
  catalogColumn_ = new QVBoxLayout(catalogView_);
  catalogColumn_->setContentsMargins(0, 0, 0, 0);
  catalogColumn_->setSpacing(m.packGap);
  body << catalogView_;

  auto* frame = new PageFrame(QStringLiteral("freeLibrary"), body, PageFrame::Options{std::nullopt, {}, {}, m.maxWidth, true},
                              this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(frame);
  // Last, because the rebuild inside it uses the catalog column, the status line and the drop-down
  // made above.
  retry();
}

void FreeLibraryPage::retry() {
  catalog_ = Catalog::pending;
  packs_.clear();
  rebuildCatalog();
  // The number is raised before the request starts: if request 1 answers after request 2 was made,
  // load() finds that 1 is not 2 and drops the reply, so a late answer cannot overwrite a newer
  // one.
  detach(load(++generation_), "free library catalog");
}

QCoro::Task<void> FreeLibraryPage::load(int generation) {
  QPointer<FreeLibraryPage> self(this);
  std::optional<Json> reply;
  try {
    // A missing callback takes the same path as a failed request: the throw is caught below, reply
    // stays empty and the page offers a retry.
    if (!deps_.catalog) throw std::runtime_error("no catalog");
    QCoro::Task<Json> asking = deps_.catalog();
    reply = co_await std::move(asking);
  } catch (const std::exception&) {
    reply.reset();
  }
  // A retry replaced this request, or the page went.
  if (!self || self->generation_ != generation) co_return;
  if (!reply) {
    self->catalog_ = Catalog::failed;
  } else {
    self->catalog_ = Catalog::answered;
    self->packs_ = objects(field(*reply, "packs"));
  }
  self->rebuildCatalog();
}

void FreeLibraryPage::rebuildCatalog() {
  // takeAt() hands over the layout item but not its widget, so each is released by itself. The
  // widget goes through deleteLater() because a rebuild can start from a click on a button inside
  // it, and that button must outlive its own handler.
  while (QLayoutItem* item = catalogColumn_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  if (catalog_ == Catalog::pending) {
    QProgressBar* bar = busyBar(catalogView_);
    bar->setObjectName(QStringLiteral("free-library-loading"));
    catalogColumn_->addWidget(bar);
  } else if (catalog_ == Catalog::failed) {
    auto* again = new KButton(QStringLiteral("retry"), [this] { retry(); }, KButton::Options{std::nullopt, true},
                              catalogView_);
    again->setObjectName(QStringLiteral("free-library-retry"));
    catalogColumn_->addWidget(again, 0, Qt::AlignLeft);
  } else {
    // An answer without packs leaves the column empty; the retry button is for failures only.
    for (const Json& pack : packs_) catalogColumn_->addWidget(packPanel(pack));
  }
  refreshControls();
}

// A panel is not updated in place apart from its button's enabled state; a change such as the
// progress bar needs rebuildCatalog().
QWidget* FreeLibraryPage::packPanel(const Json& pack) {
  const FreeLibraryMetrics& m = kFreeLibrary;
  const QString id = stringAt(pack, "id");
  const QString kind = stringAt(pack, "kind");
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  QLabel* name = textLabel(stringAt(pack, "name"), content);
  name->setObjectName(QStringLiteral("free-library-pack-name"));
  name->setFont(KivoraTheme::of(this).text.titleMedium.font());
  column->addWidget(name);
  QLabel* credit = textLabel(stringAt(pack, "license") + QStringLiteral(" · ") + stringAt(pack, "author"), content);
  credit->setObjectName(QStringLiteral("free-library-pack-credit"));
  setThemedTextColor(credit, [](const KivoraTheme& t) { return t.colors.onSurfaceVariant; });
  column->addWidget(credit);
  if (kind == QLatin1String("sticker") || kind == QLatin1String("sound")) {
    const QString extra = kind == QLatin1String("sticker")
                              ? deps_.t(QStringLiteral("libraryStickerHint"))
                              : stringAt(pack, "count") + u' ' + deps_.t(QStringLiteral("soundboard"));
    QLabel* line = textLabel(extra, content);
    line->setObjectName(QStringLiteral("free-library-pack-extra"));
    column->addWidget(line);
  }
  auto* assets = new QWidget(content);
  assets->setObjectName(QStringLiteral("free-library-assets"));
  auto* wrap = new KWrapLayout(m.assetGap, m.assetGap, assets);
  for (const Json& asset : objects(field(pack, "assets"))) {
    const QString url = stringAt(asset, "url");
    const QString fileName = freeLibraryFileName(pack, asset);
    auto* cell = new QWidget(assets);
    auto* cellColumn = new QVBoxLayout(cell);
    cellColumn->setContentsMargins(0, 0, 0, 0);
    cellColumn->setSpacing(2);
    // deps_.preview must return a widget, since its size is set at once; without the callback the
    // URL is shown in the cell.
    QWidget* preview = deps_.preview ? deps_.preview(url, cell) : textLabel(url, cell);
    preview->setFixedSize(m.assetSize, m.assetSize);
    cellColumn->addWidget(preview);
    QPointer<FreeLibraryPage> self(this);
    auto* download = new KIcon(lineIcon(KLineGlyph::list), QStringLiteral("download"), [self, url, fileName] {
      if (!self || !self->deps_.save) return;
      // The step carries its own copy of save and a guarded page pointer, so it reads nothing from
      // the page's deps_ when it runs.
      auto save = self->deps_.save;
      QPointer<QWidget> context(self.data());
      KAction step = [save, context, url, fileName] { return save(context, url, fileName); };
      detach(perform(self, std::move(step)), "free library download");
    }, cell);
    download->setObjectName(QStringLiteral("free-library-download"));
    download->setProperty("fileName", fileName);
    cellColumn->addWidget(download, 0, Qt::AlignHCenter);
    wrap->addWidget(cell);
  }
  column->addWidget(assets);
  // A copy, because pack refers into packs_, which retry() clears while the button may still
  // exist.
  const Json kept = pack;
  auto* use = new KButton(freeLibraryInstallKey(kind), [this, kept] { install(kept); },
                          KButton::Options{lineIcon(KLineGlyph::addCircle), true}, content);
  use->setObjectName(QStringLiteral("free-library-install"));
  use->setProperty("packId", id);
  column->addWidget(use, 0, Qt::AlignLeft);
  // installing_ holds the pack's id, so after the rebuild in install() just the matching panel
  // gets a bar.
  if (installing_ && *installing_ == id) {
    QProgressBar* bar = busyBar(content);
    bar->setObjectName(QStringLiteral("free-library-installing"));
    column->addWidget(bar);
  }
  auto* panel = new Panel(content, m.panelPadding);
  panel->setObjectName(QStringLiteral("free-library-pack-") + id);
  return panel;
}

QList<KButton*> FreeLibraryPage::installButtons() const {
  QList<KButton*> out;
  for (KButton* b : catalogView_->findChildren<KButton*>(QStringLiteral("free-library-install")))
    if (!b->isHidden()) out << b;
  return out;
}

void FreeLibraryPage::refreshControls() {
  // One install runs at a time: until it ends, the install buttons and the server drop-down are
  // disabled. The drop-down is made only when there are servers to list.
  const bool free = !installing_.has_value();
  for (KButton* b : installButtons()) b->setEnabled(free && chosen_.has_value());
  if (servers_) servers_->setEnabled(free);
  statusLine_->setVisible(!status_.isEmpty());
}

void FreeLibraryPage::install(const Json& pack) {
  // Repeats the rule of refreshControls(), so a call without a server or during another install
  // does nothing.
  if (!chosen_ || installing_) return;
  // Set before the rebuild, which reads it for the bar and the disabled buttons.
  installing_ = stringAt(pack, "id");
  status_.clear();
  statusLine_->setLiveText(QString());
  // The pack's progress bar shows and every control that installs waits.
  rebuildCatalog();
  detach(runInstall(pack, *chosen_), "free library install");
}

// Both arguments are taken by value: they live in the coroutine's frame, whereas the button that
// held the pack may be deleted after the rebuild while the install is still waiting.
QCoro::Task<void> FreeLibraryPage::runInstall(Json pack, QString guildId) {
  QPointer<FreeLibraryPage> self(this);
  QString key;
  try {
    if (!deps_.install) throw std::runtime_error("no install");
    QCoro::Task<void> installing = deps_.install(guildId, stringAt(pack, "id"));
    co_await std::move(installing);
    key = QStringLiteral("libraryInstalled");
  } catch (const std::exception&) {
    key = QStringLiteral("libraryFailed");
  }
  // Left during the install: nothing more happens here.
  if (!self) co_return;
  // status_ keeps the key after the install, so refreshControls() leaves the line visible until
  // the next install clears it.
  self->status_ = key;
  const QString text = self->deps_.t(key);
  self->statusLine_->setVisible(true);
  self->statusLine_->setLiveText(text);
  showKToast(self, text, {}, key == QLatin1String("libraryFailed"));
  // Cleared before the rebuild, or the new panels would show the bar again with their buttons
  // disabled.
  self->installing_.reset();
  self->rebuildCatalog();
}

}  // namespace kivora
