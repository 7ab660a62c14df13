#pragma once
// The free asset library: the packs the service offers, each with previews
// of its assets (saved one by one to a file the user picks) and an install
// into one of the user's servers. One install runs at a time: while it runs
// every install button and the server drop-down are disabled, and its
// outcome shows as an announced status line and a toast.
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "model/json.h"
#include "ui/screen_texts.h"

class QComboBox;
class QVBoxLayout;

namespace kivora {

class KButton;
class KLiveText;

struct FreeLibraryDeps {
  // GET "/store/free".
  std::function<QCoro::Task<Json>()> catalog;
  // Installs a pack into a server (the community's install).
  std::function<QCoro::Task<void>(QString guildId, QString packId)> install;
  // Saves an asset where the user picks, suggesting `fileName`.
  std::function<QCoro::Task<void>(QPointer<QWidget> context, QString url, QString fileName)> save;
  // The user's servers in rail order: (id, name).
  std::function<QList<QPair<QString, QString>>()> guilds;
  // The open server's id, or empty.
  std::function<QString()> openGuildId;
  std::function<void(const QString& page)> open;
  // The free cosmetics section; none: not shown.
  std::function<QWidget*(QWidget* parent)> cosmetics;
  // A preview of an asset; none: a plain label of its address.
  std::function<QWidget*(const QString& url, QWidget* parent)> preview;
  ScreenTexts texts;

  QString t(const QString& key) const { return texts.t ? texts.t(key) : key; }
};

struct FreeLibraryMetrics {
  int maxWidth = 1100;
  int rowGap = 8;
  int panelPadding = 18;
  int assetSize = 80;
  int assetGap = 8;
  int packGap = 12;
};
inline constexpr FreeLibraryMetrics kFreeLibrary{};

// The file name an asset is offered under: pack id, "-", asset id, ".png".
QString freeLibraryFileName(const Json& pack, const Json& asset);
// The install button's label key for a pack's kind.
QString freeLibraryInstallKey(const QString& kind);

class FreeLibraryPage : public QWidget {
  Q_OBJECT
 public:
  enum class Catalog { pending, failed, answered };

  explicit FreeLibraryPage(FreeLibraryDeps deps, QWidget* parent = nullptr);

  Catalog catalog() const { return catalog_; }
  const std::optional<QString>& chosenGuild() const { return chosen_; }
  const std::optional<QString>& installing() const { return installing_; }
  const QString& status() const { return status_; }
  // The drop-down of servers, or null without servers.
  QComboBox* servers() const { return servers_; }
  QList<KButton*> installButtons() const;
  // Installs the pack into the chosen server; nothing while one runs or no
  // server is chosen.
  void install(const Json& pack);
  // Starts the catalog request again.
  void retry();

 private:
  QCoro::Task<void> load(int generation);
  QCoro::Task<void> runInstall(Json pack, QString guildId);
  void rebuildCatalog();
  void refreshControls();
  QWidget* packPanel(const Json& pack);

  FreeLibraryDeps deps_;
  Catalog catalog_ = Catalog::pending;
  std::vector<Json> packs_;
  int generation_ = 0;
  std::optional<QString> chosen_;
  std::optional<QString> installing_;
  QString status_;
  QComboBox* servers_ = nullptr;
  KLiveText* statusLine_ = nullptr;
  QWidget* catalogView_ = nullptr;
  QVBoxLayout* catalogColumn_ = nullptr;
};

}  // namespace kivora
