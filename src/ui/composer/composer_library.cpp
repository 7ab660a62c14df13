/*
 * Builds the panel for browsing emoji, GIFs, stickers and sounds, shows it in a menu or a sheet,
 * and downloads a chosen picture. A change of tab, view, category or search text stores the new
 * filter and starts load(), which drops the old reply, fetches another and calls rebuild() before
 * and after the request. rebuild() recreates the chips and the main area from the stored fields. A
 * generation counter ties a reply to the load that asked for it, and coroutines test a QPointer to
 * the panel after waiting. A choice leaves through deps_.onSelected, which showComposerLibrary()
 * fills in.
 */
#include "ui/composer/composer_library.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "data/api_error.h"
#include "data/http_api.h"
#include "data/media_library.h"
#include "model/api_path.h"
#include "model/async/detach.h"
#include "platform/file_picker.h"
#include "ui/composer/library_rules.h"
#include "ui/design/k_motion.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_surfaces.h"
#include "ui/design/kivora_theme.h"
#include "ui/design/themed_sheet.h"
#include "ui/kit/anchor_rect.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_field.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/k_menu_host.h"
#include "ui/kit/k_menu_panel.h"
#include "ui/kit/k_text_controller.h"
#include "ui/kit/k_toast.h"
#include "ui/kit/k_wrap_layout.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/kit/kivora_image.h"
#include "ui/kit/mobile_sheet.h"
#include "ui/kit/perform.h"
#include "ui/layout/k_spinner.h"

namespace kivora {

namespace {

constexpr int kSearchPauseMs = 250;
// In bytes: 512 * 1024. create() applies it to the size the picker reports, to the read and to the
// bytes that arrive.
constexpr qint64 kStickerLimit = 524'288;

// Pairs of a key and a translation key for the chip's label. The key is what tab_ holds, and for
// tabs other than emojis load() passes it to the catalogue.
const QList<std::pair<QString, QString>>& libraryTabs() {
  static const QList<std::pair<QString, QString>> tabs = {{QStringLiteral("emojis"), QStringLiteral("emojis")},
                                                          {QStringLiteral("gifs"), QStringLiteral("gif")},
                                                          {QStringLiteral("stickers"), QStringLiteral("stickers")},
                                                          {QStringLiteral("sounds"), QStringLiteral("librarySounds")}};
  return tabs;
}

const QList<std::pair<QString, QString>>& libraryViews() {
  static const QList<std::pair<QString, QString>> views = {
      {QStringLiteral("trending"), QStringLiteral("libraryTrending")},
      {QStringLiteral("recent"), QStringLiteral("libraryRecent")},
      {QStringLiteral("favorites"), QStringLiteral("libraryFavorites")}};
  return views;
}

QPushButton* libraryChip(const QString& text, bool selected, QWidget* parent) {
  auto* chip = new QPushButton(text, parent);
  chip->setCheckable(true);
  chip->setChecked(selected);
  chip->setCursor(Qt::PointingHandCursor);
  return chip;
}

void clearLibraryRow(QWidget* row) {
  // takeAt() hands over the item, which has to be deleted here, while its widget would live on
  // under the row. A stretch has no widget, hence the test. rebuild() can run inside the click
  // handler of a chip in this row, so the chip is deleted once that handler has returned, and
  // hidden now so that it doesn't show beside its replacement.
  while (QLayoutItem* it = row->layout()->takeAt(0)) {
    if (QWidget* w = it->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete it;
  }
}

}  // namespace

ComposerLibraryPanel::ComposerLibraryPanel(ComposerLibraryDeps deps, QString initial, QWidget* parent)
    : QWidget(parent), deps_(std::move(deps)), tab_(std::move(initial)) {
  setObjectName(QStringLiteral("composer-library"));
  // Without an API object library_ stays null; load() then reports a failure for the catalogue
  // tabs, and toggleFavorite() does nothing.
  if (deps_.api) library_ = std::make_unique<MediaLibrary>(*deps_.api);
  // Stickers go to a server: none outside one, none standalone.
  deps_.canCreate = deps_.canCreate && !deps_.standalone && deps_.guildId && !deps_.guildId->isEmpty();
  // The sounds tab gets no chip in standalone use, so starting on it would leave no chip selected.
  if (deps_.standalone && tab_ == QLatin1String("sounds")) tab_ = QStringLiteral("emojis");
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(8, 8, 8, 8);
  column_->setSpacing(6);
  tabsRow_ = new QWidget(this);
  new QHBoxLayout(tabsRow_);
  tabsRow_->layout()->setContentsMargins(0, 0, 0, 0);
  column_->addWidget(tabsRow_);
  // The search text and, further down, the sticker name live in controllers outside the rebuilt
  // area, so what was typed survives a rebuild().
  searchText_ = new KTextController(QString(), this);
  KField::Options so;
  so.suffix = lineIcon(KLineGlyph::search);
  so.onChanged = [this](const QString& text) { setSearch(text); };
  searchField_ = new KField(QStringLiteral("search"), searchText_, so, this);
  searchField_->setObjectName(QStringLiteral("library-search"));
  column_->addWidget(searchField_);
  viewsRow_ = new QWidget(this);
  new QHBoxLayout(viewsRow_);
  viewsRow_->layout()->setContentsMargins(0, 0, 0, 0);
  column_->addWidget(viewsRow_);
  categoriesRow_ = new QWidget(this);
  new QHBoxLayout(categoriesRow_);
  categoriesRow_->layout()->setContentsMargins(0, 0, 0, 0);
  column_->addWidget(categoriesRow_);
  stickerName_ = new KTextController(QString(), this);
  createButton_ = new KButton(
      QStringLiteral("libraryCreate"),
      [this] {
        uploadForm_ = !uploadForm_;
        rebuild();
      },
      KButton::Options{std::nullopt, true}, this);
  createButton_->setObjectName(QStringLiteral("library-create"));
  column_->addWidget(createButton_, 0, Qt::AlignLeft);
  // rebuild() works on the three rows, the create button and the name controller, so it has to
  // come after all of them exist.
  rebuild();
  detach(load(), "library load");
}

ComposerLibraryPanel::~ComposerLibraryPanel() {
  // A late answer finds a newer generation and is dropped.
  ++generation_;
  // debounce_ is 0 while no timer is pending.
  if (debounce_ && deps_.clock) deps_.clock->cancel(debounce_);
}

QString ComposerLibraryPanel::t(const char* key) const {
  const QString k = QString::fromLatin1(key);
  return deps_.t ? deps_.t(k) : k;
}

// With no isCurrent callback the panel counts as current. Otherwise the caller can withdraw it,
// after which choices, favourites and uploads are ignored and a loaded reply isn't stored.
bool ComposerLibraryPanel::current() const { return !deps_.isCurrent || deps_.isCurrent(); }

QStringList ComposerLibraryPanel::tabs() const {
  QStringList out;
  for (const auto& [key, label] : libraryTabs())
    if (!(deps_.standalone && key == QLatin1String("sounds"))) out << key;
  return out;
}

// Entries that aren't objects are skipped, and in standalone use so are those that carry a
// guild_id. While a load runs or after it failed there is no reply, and the list is empty.
std::vector<Json> ComposerLibraryPanel::items() const {
  std::vector<Json> out;
  if (!reply_) return out;
  for (const Json& item : field(*reply_, "items")) {
    if (!item.is_object()) continue;
    if (deps_.standalone && !field(item, "guild_id").is_null()) continue;
    out.push_back(item);
  }
  return out;
}

QCoro::Task<void> ComposerLibraryPanel::load() {
  QPointer<ComposerLibraryPanel> self(this);
  // Each load takes the next number. If load 3 is still waiting when a tab change starts load 4,
  // the answer to 3 finds generation_ at 4 and is dropped, whichever answer arrives first.
  const int g = ++generation_;
  ++loads_;
  loading_ = true;
  failed_ = false;
  // The old reply goes first, so that items and categories of the former filter don't appear under
  // the new one while the request runs.
  reply_.reset();
  rebuild();
  std::optional<Json> reply;
  bool failed = false;
  try {
    if (tab_ == QLatin1String("emojis")) {
      Json list = Json::array();
      // Without a server there is nothing to ask for: the list stays empty, and the tab shows what
      // quickEmojiFor() gives.
      if (deps_.guildId && !deps_.guildId->isEmpty() && deps_.api) {
        QPointer<HttpApi> api(deps_.api);
        QCoro::Task<Json> asking = api->request(
            QStringLiteral("GET"), apiPath({QStringLiteral("guilds"), *deps_.guildId, QStringLiteral("emojis")}));
        const Json answer = co_await std::move(asking);
        if (answer.is_array())
          for (const Json& e : answer)
            if (e.is_object()) list.push_back(e);
      }
      // Server emoji come as a bare array; wrapping them under "items" gives reply_ the shape the
      // catalogue tabs use too.
      reply = Json{{"items", list}};
    } else if (library_) {
      QCoro::Task<Json> asking = library_->catalog(tab_, category_, search_, view_);
      reply = co_await std::move(asking);
    } else {
      failed = true;
    }
  } catch (...) {
    failed = true;
  }
  // The panel may be gone, or may have started another load, during the wait. After an await the
  // code above uses locals alone, so this test comes before the first member is read.
  if (!self || self->generation_ != g) co_return;
  // A reply for a panel that is no longer current is discarded without marking a failure, so a
  // catalogue tab then shows the empty label and not the retry button.
  if (!failed && self->current()) self->reply_ = std::move(reply);
  self->failed_ = failed;
  self->loading_ = false;
  self->rebuild();
}

// A pending search timer is cancelled because this load already works with the newest search_. The
// category is dropped, since category chips come from the former tab's reply; view_ and search_
// carry over.
void ComposerLibraryPanel::changeTab(const QString& tab) {
  if (debounce_ && deps_.clock) deps_.clock->cancel(debounce_);
  debounce_ = 0;
  tab_ = tab;
  category_.reset();
  uploadForm_ = false;
  detach(load(), "library tab");
}

void ComposerLibraryPanel::setView(const QString& view) {
  view_ = view;
  detach(load(), "library view");
}

void ComposerLibraryPanel::setCategory(std::optional<QString> category) {
  category_ = std::move(category);
  detach(load(), "library category");
}

void ComposerLibraryPanel::setSearch(const QString& text) {
  // Stored at once, so a load started by another control before the timer fires already uses it.
  search_ = text;
  if (!deps_.clock) {
    detach(load(), "library search");
    return;
  }
  // Typing three letters 100 ms apart cancels two timers and loads once, 250 ms after the third.
  if (debounce_) deps_.clock->cancel(debounce_);
  QPointer<ComposerLibraryPanel> self(this);
  // One load per pause in the typing.
  debounce_ = deps_.clock->singleShot(kSearchPauseMs, [self] {
    if (!self) return;
    self->debounce_ = 0;
    detach(self->load(), "library search");
  });
}

// Library items are passed on whole, as the second part of the selection. Emoji go out as text in
// the first part, straight from their buttons in buildMain().
void ComposerLibraryPanel::pick(const Json& item) {
  if (!current() || !deps_.onSelected) return;
  deps_.onSelected(ComposerSelection{std::nullopt, item});
}

// Takes the item by value, because the coroutine can outlast the cell that was clicked. An
// exception from the request skips the reload and reaches the caller. The new state of the star
// comes from the reloaded reply, not from a change made here.
QCoro::Task<void> ComposerLibraryPanel::toggleFavorite(Json item) {
  if (!current() || !library_) co_return;
  QPointer<ComposerLibraryPanel> self(this);
  QCoro::Task<void> setting = library_->favorite(stringAt(item, "id"), !isTrue(item, "favorite"));
  co_await std::move(setting);
  if (!self) co_return;
  QCoro::Task<void> reloading = self->load();
  co_await std::move(reloading);
}

QCoro::Task<void> ComposerLibraryPanel::create() {
  if (uploading_ || !current() || !deps_.canCreate || !deps_.api || !deps_.guildId) co_return;
  // Read before the picker opens, so later edits of the field don't affect this upload.
  const QString name = stickerName_->text().trimmed();
  if (name.isEmpty() || !deps_.filePicker) co_return;
  QPointer<ComposerLibraryPanel> self(this);
  QCoro::Task<QList<PickedFile>> picking = deps_.filePicker->pickFiles();
  const QList<PickedFile> files = co_await std::move(picking);
  // An empty pick ends the attempt with the form left as it was; of several files the first is
  // used.
  if (!self || files.isEmpty() || !self->current()) co_return;
  const PickedFile& file = files.front();
  self->uploading_ = true;
  // While uploading_ is set, the rebuilt form has a choose button without an action. Each way out
  // below that finds the panel alive therefore clears the flag and leads to another rebuild().
  self->rebuild();
  std::exception_ptr failure;
  bool approved = false;
  bool refused = false;
  try {
    static const QStringList images = {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                       QStringLiteral("webp"), QStringLiteral("gif")};
    // The suffix is compared in lower case, so Photo.JPG passes. Exceptions thrown in this block
    // end in the catch below and show the same hint, whatever their text.
    if (!images.contains(QFileInfo(file.name).suffix().toLower())) throw std::runtime_error("not an image");
    // The size is checked before a byte is read.
    if (file.length > kStickerLimit) throw std::runtime_error("File too large");
    QByteArray bytes;
    if (file.bytes) {
      bytes = *file.bytes;
    } else {
      QCoro::Task<QByteArray> reading = readFileOffThread(file.path, kStickerLimit);
      bytes = co_await std::move(reading);
    }
    // The panel can have been closed, or stopped being current, while the file was read. A living
    // panel has to leave its uploading state first, or its choose button would stay without an
    // action.
    if (!self || !self->current()) {
      if (self) {
        self->uploading_ = false;
        self->rebuild();
      }
      co_return;
    }
    // The length tested above was the picker's report; this test is on the bytes themselves,
    // including those that came with the pick.
    if (bytes.size() > kStickerLimit) throw std::runtime_error("File too large");
    QPointer<HttpApi> api(self->deps_.api);
    QCoro::Task<Json> uploading = api->upload(
        apiPath({QStringLiteral("guilds"), self->deps_.guildId.value_or(QString()), QStringLiteral("stickers")}),
        file.name, std::move(bytes),
        Json{{"name", name.toStdString()}, {"expected_user_id", self->deps_.expectedUserId.toStdString()}});
    const Json reply = co_await std::move(uploading);
    if (!self || !self->current()) {
      if (self) {
        self->uploading_ = false;
        self->rebuild();
      }
      co_return;
    }
    // A reply without an error doesn't yet mean acceptance: a moderation value other than
    // "approved" leads to the moderation toast, and the form stays open.
    approved = stringAt(reply, "moderation") == QLatin1String("approved");
    refused = !approved;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  self->uploading_ = false;
  if (failure) {
    showKToast(self, self->t("libraryUploadHint"), QString(), true);
    self->rebuild();
    co_return;
  }
  if (refused) {
    showKToast(self, self->t("libraryModeration"));
    self->rebuild();
    co_return;
  }
  if (approved) {
    self->uploadForm_ = false;
    // Both fields are set before load(), which reads category_ as it starts and rebuilds at once.
    self->category_ = QStringLiteral("community");
    QCoro::Task<void> reloading = self->load();
    co_await std::move(reloading);
  }
}

// Draws the whole state anew, so callers change the fields first and then call it. The search
// field and createButton_ are kept; the button is merely shown or hidden.
void ComposerLibraryPanel::rebuild() {
  QPointer<ComposerLibraryPanel> self(this);
  clearLibraryRow(tabsRow_);
  for (const auto& [key, label] : libraryTabs()) {
    if (deps_.standalone && key == QLatin1String("sounds")) continue;
    QPushButton* chip = libraryChip(deps_.t ? deps_.t(label) : label, key == tab_, tabsRow_);
    chip->setObjectName(QStringLiteral("library-tab-") + key);
    const QString k = key;
    connect(chip, &QPushButton::clicked, this, [self, k] {
      if (self) self->changeTab(k);
    });
    tabsRow_->layout()->addWidget(chip);
  }
  // The stretch is an item without a widget; it keeps the chips together at the start of the row
  // and is removed with them by clearLibraryRow().
  static_cast<QHBoxLayout*>(tabsRow_->layout())->addStretch(1);

  const bool emojiTab = tab_ == QLatin1String("emojis");
  clearLibraryRow(viewsRow_);
  // load() doesn't use view_ for emoji, so the choice of view would have no effect there.
  viewsRow_->setVisible(!emojiTab);
  if (!emojiTab) {
    for (const auto& [key, label] : libraryViews()) {
      QPushButton* chip = libraryChip(deps_.t ? deps_.t(label) : label, key == view_, viewsRow_);
      chip->setObjectName(QStringLiteral("library-view-") + key);
      const QString k = key;
      connect(chip, &QPushButton::clicked, this, [self, k] {
        if (self) self->setView(k);
      });
      viewsRow_->layout()->addWidget(chip);
    }
    static_cast<QHBoxLayout*>(viewsRow_->layout())->addStretch(1);
  }
  clearLibraryRow(categoriesRow_);
  // Categories come with the reply, so their row is hidden while a load runs and returns with an
  // answer whose list isn't empty.
  const Json categories = reply_ ? field(*reply_, "categories") : Json();
  const bool showCategories = !emojiTab && categories.is_array() && !categories.empty();
  categoriesRow_->setVisible(showCategories);
  if (showCategories) {
    QPushButton* all = libraryChip(t("all"), !category_.has_value(), categoriesRow_);
    all->setObjectName(QStringLiteral("library-category-all"));
    connect(all, &QPushButton::clicked, this, [self] {
      if (self) self->setCategory(std::nullopt);
    });
    categoriesRow_->layout()->addWidget(all);
    for (const Json& c : categories) {
      const QString value = string(c);
      QPushButton* chip = libraryChip(value == QLatin1String("community") ? t("servers") : t("librarySounds"),
                                      category_ && *category_ == value, categoriesRow_);
      chip->setObjectName(QStringLiteral("library-category-") + value);
      connect(chip, &QPushButton::clicked, this, [self, value] {
        if (self) self->setCategory(value);
      });
      categoriesRow_->layout()->addWidget(chip);
    }
    static_cast<QHBoxLayout*>(categoriesRow_->layout())->addStretch(1);
  }
  createButton_->setVisible(tab_ == QLatin1String("stickers") && deps_.canCreate);

  // On the first call there is no old area. Later it may hold the very button whose click led
  // here, retry for example, so it is deleted only once control is back in the event loop.
  if (main_) {
    column_->removeWidget(main_);
    main_->hide();
    main_->deleteLater();
  }
  main_ = buildMain();
  column_->addWidget(main_, 1);
}

// The order of the tests decides what is shown. An open upload form wins over the rest; then a
// catalogue tab shows a spinner while loading, a retry button after a failure, a label for an
// empty list, or the grid. The emoji tab skips spinner and retry, since quickEmojiFor() needs no
// reply and its emoji can be used while the server's are still loading or have failed.
QWidget* ComposerLibraryPanel::buildMain() {
  QPointer<ComposerLibraryPanel> self(this);
  const KivoraTheme& theme = KivoraTheme::of(this);
  const bool emojiTab = tab_ == QLatin1String("emojis");
  if (uploadForm_) {
    auto* form = new QWidget(this);
    form->setObjectName(QStringLiteral("library-upload-form"));
    auto* v = new QVBoxLayout(form);
    auto* name = new KField(QStringLiteral("name"), stickerName_, KField::Options{}, form);
    // The limit applies if the field's input is a QLineEdit; for another kind of widget the cast
    // gives null and no limit is set.
    if (auto* line = qobject_cast<QLineEdit*>(name->input())) line->setMaxLength(32);
    v->addWidget(name);
    auto* hint = new QLabel(t("libraryUploadHint"), form);
    hint->setWordWrap(true);
    v->addWidget(hint);
    auto* choose = new KButton(QStringLiteral("ageChooseImage"),
                               uploading_ ? std::function<void()>() : std::function<void()>([self] {
                                 if (self)
                                   detach(perform(self,
                                                  [self]() -> QCoro::Task<void> {
                                                    // The lambda has to return a task in any case, so a
                                                    // vanished panel is answered with a coroutine that
                                                    // finishes at once.
                                                    if (!self) return []() -> QCoro::Task<void> { co_return; }();
                                                    return self->create();
                                                  }),
                                          "sticker upload");
                               }),
                               form);
    choose->setObjectName(QStringLiteral("library-choose-image"));
    v->addWidget(choose, 0, Qt::AlignLeft);
    v->addStretch(1);
    return form;
  }
  if (!emojiTab && loading_) return new KSpinner(this);
  if (!emojiTab && failed_) {
    auto* box = new QWidget(this);
    auto* v = new QVBoxLayout(box);
    auto* retry = new KButton(
        QStringLiteral("retry"),
        [self] {
          if (self) detach(self->load(), "library retry");
        },
        box);
    retry->setObjectName(QStringLiteral("library-retry"));
    v->addWidget(retry, 0, Qt::AlignCenter);
    return box;
  }
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Has no parent yet: setWidget() makes the scroll area its owner, so deleting scroll further
  // down for an empty list deletes content with it.
  auto* content = new QWidget;
  scroll->setWidget(content);
  if (emojiTab) {
    // A wrap, not a grid of fixed columns: rows end where the panel does,
    // whatever the emoji font makes of a cell's width.
    auto* wrap = new KWrapLayout(8, content);
    QFont big = theme.text.bodyLarge.font();
    big.setPointSizeF(26);
    for (const QString& e : quickEmojiFor(search_)) {
      auto* b = new QPushButton(e, content);
      b->setObjectName(QStringLiteral("library-emoji"));
      b->setFlat(true);
      b->setFont(big);
      connect(b, &QPushButton::clicked, this, [self, e] {
        if (self && self->current() && self->deps_.onSelected)
          self->deps_.onSelected(ComposerSelection{e, std::nullopt});
      });
      wrap->addWidget(b);
    }
    // Uses the raw reply, not items(); load() has already left out entries that aren't objects.
    // Without a reply this part stays empty.
    std::vector<Json> serverEmoji;
    if (reply_)
      for (const Json& e : field(*reply_, "items")) serverEmoji.push_back(e);
    for (const Json& e : serverEmojiFor(serverEmoji, search_)) {
      // The text form of a server emoji: name wave and id 42 give <:wave:42>.
      const QString token =
          QStringLiteral("<:") + stringAt(e, "name") + QLatin1Char(':') + stringAt(e, "id") + QLatin1Char('>');
      KivoraImage::Options o;
      o.width = 32;
      o.height = 32;
      o.fit = KImageFit::contain;
      o.thumbnail = true;
      auto* image = new KivoraImage(stringAt(e, "url"), o, content);
      image->setObjectName(QStringLiteral("library-server-emoji"));
      image->setToolTip(stringAt(e, "name"));
      image->setCursor(Qt::PointingHandCursor);
      auto* b = new QPushButton(content);
      b->setFlat(true);
      b->setFixedSize(40, 40);
      b->setToolTip(t("name"));
      b->setAccessibleName(stringAt(e, "name"));
      b->setObjectName(QStringLiteral("library-server-emoji-") + stringAt(e, "id"));
      auto* inner = new QHBoxLayout(b);
      inner->setContentsMargins(4, 4, 4, 4);
      image->setParent(b);
      // Mouse events pass through the picture to the button beneath, which handles the click.
      image->setAttribute(Qt::WA_TransparentForMouseEvents);
      inner->addWidget(image);
      connect(b, &QPushButton::clicked, this, [self, token] {
        if (self && self->current() && self->deps_.onSelected)
          self->deps_.onSelected(ComposerSelection{token, std::nullopt});
      });
      wrap->addWidget(b);
    }
    return scroll;
  }
  const std::vector<Json> list = items();
  if (list.empty()) {
    delete scroll;
    auto* empty = new QLabel(t("libraryEmpty"), this);
    empty->setObjectName(QStringLiteral("library-empty"));
    empty->setAlignment(Qt::AlignCenter);
    return empty;
  }
  auto* grid = new QGridLayout(content);
  grid->setSpacing(8);
  const bool sounds = tab_ == QLatin1String("sounds");
  const int perRow = sounds ? 1 : 2;
  // Cells fill row by row. With two per row, the fifth item has n = 4 and lands in row 4 / 2 = 2,
  // column 4 % 2 = 0. Sounds take one column, so n is the row.
  int n = 0;
  for (const Json& item : list) {
    grid->addWidget(itemCell(item), n / perRow, n % perRow);
    ++n;
  }
  // An empty row past the last cell takes the spare height, so the cells stay together at the top.
  // Five items in two columns fill rows 0 to 2, and the stretch goes to row 5 / 2 + 1 = 3.
  grid->setRowStretch(n / perRow + 1, 1);
  return scroll;
}

QWidget* ComposerLibraryPanel::itemCell(const Json& item) {
  QPointer<ComposerLibraryPanel> self(this);
  const bool sounds = tab_ == QLatin1String("sounds");
  const QString id = stringAt(item, "id");
  // Gets its parent when buildMain() adds it to the grid.
  auto* cell = new QWidget;
  cell->setObjectName(QStringLiteral("library-cell"));
  cell->setMaximumSize(sounds ? 420 : 200, sounds ? 150 : 190);
  auto* v = new QVBoxLayout(cell);
  v->setContentsMargins(4, 4, 4, 4);
  if (sounds) {
    // The sound plays in the cell before it is sent.
    Json sound = item;
    // The flag goes on a copy for the player widget; the send button below passes on the unmarked
    // item.
    sound["library_sound"] = true;
    auto* audio = new ChatAudio(std::move(sound), deps_.players, QPointer<HttpApi>(deps_.api), deps_.sources,
                                deps_.audioOwner, deps_.t, cell);
    audio->setObjectName(QStringLiteral("library-sound-") + id);
    v->addWidget(audio, 0, Qt::AlignLeft);
  } else {
    const bool external = isTrue(item, "external");
    // The item's own url is used while KMotion gives a value above 0 and the item isn't external;
    // otherwise its poster. An empty poster address falls back to url.
    const bool animate = KMotion::of(this) > 0 && !external;
    QString url = animate ? stringAt(item, "url") : stringAt(item, "poster_url");
    if (url.isEmpty()) url = stringAt(item, "url");
    // An empty result, from a missing API object or an address composerMediaUrl() turns down,
    // gives a placeholder icon in place of the image. The button still picks the item.
    const QString accepted = deps_.api ? composerMediaUrl(deps_.api->baseUrl(), url) : QString();
    auto* art = new QPushButton(cell);
    art->setObjectName(QStringLiteral("library-item-") + id);
    art->setAccessibleName(stringAt(item, "name"));
    art->setFlat(true);
    art->setMinimumHeight(100);
    auto* inner = new QHBoxLayout(art);
    inner->setContentsMargins(0, 0, 0, 0);
    if (accepted.isEmpty()) {
      auto* placeholder = new KIcon(lineIcon(KLineGlyph::image), QString(), nullptr, art);
      placeholder->setObjectName(QStringLiteral("library-placeholder"));
      placeholder->setAttribute(Qt::WA_TransparentForMouseEvents);
      inner->addWidget(placeholder, 0, Qt::AlignCenter);
    } else {
      KivoraImage::Options o;
      o.fit = KImageFit::contain;
      o.thumbnail = true;
      auto* image = new KivoraImage(accepted, o, art);
      image->setAttribute(Qt::WA_TransparentForMouseEvents);
      inner->addWidget(image);
    }
    // Capturing this reference by value gives the lambda its own Json. It needs one, as the item
    // belongs to a list local to buildMain() that is gone when a click arrives.
    const Json& chosen = item;
    connect(art, &QPushButton::clicked, this, [self, chosen] {
      if (self) self->pick(chosen);
    });
    v->addWidget(art, 1);
  }
  auto* row = new QHBoxLayout;
  auto* name = new QLabel(stringAt(item, "name"), cell);
  // Names and credits come from the reply; as plain text, markup in them is shown literally.
  name->setTextFormat(Qt::PlainText);
  name->setWordWrap(true);
  row->addWidget(name, 1);
  if (!isTrue(item, "external")) {
    const Json& chosen = item;
    auto* fav = new KIcon(
        lineIcon(isTrue(item, "favorite") ? KLineGlyph::star : KLineGlyph::add), QStringLiteral("libraryFavorites"),
        [self, chosen] {
          if (!self) return;
          detach(perform(self,
                         [self, chosen]() -> QCoro::Task<void> {
                           if (!self) return []() -> QCoro::Task<void> { co_return; }();
                           return self->toggleFavorite(chosen);
                         }),
                 "library favourite");
        },
        cell);
    fav->setObjectName(QStringLiteral("library-favorite-") + id);
    row->addWidget(fav);
  }
  // A picture is picked by clicking its art, but a sound's cell holds a player there, so picking
  // needs a button of its own.
  if (sounds) {
    const Json& chosen = item;
    auto* send = new KIcon(
        lineIcon(KLineGlyph::send), QStringLiteral("send"),
        [self, chosen] {
          if (self) self->pick(chosen);
        },
        cell);
    send->setObjectName(QStringLiteral("library-send-") + id);
    row->addWidget(send);
  }
  v->addLayout(row);
  const QString attribution = stringAt(item, "attribution");
  if (!attribution.isEmpty()) {
    auto* credit = new QLabel(attribution, cell);
    credit->setTextFormat(Qt::PlainText);
    QFont small = credit->font();
    small.setPointSizeF(10);
    credit->setFont(small);
    v->addWidget(credit);
  }
  return cell;
}

QCoro::Task<std::optional<ComposerSelection>> showComposerLibrary(QWidget* context, ComposerLibraryDeps deps,
                                                                  QString initial) {
  if (!context) co_return std::nullopt;
  // Shared with the callbacks, so the choice outlives the menu or sheet. It is returned once the
  // wait ends; closing without a choice leaves it empty, and the caller gets nullopt.
  auto result = std::make_shared<std::optional<ComposerSelection>>();
  QPointer<QWidget> view(context);
  if (desktopPopovers(context)) {
    KMenuBuilder builder = [deps, initial, result](KMenuHost& host) -> QWidget* {
      // A copy, because the captured deps are const inside this lambda. An onSelected set by the
      // caller is replaced by one that stores the choice and then dismisses the menu; in that
      // order, since the dismissal lets the waiting coroutine go on to read the result.
      ComposerLibraryDeps d = deps;
      QPointer<KMenuHost> h(&host);
      d.onSelected = [h, result](ComposerSelection s) {
        *result = std::move(s);
        if (h) h->dismiss();
      };
      auto* panel = new ComposerLibraryPanel(d, initial);
      panel->setFixedHeight(500);
      // The menu's card: its surface, corners and shadow.
      auto* box = new KMenuPanel({panel}, 440, 0);
      box->setObjectName(QStringLiteral("composer-library-box"));
      return box;
    };
    AnchoredMenuOptions o;
    o.placement = KMenuPlacement::above;
    o.alignEnd = true;
    QCoro::Task<std::optional<std::any>> shown =
        showAnchoredMenuAny(context, anchorRectOf(context), std::move(builder), o);
    co_await std::move(shown);
    co_return *result;
  }
  // The phone layout's sheet, as tall as the window allows it.
  KMobileSheetBuilder sheet = [deps, initial, result](KDialogHost& d) -> QWidget* {
    // Same wiring as for the menu. The sheet closes with nullopt because the choice travels in
    // result, not in the sheet's own return value.
    ComposerLibraryDeps dd = deps;
    QPointer<KDialogHost> h(&d);
    dd.onSelected = [h, result](ComposerSelection s) {
      *result = std::move(s);
      if (h) h->close(std::nullopt);
    };
    auto* panel = new ComposerLibraryPanel(dd, initial);
    panel->setMinimumHeight(kLibraryPanelMetrics.sheetMinHeight);
    panel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    return panel;
  };
  const QString title = deps.t ? deps.t(QStringLiteral("libraryTitle")) : QStringLiteral("libraryTitle");
  QCoro::Task<std::optional<std::any>> shown = showMobileSheet(context, title, std::move(sheet));
  co_await std::move(shown);
  co_return *result;
}

// The checks come before the network: composerImageType() runs first, then a missing API object or
// an address that composerMediaUrl() turns into an empty string ends in LibraryImageRefused. The
// limit is handed to the download, whose exceptions pass through to the caller. The item is taken
// by value, so the coroutine owns it across the wait.
QCoro::Task<ComposerImage> readComposerImage(QPointer<HttpApi> api, Json item, qint64 limit) {
  const ComposerImageType type = composerImageType(item);
  if (!api) throw LibraryImageRefused("Unsupported library URL");
  const QString url = composerMediaUrl(api->baseUrl(), stringAt(item, "url"));
  if (url.isEmpty()) throw LibraryImageRefused("Unsupported library URL");
  QCoro::Task<QByteArray> downloading = api->download(url, limit);
  QByteArray bytes = co_await std::move(downloading);
  co_return ComposerImage{std::move(bytes), type.fileName, type.mime};
}

}  // namespace kivora
