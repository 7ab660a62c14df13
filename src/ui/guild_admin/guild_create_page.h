#pragma once
// Creating a server from a template, or joining one through an invite's
// preview. On the desktop it is the centred card the shell shows over its
// backdrop (the template list, then the customize step; or the invite
// field and its preview); in a narrow window it is a scrolling page.
//
// A preview belongs to the account, session family, user record and REST
// client it was asked for and to the invite text it was asked with: a reply
// that arrives after any of them changed, or after a newer request started,
// is dropped.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "model/json.h"
#include "platform/file_picker.h"
#include "ui/guild_admin/guild_admin_deps.h"

class QLabel;
class QVBoxLayout;

namespace kivora {

class GuildChoiceGroup;
class GuildInvitePreviewCard;
class HttpApi;
class KButton;
class KField;
class KTextController;

class GuildCreatePage : public QWidget {
  Q_OBJECT
 public:
  GuildCreatePage(GuildAdminDeps deps, bool join, std::function<void()> onClose = {}, QWidget* parent = nullptr);

  bool join() const { return join_; }
  bool desktop() const;
  bool customizing() const { return customizing_; }
  bool creating() const { return creating_; }
  const QString& chosenTemplate() const { return template_; }
  const std::optional<PickedFile>& icon() const { return icon_; }
  int requestCount() const { return requestCount_; }
  KTextController* nameController() const { return name_; }
  KTextController* inviteController() const { return invite_; }

  // parseInviteCode of the invite field.
  QString inviteCode() const;
  // The preview while it belongs to the identity of now.
  std::optional<Json> currentPreview() const;
  bool previewBusy() const;
  GuildInvitePreviewCard* card() const;

  QCoro::Task<void> loadPreview(bool fromLink = false);
  void takePendingInvite();
  QCoro::Task<void> create();
  QCoro::Task<void> pickIcon();
  // Chooses a template row (desktop: opens the customize step).
  void chooseTemplate(const QString& key);
  void backToTemplates();

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  struct Viewer {
    QString accountId;
    QString family;
    bool operator==(const Viewer&) const = default;
  };
  Viewer viewer() const;
  const Json* userRecord() const;
  HttpApi* apiNow() const;
  bool identityHolds() const;
  void inviteChanged(const QString& text);
  void refreshPreviewForViewer();
  void stateChanged();
  // Builds the view again for the presentation, mode and step of now.
  void rebuild();
  void updateDynamic();
  void updateCard();
  QWidget* desktopCard();
  QWidget* narrowPage();
  QWidget* joinSection();
  QWidget* avatarFor(int size);
  QString t(const QString& key) const;
  void runAction(std::function<QCoro::Task<void>()> step, const char* what);

  GuildAdminDeps deps_;
  bool join_;
  std::function<void()> onClose_;
  KTextController* name_;
  KTextController* invite_;
  QString template_ = QStringLiteral("gaming");
  bool customizing_ = false;
  bool creating_ = false;
  std::optional<PickedFile> icon_;
  std::optional<Json> preview_;
  std::optional<Viewer> previewViewer_;
  const Json* previewUser_ = nullptr;
  HttpApi* previewApi_ = nullptr;
  bool previewFromLink_ = false;
  bool previewLoading_ = false;
  int requestCount_ = 0;
  bool refreshScheduled_ = false;
  QString lastInviteText_;
  QString builtFor_;
  bool focusedOnce_ = false;

  QVBoxLayout* root_;
  QPointer<QWidget> view_;
  QPointer<QWidget> cardHolder_;
  QPointer<GuildInvitePreviewCard> card_;
  QPointer<KButton> previewButton_;
  QPointer<KButton> createButton_;
  QPointer<KButton> backButton_;
  QPointer<QWidget> avatarHolder_;
  QPointer<QLabel> iconName_;
};

}  // namespace kivora
