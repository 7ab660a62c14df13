#pragma once
// The profile of one user, one's own or anybody else's: a header with banner,
// avatar and status, the names, the handle and pronouns, the follow, live and
// identity controls, the three sections and the actions that fit the viewer.
// One's own profile on a wide window opened for editing is the desktop
// profile editor; one's own on a narrow window is the phone profile until
// its edit action turns the inline form on.
#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "model/async/clock.h"
#include "model/json.h"
#include "model/records/user.h"
#include "ui/people/follow_button.h"
#include "ui/people/profile_rules.h"
#include "ui/people/status_editor.h"
#include "ui/people/user_context_actions.h"
#include "ui/screen_texts.h"

class QLabel;
class QVBoxLayout;

namespace kivora {

class DesktopArea;
class FilePicker;
class KTextController;
class ValueSignalBase;

struct ProfilePageDeps {
  SessionArea& session;
  CommunityArea& community;
  DesktopArea& desktop;
  NavigationArea& navigation;
  HttpApi& api;
  ScreenTexts texts;
  UserContextDeps people;
  StatusDeps status;
  // The root's global change.
  std::function<void()> changed = {};
  // Signs out at the service too (switching account).
  std::function<QCoro::Task<void>()> logout = {};
  // The card of a user in its preview form (the editor's live preview).
  std::function<QWidget*(User user)> previewCard = {};
  // The profile card beside `anchor` and the full profile dialog.
  std::function<void(QWidget* context, User user, QRectF anchor, std::optional<Json> member)> popover = {};
  std::function<void(QWidget* context, User user, std::optional<Json> member)> fullProfile = {};
  // Where avatar and banner pictures are chosen; none: the system's dialog.
  FilePicker* filePicker = nullptr;
  // Steps on any presence change; none: the one the window's context offers.
  ValueSignalBase* presence = nullptr;
};

class ProfilePage : public QWidget {
  Q_OBJECT
 public:
  ProfilePage(ProfilePageDeps deps, User user, bool closable, bool openEditor, QString initialTab,
              QWidget* parent = nullptr);
  ~ProfilePage() override;

  // Which form is shown: "page", "editor" or "phone".
  QString form() const { return form_; }
  const User& user() const { return user_; }
  bool editing() const { return editing_; }
  const QString& tab() const { return tab_; }
  std::optional<QString> uploadNotice() const { return uploadNotice_; }
  bool saving() const { return saving_; }
  // How often the whole page was built, and the presence redraws.
  int builds() const { return builds_; }
  int presenceRedraws() const { return presenceRedraws_; }

  void setEditing(bool editing);
  void selectTab(const QString& tab);

  // The editor's values against the stored record.
  bool unsaved() const;
  bool valid() const;
  // The desktop editor's save and reset; the inline form's save.
  QCoro::Task<void> save();
  void reset();
  QCoro::Task<void> saveInline();
  // Changes the avatar (or the banner): picks a file, checks and prepares
  // it, uploads it and shows the moderation's answer.
  QCoro::Task<void> changePicture(bool banner);

  // Closes the dialog or layer the page was opened in.
  void closePage();

 signals:
  void closeRequested();

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void rebuildIfNarrowChanged();
  void rebuild();
  void rebuildIfChanged();
  void redrawPresence();
  QWidget* buildPage(bool narrow);
  QWidget* buildEditor();
  QWidget* buildPhone();
  QWidget* buildHeader(bool narrow);
  QWidget* buildNames();
  QWidget* buildMain(bool narrow);
  QWidget* buildInlineEditor();
  QWidget* nameStylePicker();
  QWidget* editorField(const QString& labelKey, KTextController* controller, int lines, int limit);
  // The parts of the editor that follow each keystroke: the preview, the
  // counter, the swatch, the save bar and the save button.
  void refreshEditorState();
  ProfileDraft draft() const;
  bool self() const;
  bool narrow() const;
  QString nameShown() const;
  QCoro::Task<void> block();
  QCoro::Task<void> switchAccount();
  QCoro::Task<void> statusTile(QRectF anchor);

  ProfilePageDeps deps_;
  User user_;
  bool closable_;
  bool openEditor_;
  QString tab_;
  bool editing_ = false;
  bool saving_ = false;
  bool activityNoticeDismissed_ = false;
  QString form_;
  QString nameStyle_ = QStringLiteral("standard");
  std::optional<QString> uploadNotice_;
  std::optional<Json> previewDecorations_;
  KTextController* name_;
  KTextController* bio_;
  KTextController* pronouns_;
  KTextController* accent_;
  QVBoxLayout* outer_;
  QPointer<QWidget> content_;
  QPointer<QWidget> names_;
  QPointer<QWidget> avatarSlot_;
  QPointer<QWidget> saveBar_;
  QPointer<QWidget> saveButton_;
  QPointer<QWidget> resetButton_;
  QPointer<QWidget> preview_;
  QPointer<QWidget> previewHolder_;
  QPointer<QLabel> counter_;
  QPointer<QWidget> swatch_;
  QPointer<QWidget> inlineSave_;
  TimerId reviewTimer_ = 0;
  QString builtKey_;
  std::optional<bool> builtNarrow_;
  QString editorSection_ = QStringLiteral("avatar");
  int builds_ = 0;
  int presenceRedraws_ = 0;
};

struct ShowProfileOptions {
  // In window coordinates; none: the context's own rectangle.
  std::optional<QRectF> anchor = std::nullopt;
  bool full = false;
  QString initialTab = QStringLiteral("profileMain");
  // The server member record, when opened from a member list.
  std::optional<Json> member = std::nullopt;
};

// The one way to open somebody's profile: the profile card, the full
// profile dialog, this page in a dialog, or this page over the whole window
// on a narrow one (the covered page stays; Escape or close leaves it).
// Completes when what it opened closes.
QCoro::Task<void> showProfile(ProfilePageDeps deps, QWidget* context, User user, ShowProfileOptions options = {});

}  // namespace kivora
