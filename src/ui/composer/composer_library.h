#pragma once
// The composer's media library: quick emoji and the server's own emoji to
// insert, and GIFs, stickers and sounds of the service's library to send.
// Each opening has its own library client and belongs to the user, channel
// and session it was opened in: once any of them changes, picks, favourites
// and uploads are ignored or refused. The search reloads once typing pauses
// for 250 ms.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "model/async/clock.h"
#include "model/json.h"
#include "ui/chat/chat_audio.h"

class QLabel;
class QPushButton;
class QVBoxLayout;
class QHBoxLayout;

namespace kivora {

class FilePicker;
class HttpApi;
class KButton;
class KField;
class KTextController;
class MediaLibrary;
class MessagePlayers;

struct LibraryPanelMetrics {
  // The phone layout's sheet is at least this tall (the window allowing).
  int sheetMinHeight = 420;
};
inline constexpr LibraryPanelMetrics kLibraryPanelMetrics{};

// What the library gives back: an emoji text to insert, or an item to send.
struct ComposerSelection {
  std::optional<QString> text;
  std::optional<Json> item;
};

struct ComposerLibraryDeps {
  HttpApi* api = nullptr;
  Clock* clock = nullptr;
  std::function<QString(const QString&)> t;
  FilePicker* filePicker = nullptr;
  // The opener's user id; "" when nobody was signed in.
  QString expectedUserId;
  // The server of the channel: empty outside a server, none standalone.
  std::optional<QString> guildId;
  bool canCreate = false;
  bool standalone = false;
  std::function<bool()> isCurrent;
  std::function<void(ComposerSelection)> onSelected;
  // What the sounds tab's players play through and whose playback it is;
  // without players a sound does not play.
  MessagePlayers* players = nullptr;
  ChatAudioOwner audioOwner;
  ImageSources sources;
};

class ComposerLibraryPanel final : public QWidget {
  Q_OBJECT
 public:
  ComposerLibraryPanel(ComposerLibraryDeps deps, QString initial, QWidget* parent = nullptr);
  ~ComposerLibraryPanel() override;

  QCoro::Task<void> load();
  void changeTab(const QString& tab);
  void setView(const QString& view);
  void setCategory(std::optional<QString> category);
  void setSearch(const QString& text);
  void pick(const Json& item);
  QCoro::Task<void> toggleFavorite(Json item);
  QCoro::Task<void> create();

  const QString& tab() const { return tab_; }
  const QString& view() const { return view_; }
  const std::optional<QString>& category() const { return category_; }
  const QString& search() const { return search_; }
  bool loading() const { return loading_; }
  bool failed() const { return failed_; }
  int loads() const { return loads_; }
  // The items shown (server items left out in standalone mode).
  std::vector<Json> items() const;
  QStringList tabs() const;
  bool uploadFormShown() const { return uploadForm_; }
  KField* searchField() const { return searchField_; }
  KTextController* stickerName() const { return stickerName_; }
  QWidget* mainArea() const { return main_; }

 private:
  QString t(const char* key) const;
  bool current() const;
  void rebuild();
  QWidget* buildMain();
  QWidget* itemCell(const Json& item);

  ComposerLibraryDeps deps_;
  std::unique_ptr<MediaLibrary> library_;
  QString tab_;
  QString view_ = QStringLiteral("trending");
  std::optional<QString> category_;
  QString search_;
  std::optional<Json> reply_;
  bool failed_ = false;
  bool loading_ = false;
  bool uploadForm_ = false;
  bool uploading_ = false;
  int generation_ = 0;
  int loads_ = 0;
  TimerId debounce_ = 0;

  QVBoxLayout* column_;
  QWidget* tabsRow_;
  QWidget* viewsRow_;
  QWidget* categoriesRow_;
  KTextController* searchText_;
  KField* searchField_;
  KTextController* stickerName_;
  KButton* createButton_;
  QWidget* main_ = nullptr;
};

// Opens the library at the composer; the selection, or none when dismissed.
QCoro::Task<std::optional<ComposerSelection>> showComposerLibrary(QWidget* context, ComposerLibraryDeps deps,
                                                                  QString initial = QStringLiteral("emojis"));

struct ComposerImage {
  QByteArray bytes;
  QString fileName;
  QString mime;
};
// The image of a GIF or sticker item, downloaded only from the library's own
// address; at most `limit` bytes.
QCoro::Task<ComposerImage> readComposerImage(QPointer<HttpApi> api, Json item, qint64 limit = 5'242'880);

}  // namespace kivora
