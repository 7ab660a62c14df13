/*
 * Answers what a control asks of its application context from constants and three public tables,
 * so the answers depend on nothing outside this object. Translations, live lookups and image
 * requests read those tables at the moment of the call, so a caller has to fill `pictures` and
 * `lives` before the control asks. The tables are plain containers and announce no change by
 * themselves; the notifier methods share one separate signal. Time comes from the fake clock
 * member and moves when the code holding this object moves it.
 */
#pragma once
// The application context the renderer shows every control over: fixed
// texts, a few presences and live broadcasts, pictures from a table, and a
// FakeClock that the renderer advances before each picture.
#include <QHash>
#include <QStringList>
#include <coroutine>
#include "model/async/clock.h"
#include "model/async/value_signal.h"
#include "ui/app_context_interface.h"

namespace kivora {

class DemoState : public AppContext {
  // A download that never ends: its view stays on the placeholder.
  struct Never {
    // False forces the suspension, and the suspend step then drops the coroutine handle without
    // storing it, so nothing here can resume the waiting coroutine.
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<>) const noexcept {}
    void await_resume() const noexcept {}
  };

 public:
  // A key missing from the table comes back as itself: "save" gives "Save changes" while "archive"
  // gives "archive", so a text without an entry still shows up in the picture.
  QString t(const QString& key) const override { return texts.value(key, key); }
  QString language() const override { return QStringLiteral("en"); }
  QString themeMode() const override { return QStringLiteral("dark"); }
  Json setting(const QString&) const override { return Json(); }
  QString textSize() const override { return {}; }
  QString errorMessage(const ApiError& e) const override { return e.message(); }
  bool signedIn() const override { return true; }
  bool teen() const override { return false; }
  void verifyAge() override {}
  Json presence(const QString& userId) const override {
    // One user is online on three platforms at once; any other id gets an empty value.
    if (userId == QLatin1String("ana")) return Json{{"status", "online"}, {"platforms", {"windows", "android", "web"}}};
    return Json();
  }
  // The presence and live notifiers return this same object, so one emission reaches the listeners
  // of all three.
  QObject* notifier() override { return &signal; }
  QObject* presenceNotifier() override { return &signal; }
  Clock& clock() override { return fake; }
  QString userId() const override { return QStringLiteral("demo"); }
  // Pictures come from the renderer's own table of painted files; an
  // address under "/hold/" is still loading when the picture is taken.
  QCoro::Task<QByteArray> downloadImage(QString address) override {
    // This test comes before the table lookup, so a held address needs no entry in `pictures`. The
    // address is a by-value parameter because the coroutine frame must keep its own copy across a
    // suspension.
    if (address.contains(QLatin1String("/hold/"))) co_await Never{};
    // The exception is kept in the task and surfaces where the caller awaits it, not at the call
    // itself.
    if (!pictures.contains(address))
      throw ApiError(QStringLiteral("file_unavailable"), QStringLiteral("HTTP 404"), 404);
    co_return pictures.value(address);
  }
  ImageSources imageSources() const override {
    return ImageSources{QUrl(QStringLiteral("https://api.kivora.demo/api/v1")), {}, {}};
  }
  Json liveRecord(const QString& userId) const override {
    // An id in `lives` yields a record with that id and a true flag; for others the value is
    // empty, not a record saying false.
    return lives.contains(userId) ? Json{{"user_id", userId.toStdString()}, {"live", true}} : Json();
  }
  QObject* liveNotifier() override { return &signal; }
  void openLive(const QString&) override {}

  QHash<QString, QByteArray> pictures;
  QStringList lives;
  QHash<QString, QString> texts{{"save", "Save changes"},
                                {"cancel", "Cancel"},
                                {"confirm", "Confirm"},
                                {"invitePeople", "Invite people"},
                                {"disabled", "Unavailable"},
                                {"email", "Email"},
                                {"password", "Password"},
                                {"displayName", "Display name"},
                                {"search", "Search"},
                                {"bio", "About me"},
                                {"close", "Close"},
                                {"more", "More"},
                                {"settings", "Settings"},
                                {"compact", "Compact mode"},
                                {"compactHint", "Fits more messages on screen"},
                                {"reduceMotion", "Reduce motion"},
                                {"language", "Language"},
                                {"english", "English"},
                                {"portuguese", "Português"},
                                {"japanese", "日本語"},
                                {"appearance", "Appearance"},
                                {"appearanceHint", "Theme, text size and density"},
                                {"emptyTitle", "Nothing here yet"},
                                {"emptyBody", "When something arrives it shows up on this page."},
                                {"retry", "Try again"},
                                {"deleteChannel", "Delete this channel?"},
                                {"members", "Members"},
                                {"error", "Something went wrong"},
                                {"ageVerifyTitle", "Verify your age"},
                                {"activeOnmobile", "Active on mobile"},
                                {"activeOnweb", "Active on the web"},
                                {"activeOndesktop", "Active on desktop"},
                                {"continue", "Continue"},
                                {"birthDate", "Date of birth"}};
  ValueSignalBase signal;
  FakeClock fake;
};

}  // namespace kivora
