/*
 * Turns the label keys from the action rules into menu entries with icons and callbacks, shows
 * them, and carries out the chosen one. messageActions builds the base list, desktopMessageActions
 * rearranges it with submenus, and showMessageActions presents one of the two according to the
 * layout. Most callbacks go through `run`, which starts a coroutine that may ask something in a
 * dialog and then ends in `act`, where the request reaches the messages area. Callbacks hold
 * copies of the message and guarded pointers, and the coroutines test the context again after each
 * dialog, because the view can be destroyed while one is open.
 */
#include "ui/chat/message_actions.h"
#include "ui/kit/k_icon.h"
#include "ui/layout/layout_controls.h"
#include "ui/design/themed_sheet.h"
#include "ui/kit/mobile_sheet.h"

#include <QCalendarWidget>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <any>

#include "data/api_error.h"
#include "data/http_api.h"
#include "model/async/detach.h"
#include "state/community/community_area.h"
#include "state/messages/messages_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "ui/chat/chat_deps.h"
#include "ui/chat/chat_metrics.h"
#include "ui/chat/emoji_picker.h"
#include "ui/chat/report_dialog.h"
#include "ui/chat/thread_pane.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_theme.h"
#include "ui/kit/anchor_rect.h"
#include "ui/kit/desktop_menu_rows.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_menu_host.h"
#include "ui/kit/k_menu_item.h"
#include "ui/kit/k_menu_panel.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/kit/perform.h"

namespace kivora {

namespace {

// The permission bit behind `manageMessages`, which allows deleting other people's messages and
// pinning.
constexpr quint64 kManageMessages = 0x4;

// The one way from this code to messageAction. It takes its arguments by value because a coroutine
// keeps its parameters in its own frame, so they outlive the caller's copies while it is
// suspended. With the messages area gone it ends without a request; an exception from the area
// passes on to whoever awaits.
QCoro::Task<void> act(MessageActionHandles h, Message message, QString kind, QVariant value = {}) {
  if (!h.messages) co_return;
  QCoro::Task<void> acting = h.messages->messageAction(std::move(message), std::move(kind), std::move(value));
  co_await std::move(acting);
}

// Asks for the new text in a prompt filled with the present content. No answer means nothing is
// sent.
QCoro::Task<void> editMessage(QPointer<QWidget> context, MessageActionHandles h, Message message) {
  PromptOptions o;
  o.initial = message.content();
  o.lines = 4;
  QCoro::Task<std::optional<QString>> asking = prompt(context, QStringLiteral("edit"), o);
  const std::optional<QString> text = co_await std::move(asking);
  // A confirmed text is sent as entered, also unchanged or empty.
  if (!text || !context) co_return;
  QCoro::Task<void> sending = act(h, message, QStringLiteral("edit"), *text);
  co_await std::move(sending);
}

// Asks before deleting, with the message's content as the body of the question. Title and content
// are copied into the builder, which therefore needs neither the context nor the message.
QCoro::Task<void> deleteMessage(QPointer<QWidget> context, MessageActionHandles h, Message message) {
  if (!context) co_return;
  const QString title = KivoraContext(context).t(QStringLiteral("delete"));
  const QString content = message.content();
  KDialogBuilder builder = [title, content](KDialogHost& d) -> QWidget* {
    auto* body = new QLabel(content);
    body->setObjectName(QStringLiteral("delete-question-body"));
    // QLabel guesses the format by default and would render content that looks like HTML; the
    // message has to appear as typed.
    body->setTextFormat(Qt::PlainText);
    body->setWordWrap(true);
    body->setMaximumWidth(kDialogMetrics.promptFieldWidth);
    auto* cancel = new KButton(
        QStringLiteral("cancel"), [&d] { d.close(std::any(false)); }, KButton::Options{std::nullopt, true});
    auto* confirm = new KButton(QStringLiteral("confirm"), [&d] { d.close(std::any(true)); });
    return kDialogCard(d, title, false, body, {cancel, confirm});
  };
  QCoro::Task<std::optional<bool>> asking = kivoraDialog<bool>(std::move(builder), context);
  const std::optional<bool> yes = co_await std::move(asking);
  // Cancel answers false and a dialog closed without an answer gives none; value_or treats both as
  // a refusal, so only confirm deletes.
  if (!yes.value_or(false) || !context) co_return;
  QCoro::Task<void> deleting = act(h, message, QStringLiteral("delete"));
  co_await std::move(deleting);
}

// Reporting does not pass through `act`: the report dialog receives the api and the session
// itself, along with the message's id.
QCoro::Task<void> openReport(QPointer<QWidget> context, MessageActionHandles h, Message message) {
  if (!context) co_return;
  QCoro::Task<void> shown = reportDialog(context, h.api.data(), QStringLiteral("message"), message.id(),
                                         ReportOptions{std::nullopt, h.session.data()});
  co_await std::move(shown);
}

// Runs `step` through perform on the context, when it is still there.
void run(const QPointer<QWidget>& context, KAction step, const char* what) {
  // The context is a guarded pointer and turns null when its widget is destroyed, so an entry
  // chosen after that starts nothing.
  if (!context) return;
  detach(perform(context, std::move(step)), what);
}

// Makes a new label without a parent on each call, so whoever asks for the leading widget has to
// take it into a layout or parent. The size is set in pixels, replacing the font's own size.
QWidget* emojiLeading(const QString& emoji) {
  auto* label = new QLabel(emoji);
  QFont f = label->font();
  f.setPixelSize(kChatPanelMetrics.quickEmojiSize);
  label->setFont(f);
  return label;
}

}  // namespace

// Takes the addresses of objects the deps refer to and owns none of them; a copy of the handles
// keeps nothing alive.
MessageActionHandles MessageActionHandles::of(ChatDeps& deps) {
  return MessageActionHandles{&deps.messages, &deps.community, &deps.navigation, &deps.session, &deps.api};
}

bool threadsAvailable(ChatDeps& deps) {
  const std::optional<Channel> channel = deps.navigation.channel();
  // A channel with an empty guild_id lies outside a server and is refused before the thread list
  // is consulted.
  if (!channel || stringAt(channel->json(), "guild_id").isEmpty()) return false;
  return deps.community.threadChannels().contains(channel->id());
}

// A message that has a thread root is itself a reply in a thread and cannot open another one, so
// threads do not nest.
bool canOpenThread(ChatDeps& deps, const Message& message, bool showThreads) {
  return showThreads && !message.threadRootId() && threadsAvailable(deps);
}

// Reads the state once, when the menu is built. The entries follow from this snapshot: a
// permission that changes while the menu is open does not alter them.
MessageActionFacts messageActionFacts(ChatDeps& deps, const MessageActionTarget& target) {
  const Message& m = target.message;
  MessageActionFacts f;
  const std::optional<User>& user = deps.session.user();
  // The empty id is ruled out first; otherwise an author without an id would match a user without
  // one and the message would count as the viewer's own.
  f.own = user && !m.author().id().isEmpty() && m.author().id() == user->id();
  // The presence of the key decides, whatever its value.
  f.library = m.json().contains("library");
  f.poll = m.poll().has_value();
  f.threadReply = m.threadRootId().has_value();
  f.manageMessages = deps.community.can(kManageMessages);
  f.canOpenThread = canOpenThread(deps, m, target.showThreads);
  const std::optional<ThreadSummary> summary = m.thread();
  // A summary with a count of 0 is treated like no summary at all: both give threadRespond, and a
  // count of 1 already gives threadOpen.
  f.threadAction = summary && summary->count >= 1 ? QStringLiteral("threadOpen") : QStringLiteral("threadRespond");
  // The callback itself is the condition, so messageActions can hand `onReply` to the reply entry
  // without testing it again.
  f.canReply = bool(target.onReply);
  return f;
}

// Sends the emoji string as the value of the reaction. Quick reactions and the picker both end
// here, the first with a fixed emoji, the second with the picker's answer.
QCoro::Task<void> reactWith(MessageActionHandles h, Message message, QString emoji) {
  QCoro::Task<void> reacting = act(h, std::move(message), QStringLiteral("reaction"), emoji);
  co_await std::move(reacting);
}

// Opens the emoji picker at `anchor` and reacts with what it returns. The base entry passes the
// tile's rectangle, the desktop submenu that of the row that was tapped.
QCoro::Task<void> pickReaction(QPointer<QWidget> context, MessageActionHandles h, Message message,
                               std::optional<QRectF> anchor) {
  if (!context) co_return;
  // The open server's emoji after the fixed ones; none outside a server.
  EmojiGridSource source{h.api, {}};
  // The navigation area may be gone by now, and there may be no open channel; in both cases
  // guildId keeps its initial value.
  if (h.navigation)
    if (const std::optional<Channel> open = h.navigation->channel()) source.guildId = open->guildId();
  QCoro::Task<std::optional<QString>> picking = emojiPicker(context, source, anchor);
  const std::optional<QString> emoji = co_await std::move(picking);
  // Closing the picker without a choice leaves the message as it is.
  if (!emoji || !context) co_return;
  QCoro::Task<void> reacting = reactWith(h, message, *emoji);
  co_await std::move(reacting);
}

// Expects minutes from now, not the -1 of the custom choice, which would name an instant one
// minute in the past; both callers branch on the sign first. Chosen at 14:05, 60 gives 15:05.
QCoro::Task<void> remindIn(QPointer<QWidget> context, MessageActionHandles h, Message message, int minutes) {
  if (!context) co_return;
  // Counted from the local clock at the moment of choosing.
  const QDateTime at = reminderAt(KivoraContext(context).clock().now(), minutes);
  QCoro::Task<void> reminding = act(h, std::move(message), QStringLiteral("remind"), at);
  co_await std::move(reminding);
}

// Asks for the date, then for the time, in two dialogs one after the other; cancelling either ends
// the whole choice with nothing sent.
QCoro::Task<void> customReminder(QPointer<QWidget> context, MessageActionHandles h, Message message) {
  if (!context) co_return;
  // This reading only sets the limits and starting values of the two dialogs; the final check
  // takes a fresh one.
  const QDateTime now = KivoraContext(context).clock().now();
  const QString dateTitle = KivoraContext(context).t(QStringLiteral("chooseDate"));
  KDialogBuilder pickDate = [dateTitle, now](KDialogHost& d) -> QWidget* {
    auto* calendar = new QCalendarWidget;
    calendar->setObjectName(QStringLiteral("reminder-date"));
    // Today stays selectable because a later time today is still a valid reminder; whether the
    // time has passed can only be judged once both parts are known.
    calendar->setMinimumDate(now.toLocalTime().date());
    calendar->setMaximumDate(lastReminderDate(now));
    calendar->setSelectedDate(now.toLocalTime().date());
    // Closes without a value, so the awaited date is empty and the time is never asked for.
    auto* cancel = new KButton(
        QStringLiteral("cancel"), [&d] { d.close(std::nullopt); }, KButton::Options{std::nullopt, true});
    auto* confirm =
        new KButton(QStringLiteral("confirm"), [&d, calendar] { d.close(std::any(calendar->selectedDate())); });
    return kDialogCard(d, dateTitle, false, calendar, {cancel, confirm});
  };
  QCoro::Task<std::optional<QDate>> askingDate = kivoraDialog<QDate>(std::move(pickDate), context);
  const std::optional<QDate> date = co_await std::move(askingDate);
  if (!date || !context) co_return;
  const QString timeTitle = KivoraContext(context).t(QStringLiteral("chooseTime"));
  KDialogBuilder pickTime = [timeTitle, now](KDialogHost& d) -> QWidget* {
    // Starts at the current time, shown without seconds. Since the check rebuilds the time from
    // hour and minute alone, leaving 10:30 as it stands for today at 10:30:20 means 10:30:00,
    // which is past and refused; 10:31 is accepted.
    auto* edit = new QTimeEdit(now.toLocalTime().time());
    edit->setObjectName(QStringLiteral("reminder-time"));
    edit->setDisplayFormat(QStringLiteral("HH:mm"));
    auto* cancel = new KButton(
        QStringLiteral("cancel"), [&d] { d.close(std::nullopt); }, KButton::Options{std::nullopt, true});
    auto* confirm = new KButton(QStringLiteral("confirm"), [&d, edit] { d.close(std::any(edit->time())); });
    return kDialogCard(d, timeTitle, false, edit, {cancel, confirm});
  };
  QCoro::Task<std::optional<QTime>> askingTime = kivoraDialog<QTime>(std::move(pickTime), context);
  const std::optional<QTime> time = co_await std::move(askingTime);
  if (!time || !context) co_return;
  // The clock is read again because the dialogs may have stood open for a while: a time still
  // ahead when they opened can have passed by now.
  const std::optional<QDateTime> at = customReminderAt(KivoraContext(context).clock().now(), date->year(),
                                                       date->month(), date->day(), time->hour(), time->minute());
  // A reminder that would ring at once is refused here, with a word why.
  if (!at) throw ApiErrorDisplay(KivoraContext(context).t(QStringLiteral("reminderPast")));
  QCoro::Task<void> reminding = act(h, std::move(message), QStringLiteral("remind"), *at);
  co_await std::move(reminding);
}

// Offers the same reminder choices in an anchored menu or in a dialog, depending on the layout.
// Both answer with the choice's minutes as an int, so the code after them need not know which one
// was shown.
QCoro::Task<void> reminderDialog(QPointer<QWidget> context, MessageActionHandles h, Message message) {
  if (!context) co_return;
  std::optional<int> minutes;
  if (desktopPopovers(context)) {
    KMenuBuilder builder = [](KMenuHost& host) -> QWidget* {
      QList<QWidget*> rows;
      auto* header = new QLabel(KivoraContext(&host).t(QStringLiteral("remind")));
      header->setObjectName(QStringLiteral("reminder-header"));
      rows << header;
      for (const ReminderChoice& c : reminderChoices()) {
        KMenuItem::Options o;
        const int value = c.minutes;
        o.onTap = [&host, value] { host.close(std::any(value)); };
        // The menu item is given translated text, while the buttons of the dialog below are given
        // the label key, like the cancel and confirm buttons elsewhere.
        rows << new KMenuItem(KivoraContext(&host).t(c.label), o);
      }
      return new KMenuPanel(rows, kChatPanelMetrics.actionsWidth);
    };
    QCoro::Task<std::optional<int>> asking = showAnchoredMenu<int>(context, anchorRectOf(context), std::move(builder));
    minutes = co_await std::move(asking);
  } else {
    const QString title = KivoraContext(context).t(QStringLiteral("remind"));
    KDialogBuilder builder = [title](KDialogHost& d) -> QWidget* {
      auto* body = new QWidget;
      auto* column = new QVBoxLayout(body);
      column->setContentsMargins(0, 0, 0, 0);
      for (const ReminderChoice& c : reminderChoices()) {
        const int value = c.minutes;
        column->addWidget(new KButton(
            c.label, [&d, value] { d.close(std::any(value)); }, KButton::Options{std::nullopt, true}));
      }
      // The card has no buttons of its own: each choice closes the dialog with its minutes, and
      // closing it otherwise leaves `minutes` empty.
      return kDialogCard(d, title, false, body, {});
    };
    QCoro::Task<std::optional<int>> asking = kivoraDialog<int>(std::move(builder), context);
    minutes = co_await std::move(asking);
  }
  if (!minutes || !context) co_return;
  // The sign tells the two kinds of choice apart: -1 goes on to the date and time dialogs, while
  // 180 is sent straight away as three hours from now.
  if (*minutes < 0) {
    QCoro::Task<void> custom = customReminder(context, h, message);
    co_await std::move(custom);
    co_return;
  }
  QCoro::Task<void> reminding = remindIn(context, h, message, *minutes);
  co_await std::move(reminding);
}

// Makes one entry per label, in the order the rules give. A label added to messageActionLabels
// needs a branch here as well, or its entry appears with no icon and no callback.
std::vector<MenuAction> messageActions(ChatDeps& deps, const MessageActionTarget& target) {
  const MessageActionFacts facts = messageActionFacts(deps, target);
  const MessageActionHandles h = MessageActionHandles::of(deps);
  const Message m = target.message;
  const QPointer<QWidget> ctx = target.context;
  const std::optional<QRectF> tile = target.tileRect;
  std::vector<MenuAction> out;
  for (const QString& label : messageActionLabels(facts)) {
    MenuAction a;
    a.label = label;
    // Compared with the fact rather than a literal, because the label is either threadOpen or
    // threadRespond; both open the same thread view.
    if (label == facts.threadAction) {
      a.icon = lineIcon(KLineGlyph::forum);
      ChatDeps* d = &deps;
      // The menu's view belongs to the conversation that holds the deps.
      a.onTap = [ctx, d, m] {
        if (ctx) detach(openMessageThread(ctx, *d, m), "thread");
      };
    } else if (label == QLatin1String("reply")) {
      a.icon = lineIcon(KLineGlyph::chat);
      // The tile's own callback, called directly and not through `run`.
      a.onTap = target.onReply;
    } else if (label == QLatin1String("reaction")) {
      a.icon = lineIcon(KLineGlyph::emoji);
      // The inner lambda is not a coroutine itself but returns one whose parameters are copies. A
      // coroutine lambda would read its captures from the lambda object and lose them if that were
      // destroyed while it was suspended.
      a.onTap = [ctx, h, m, tile] {
        run(
            ctx, [ctx, h, m, tile] { return pickReaction(ctx, h, m, tile); }, "reaction");
      };
    } else if (label == QLatin1String("edit")) {
      a.icon = lineIcon(KLineGlyph::edit);
      a.onTap = [ctx, h, m] {
        run(
            ctx, [ctx, h, m] { return editMessage(ctx, h, m); }, "edit");
      };
    } else if (label == QLatin1String("delete")) {
      a.icon = lineIcon(KLineGlyph::trash);
      a.onTap = [ctx, h, m] {
        run(
            ctx, [ctx, h, m] { return deleteMessage(ctx, h, m); }, "delete");
      };
    } else if (label == QLatin1String("pin")) {
      a.icon = lineIcon(KLineGlyph::pin);
      a.onTap = [ctx, h, m] {
        // Pinning asks nothing, so the step goes straight to `act` and needs the context only for
        // `run`.
        run(
            ctx, [h, m] { return act(h, m, QStringLiteral("pin")); }, "pin");
      };
    } else if (label == QLatin1String("copy")) {
      a.icon = lineIcon(KLineGlyph::copy);
      // Works on the captured message alone, without context or handles, so it still copies after
      // the conversation has gone. The text is the same content that editing starts from.
      a.onTap = [m] {
        if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(m.content());
      };
    } else if (label == QLatin1String("favorite")) {
      a.icon = lineIcon(KLineGlyph::star);
      a.onTap = [ctx, h, m] {
        run(
            ctx, [h, m] { return act(h, m, QStringLiteral("favorite")); }, "favorite");
      };
    } else if (label == QLatin1String("remind")) {
      a.icon = lineIcon(KLineGlyph::clock);
      a.onTap = [ctx, h, m] {
        run(
            ctx, [ctx, h, m] { return reminderDialog(ctx, h, m); }, "remind");
      };
    } else if (label == QLatin1String("report")) {
      a.icon = lineIcon(KLineGlyph::report);
      a.onTap = [ctx, h, m] {
        run(
            ctx, [ctx, h, m] { return openReport(ctx, h, m); }, "report");
      };
    }
    out.push_back(std::move(a));
  }
  return out;
}

// Rearranges `base` for the desktop menu. The reaction and remind entries are rebuilt with a
// submenu in place of their callback, keeping only label and icon; the others are copied whole, so
// their behaviour is defined once, in messageActions.
std::vector<MenuAction> desktopMessageActions(ChatDeps& deps, const MessageActionTarget& target,
                                              const std::vector<MenuAction>& base) {
  const MessageActionHandles h = MessageActionHandles::of(deps);
  const Message m = target.message;
  const QPointer<QWidget> ctx = target.context;
  QStringList labels;
  for (const MenuAction& a : base) labels << a.label;
  // Returns a pointer into `base`, or null. It is used only within this call, while the caller's
  // vector is unchanged.
  auto find = [&base](const QString& label) -> const MenuAction* {
    for (const MenuAction& a : base)
      if (a.label == label) return &a;
    return nullptr;
  };
  std::vector<MenuAction> out;
  for (const QString& label : desktopMessageActionLabels(labels)) {
    const MenuAction* original = find(label);
    // Does not happen while desktopMessageActionLabels returns only labels that the base list
    // holds; the test keeps a label added there from dereferencing null.
    if (!original) continue;
    if (label == QLatin1String("reaction")) {
      MenuAction reaction;
      reaction.label = label;
      reaction.icon = original->icon;
      // A function rather than a finished list: the rows are built anew on each call, from values
      // captured here.
      reaction.submenu = [ctx, h, m] {
        std::vector<MenuAction> rows;
        for (const QuickReaction& q : quickReactions()) {
          MenuAction r;
          // Shows the short name between colons, as in :tada:, while the tap sends the emoji
          // itself.
          r.label = QLatin1Char(':') + q.shortName + QLatin1Char(':');
          const QString emoji = q.emoji;
          r.leading = [emoji] { return emojiLeading(emoji); };
          r.onTap = [ctx, h, m, emoji] {
            run(
                ctx, [h, m, emoji] { return reactWith(h, m, emoji); }, "reaction");
          };
          rows.push_back(std::move(r));
        }
        rows.push_back(MenuAction::divider());
        MenuAction more;
        more.label = QStringLiteral("moreReactions");
        more.icon = lineIcon(KLineGlyph::emoji);
        // Receives the rectangle of the tapped row, so the full picker opens beside the menu row
        // instead of at the message tile.
        more.onTapAt = [ctx, h, m](QRectF row) {
          run(
              ctx, [ctx, h, m, row] { return pickReaction(ctx, h, m, row); }, "reaction");
        };
        rows.push_back(std::move(more));
        return rows;
      };
      out.push_back(std::move(reaction));
    } else if (label == QLatin1String("remind")) {
      MenuAction remind;
      remind.label = label;
      remind.icon = original->icon;
      remind.submenu = [ctx, h, m] {
        std::vector<MenuAction> rows;
        for (const ReminderChoice& c : reminderChoices()) {
          MenuAction r;
          r.label = c.label;
          const int minutes = c.minutes;
          // The same split by sign as in reminderDialog, made here while the rows are built, so a
          // fixed choice never reaches customReminder.
          if (minutes < 0)
            r.onTap = [ctx, h, m] {
              run(
                  ctx, [ctx, h, m] { return customReminder(ctx, h, m); }, "reminder");
            };
          else
            r.onTap = [ctx, h, m, minutes] {
              run(
                  ctx, [ctx, h, m, minutes] { return remindIn(ctx, h, m, minutes); }, "reminder");
            };
          rows.push_back(std::move(r));
        }
        return rows;
      };
      out.push_back(std::move(remind));
    } else {
      out.push_back(*original);
    }
  }
  return out;
}

// Shows `desktop` as an anchored menu or `base` as a sheet. The lists are taken by value, since
// they are still needed after the coroutine has been suspended.
QCoro::Task<void> showMessageActions(QWidget* context, std::vector<MenuAction> base, std::vector<MenuAction> desktop,
                                     std::optional<QRectF> anchor) {
  if (!context) co_return;
  // The raw pointer is used only up to the first suspension; after the sheet closes, this guarded
  // one tells whether the widget still exists.
  QPointer<QWidget> ctx(context);
  if (desktopPopovers(context)) {
    const QRectF at = anchor.value_or(anchorRectOf(context));
    KMenuBuilder builder = [desktop](KMenuHost& host) -> QWidget* {
      auto* panel = new KMenuPanel(desktopMenuRows(&host, desktop), kChatPanelMetrics.actionsWidth);
      panel->setObjectName(QStringLiteral("message-actions"));
      return panel;
    };
    AnchoredMenuOptions o;
    o.alignEnd = true;
    QCoro::Task<std::optional<std::any>> shown = showAnchoredMenuAny(context, at, std::move(builder), o);
    // The answer is dropped: unlike the sheet below, this branch does not run an action from it.
    co_await std::move(shown);
    co_return;
  }
  // The phone layout: a bottom sheet of one row per action; the chosen
  // action runs once the sheet has closed.
  const QString title = KivoraContext(context).t(QStringLiteral("message"));
  // Must come before the labels and the rows are made: the row number, the label's place and the
  // sheet's answer all index this same list. A divider left in would also show as a row.
  std::erase_if(base, [](const MenuAction& a) { return a.isDivider(); });
  std::vector<QString> labels;
  for (const MenuAction& a : base) labels.push_back(KivoraContext(context).t(a.label));
  KMobileSheetBuilder builder = [base, labels](KDialogHost& sheet) -> QWidget* {
    // Guards the tap callback against a host that is destroyed before its rows.
    QPointer<KDialogHost> owner(&sheet);
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("message-actions-sheet"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, kChatPanelMetrics.sheetBottom);
    column->setSpacing(0);
    for (int i = 0; i < int(base.size()); ++i) {
      auto* label = new QLabel(labels[std::size_t(i)]);
      label->setTextFormat(Qt::PlainText);
      setThemedTextColor(label, [](const KivoraTheme& th) { return th.colors.onSurface; });
      auto* glyph = new KIcon(base[std::size_t(i)].icon, QString(), nullptr);
      glyph->setFocusPolicy(Qt::NoFocus);
      // Lets clicks on the icon fall through to the row; together with the focus policy this
      // leaves the tile as the only target.
      glyph->setAttribute(Qt::WA_TransparentForMouseEvents);
      KivoraTile::Options o;
      o.leading = glyph;
      // Answers with the row's index only. Many actions open a dialog of their own, which must not
      // happen while the sheet is still up.
      o.onTap = [owner, i] {
        if (owner) owner->close(std::any(i));
      };
      auto* row = new KivoraTile(label, o, body);
      // Built from the label key and not the translated text, so the name, such as
      // message-action-copy, is the same in every language.
      row->setObjectName(QStringLiteral("message-action-") + base[std::size_t(i)].label);
      column->addWidget(row);
    }
    return body;
  };
  QCoro::Task<std::optional<std::any>> shown = showMobileSheet(context, title, std::move(builder));
  const std::optional<std::any> answer = co_await std::move(shown);
  // The pointer form of any_cast yields null for a value of another type instead of throwing, so a
  // dismissed sheet and an unexpected answer both end as no choice.
  const int* picked = answer && answer->has_value() ? std::any_cast<int>(&*answer) : nullptr;
  const std::optional<int> chosen = picked ? std::optional<int>(*picked) : std::nullopt;
  if (!chosen || !ctx || *chosen < 0 || *chosen >= int(base.size())) co_return;
  const MenuAction& a = base[std::size_t(*chosen)];
  // Only onTap is considered here, which is why the sheet is given the base list: the desktop
  // entries for reaction and remind carry a submenu and no onTap.
  if (a.onTap) a.onTap();
}

}  // namespace kivora
