// The runner's answers on the desktop channel. Every call is answered exactly
// once, before the handler returns; a method whose service this platform does
// not have yet answers as that service does when it is unavailable.
#include <QGuiApplication>
#include <QHash>
#include <cerrno>

#include "model/build_settings.h"
#include "platform/linux/autostart_entry.h"
#include "platform/linux/window_icon.h"
#include "platform/linux/launcher_entry.h"
#include "runner/desktop_channel_trace.h"
#include "runner/engine_window.h"

namespace kivora {

namespace {

// The text limits count UTF-8 bytes, not characters: a name of 300 letters "é" takes 600 bytes and
// is over 512.
constexpr qsizetype kMaxOverlayNameBytes = 512;
constexpr qsizetype kMaxShareTextBytes = 4096;
constexpr qsizetype kMaxShareTitleBytes = 256;
// Caps a 64-bit count before it is narrowed to qint32, so 5000000000 becomes 999. A count that
// arrives as 32 bits is not capped: 1500 stays 1500.
constexpr qint64 kMaxWideBadgeCount = 999;

// Pairs each reply with a trace entry, written before the reply goes out. It holds references to
// the call and the result, so it must not outlive either; it does not itself guard against a
// second answer, which leaves that to the branches of the handler.
class Answer {
 public:
  Answer(const MethodCall& call, MethodResult& result) : call_(call), result_(result) {}

  void success(const EncodableValue& value = {}) {
    traceAnswer(call_.method, call_.arguments, describeForTrace(value));
    result_.success(value);
  }
  void error(const QString& code, const QString& message, const EncodableValue& details = {}) {
    traceAnswer(call_.method, call_.arguments, QStringLiteral("error ") + code);
    result_.error(code, message, details);
  }
  void notImplemented() {
    traceAnswer(call_.method, call_.arguments, QStringLiteral("not implemented"));
    result_.notImplemented();
  }

 private:
  const MethodCall& call_;
  MethodResult& result_;
};

// Measures the encoded text, since the limits are in bytes. A minimum of 1 refuses an empty text,
// a minimum of 0 lets an empty title pass.
bool validShareText(const QString& text, qsizetype minBytes, qsizetype maxBytes) {
  const QByteArray utf8 = text.toUtf8();
  return utf8.size() >= minBytes && utf8.size() <= maxBytes && !utf8.contains('\0');
}

// The share sheet's argument rules: a text of 1 to 4096 bytes, a title (when
// given) of at most 256 bytes, neither with a NUL.
bool validShareArguments(const EncodableValue& arguments) {
  if (!arguments.isMap()) return false;
  const std::optional<QString> text = arguments.field(u"text").toString();
  if (!text || !validShareText(*text, 1, kMaxShareTextBytes)) return false;
  // A missing title is fine, but one that is present and does not read as text makes the whole
  // request invalid.
  const EncodableValue* title = arguments.getIf<EncodableMap>()->find(QStringView(u"title"));
  if (!title) return true;
  const std::optional<QString> titleText = title->toString();
  return titleText && validShareText(*titleText, 0, kMaxShareTitleBytes);
}

// Takes at most `limit` people, in list order. Skipped entries do not use up a place: with a limit
// of 2, a non-map entry followed by three valid people gives the first two of those. Anything but
// a list gives an empty result.
QList<OverlayPerson> overlayPeopleFrom(const EncodableValue& people, int limit) {
  QList<OverlayPerson> result;
  const EncodableList* list = people.getIf<EncodableList>();
  if (!list) return result;
  for (const EncodableValue& entry : *list) {
    if (result.size() >= limit) break;
    if (!entry.isMap()) continue;
    OverlayPerson person;
    if (const std::optional<QString> name = entry.field(u"name").toString()) {
      // Too long a name drops the whole person instead of cutting the text, while a person without
      // a name stays, with an empty one.
      if (name->toUtf8().size() > kMaxOverlayNameBytes) continue;
      person.name = *name;
    }
    person.speaking = entry.field(u"speaking").toBool().value_or(false);
    person.muted = entry.field(u"muted").toBool().value_or(false);
    result.push_back(std::move(person));
  }
  return result;
}

}  // namespace

// Picks the branch by method name. The call and the result are taken by value and live until the
// return, which is what `answer` and the two aliases below rely on. Each early return comes right
// after an answer, so a new branch must keep to one answer on every path.
void EngineWindow::handleDesktopMethodCall(MethodCall call, MethodResult result) {
  Answer answer(call, result);
  const QString& method = call.method;
  const EncodableValue& args = call.arguments;

  if (method == QLatin1String("trayStatus")) {
    // A hidden window must stay reachable: without the icon in a
    // notification area now, the application does not hide it.
    answer.success(trayIconShown_ && services_.tray && services_.tray->present());
  } else if (method == QLatin1String("identity")) {
    answer.success();
  } else if (method == QLatin1String("initialLink")) {
    deliverLinksDirectly_ = true;
    // Emptying the queue while taking it means that a link is handed over once; a second call that
    // finds nothing waiting gets an empty answer.
    const QStringList links = std::exchange(pendingLinks_, {});
    if (links.isEmpty()) {
      answer.success();
      return;
    }
    // The answer goes out first, so the application sees the first link as
    // the answer and the others after it, in the order they arrived.
    answer.success(EncodableValue(links.first()));
    for (qsizetype i = 1; i < links.size(); ++i)
      invokeApplication(QStringLiteral("deepLink"), EncodableValue(links[i]));
  } else if (method == QLatin1String("beginShutdown")) {
    beginShutdown();
    answer.success();
  } else if (method == QLatin1String("configureTray")) {
    if (shuttingDown_) {
      answer.success(false);
      return;
    }
    // The labels are replaced as a whole, so a call without any clears the menu's texts. The
    // fields of the map differ when absent: a missing inCall counts as false, whereas a missing
    // description leaves the previous one in place.
    trayLabels_.clear();
    if (args.isMap()) {
      inCall_ = args.field(u"inCall").toBool() == std::optional<bool>(true);
      if (const std::optional<QString> description = args.field(u"description").toString())
        trayDescription_ = *description;
      if (const EncodableList* labels = args.field(u"labels").getIf<EncodableList>()) {
        // Entries that are not text are left out and the later ones move up: "A", 5, "B" gives "A"
        // at 0 and "B" at 1.
        for (const EncodableValue& label : *labels)
          if (const std::optional<QString> text = label.toString()) trayLabels_.push_back(*text);
      }
    }
    // Passes the remembered count, so that configuring the tray does not lose a badge set earlier.
    updateTrayIcon(badgeCount_);
    answer.success(trayIconShown_);
  } else if (method == QLatin1String("removeTray")) {
    removeTrayIcon();
    answer.success();
  } else if (method == QLatin1String("setBadge")) {
    qint64 count = 0;
    QString description = QStringLiteral("Kivora");
    if (args.isMap()) {
      const EncodableValue& value = args.field(u"count");
      // The integer may arrive in either width, so both are tried; any other type leaves the count
      // at 0.
      if (const qint32* narrow = value.getIf<qint32>()) {
        count = *narrow;
      } else if (const qint64* wide = value.getIf<qint64>()) {
        count = std::min(*wide, kMaxWideBadgeCount);
      }
      if (const std::optional<QString> text = args.field(u"description").toString()) description = *text;
    }
    // Negative counts become 0. The cast cannot overflow, as a wide value was capped at 999 above.
    badgeCount_ = count > 0 ? static_cast<qint32>(count) : 0;
    badgeDescription_ = description;
    updateTrayIcon(badgeCount_);
    // A dock that reads the launcher entry shows the count on the program's
    // icon; it has no place for the description.
    if (const QString desktopFile = QGuiApplication::desktopFileName(); !desktopFile.isEmpty())
      sendLauncherCount(desktopFile, badgeCount_);
    answer.success();
  } else if (method == QLatin1String("startupLaunch")) {
    answer.success(false);
  } else if (method == QLatin1String("startupStatus") || method == QLatin1String("setStartup")) {
    // The hooks in services_, when set, take the place of the real autostart location and of the
    // build's own QA setting.
    const AutostartPlace place = services_.autostartPlace ? services_.autostartPlace() : AutostartPlace::current();
    const bool qa = services_.qaProfile ? services_.qaProfile() : qaRuntime();
    int code = 0;
    // Setting and asking share this branch: after a successful write the status is read back, so
    // the answer tells what is now in place and not merely what was requested.
    if (method == QLatin1String("setStartup")) {
      const std::optional<bool> enabled = args.field(u"enabled").toBool();
      // Checked before anything is written, so a missing or non-boolean value leaves the startup
      // entry as it was.
      if (!enabled) {
        answer.error(QStringLiteral("startup_arguments"), QStringLiteral("A boolean enabled value is required"));
        return;
      }
      code = setStartupEnabled(place, *enabled, qa);
    }
    StartupStatus status;
    // 0 stands for success. A failed write skips the read, so its own code is the one that reaches
    // the error's details.
    if (code == 0) code = readStartupStatus(place, &status);
    if (code != 0) {
      answer.error(QStringLiteral("startup_unavailable"), QStringLiteral("Login startup could not be changed or read"),
                   static_cast<qint32>(code));
      return;
    }
    answer.success(EncodableMap{
        {"supported", status.supported}, {"enabled", status.enabled}, {"requiresApproval", status.requiresApproval}});
  } else if (method == QLatin1String("openStartupSettings")) {
    answer.error(QStringLiteral("startup_settings"), QStringLiteral("Startup settings could not be opened"));
  } else if (method == QLatin1String("share")) {
    // Arguments are checked first, so the caller can tell a malformed request (share_arguments)
    // from a platform without a share sheet (share_unavailable).
    if (!validShareArguments(args)) {
      answer.error(QStringLiteral("share_arguments"), QStringLiteral("Invalid sharing text"));
      return;
    }
    answer.error(QStringLiteral("share_unavailable"), QStringLiteral("System sharing unavailable"));
  } else if (method == QLatin1String("callOverlay")) {
    // A missing or non-boolean value counts as false and therefore hides the overlay.
    const bool visible = args.field(u"visible").toBool().value_or(false);
    QList<OverlayPerson> people = overlayPeopleFrom(args.field(u"people"), kMaxOverlayPeople);
    if (visible) {
      // Must come before showOverlay(), which is given no list of its own. When hiding, the people
      // sent along are not stored here.
      overlayPeople_ = std::move(people);
      if (!showOverlay()) {
        answer.error(QStringLiteral("overlay_unavailable"), QStringLiteral("Overlay unavailable"));
        return;
      }
    } else {
      hideOverlay();
    }
    answer.success();
  } else if (method == QLatin1String("callOverlayStatus")) {
    answer.success(
        EncodableMap{{"visible", overlayVisible()}, {"count", static_cast<qint32>(overlayPeople_.size())}});
  } else if (method == QLatin1String("desktopWindowIcon")) {
    if (!args.isString()) {
      answer.error(QStringLiteral("Bad Arguments"), QStringLiteral("Window source id required"));
      return;
    }
    const QByteArray icon = windowIconPng(args.toString().value_or(QString()));
    // No icon is an answer with an empty value, not an error; only a source id that is not a
    // string is refused.
    answer.success(icon.isEmpty() ? EncodableValue() : EncodableValue(icon));
  } else if (method == QLatin1String("clipboardPng")) {
    // The clipboard hook is optional: without it, the answer is the same empty value as for a
    // clipboard that yields no picture.
    const QByteArray png = capabilities_.clipboardImage ? capabilities_.clipboardImage() : QByteArray();
    answer.success(png.isEmpty() ? EncodableValue() : EncodableValue(png));
  } else if (method == QLatin1String("audioDuckingOptOut")) {
    answer.success(false);
  } else if (method == QLatin1String("attenuateOtherApps")) {
    const std::optional<double> level = args.field(u"level").toDouble();
    // Written as a negated range so that NaN is refused as well: both comparisons are false for
    // it, and the negation makes that an error. The bounds 0 and 1 themselves pass. A valid level
    // is only acknowledged here.
    if (!level || !(*level >= 0.0 && *level <= 1.0)) {
      answer.error(QStringLiteral("ducking_arguments"), QStringLiteral("A level between 0 and 1 is required"));
      return;
    }
    answer.success();
  } else if (method == QLatin1String("communicationsDucking")) {
    answer.success();
  } else if (method == QLatin1String("openSoundCommunications")) {
    answer.success(false);
  } else {
    answer.notImplemented();
  }
}

}  // namespace kivora
