// Files a client attaches to a message:
//   GET  /attachments/policy        ?channel_id: {"version": 1, "max_file_bytes",
//        "file_retention_days", "photo_editor_public"? (only when a channel is named:
//        true for a text channel of an official or discoverable public server that
//        everyone may see)}. Knobs: "attachments.policy" "legacy" (no retention,
//        "legacy": true) or "invalid" (a shape no client accepts);
//        "attachments.photo_editor_public" true, false or a text (a non-boolean answer).
//   POST /channels/:channel_id/attachments  multipart: "file" (with its file name) and
//        the form fields "expected_user_id" (must be the caller: else 401
//        "session_changed") and "photo_editor" ("hd" | "standard", only where the
//        photo editor is allowed: else 403 "photo_editor_private"); up to
//        "max_file_bytes" (else 413 "file_too_large"). Answers the attachment:
//        {"id", "filename", "size", "content_type", "url", "moderation"?}. Knob
//        "attachments.moderation" "rejected" marks photo-editor uploads rejected.
//   GET  /attachments/:attachment_id/content   the bytes (uploader or channel audience)
#include "areas/messages/attachments_state.h"
#include "core/dev_service.h"
#include "core/guards.h"
#include "core/route_module.h"
#include "store/community_rules.h"

#include <QMimeDatabase>

namespace kivora::devservice {

// Takes files in as multipart uploads, keeps them in the store's AttachmentsState area and hands
// them out again by id. uploadFile splits the body with formParts, checks the form and stores the
// bytes beside a JSON record, tagged with channel and uploader. Those two tags decide later use:
// attachmentsForSend turns ids into records for a message, and fileContent serves the bytes.
// policy announces the limits and uses the same photoEditorPublic rule that uploadFile enforces.
// The state's JSON view lists the records alone, without the bytes.
Json AttachmentsState::toJson() const {
  Json out = Json::array();
  for (const auto& [id, file] : files) out.push_back(file.record);
  return out;
}

// Keeps the order of the ids given. An id that is unknown, was uploaded to another channel or
// belongs to another user is skipped without an error, so the result can be shorter than the
// request. The stored file stays in place, and an id listed twice yields its record twice.
Json attachmentsForSend(Store& store, const QString& channelId, const QString& userId, const Json& ids) {
  Json out = Json::array();
  if (!ids.is_array()) return out;
  AttachmentsState& state = store.area<AttachmentsState>();
  for (const Json& id : ids) {
    const auto it = state.files.find(text(id));
    if (it == state.files.end() || it->second.channelId != channelId || it->second.uploaderId != userId) continue;
    out.push_back(it->second.record);
  }
  return out;
}

namespace {

// Announced by policy and enforced by uploadFile, so one change moves both. The check uses ">", so
// a file of exactly 26,214,400 bytes (25 MiB) still passes.
constexpr qint64 kMaxFileBytes = 26'214'400;
constexpr qint64 kRetentionDays = 30;

struct FormPart {
  QByteArray name;
  QByteArray filename;
  // Tells a part sent with an empty file name from one with no file name at all; filename is empty
  // in both cases.
  bool hasFilename = false;
  QByteArray contentType;
  QByteArray body;
};

// For form-data; name="file"; filename="a.png" the key "name" gives file and "filename" gives
// a.png. A missing key or an unclosed quote gives an empty value.
QByteArray dispositionValue(const QByteArray& disposition, const QByteArray& key) {
  const QByteArray marker = key + "=\"";
  const qsizetype start = disposition.indexOf(marker);
  if (start < 0) return QByteArray();
  const qsizetype from = start + marker.size();
  const qsizetype end = disposition.indexOf('"', from);
  return end < 0 ? QByteArray() : disposition.mid(from, end - from);
}

// The parts of a multipart/form-data body; empty when it is not one.
std::vector<FormPart> formParts(const QByteArray& contentType, const QByteArray& body) {
  std::vector<FormPart> parts;
  const qsizetype at = contentType.indexOf("boundary=");
  if (at < 0) return parts;
  QByteArray boundary = contentType.mid(at + 9).trimmed();
  // The header may quote the boundary, but the delimiter lines in the body carry it without
  // quotes.
  if (boundary.startsWith('"') && boundary.endsWith('"')) boundary = boundary.mid(1, boundary.size() - 2);
  const QByteArray delimiter = "--" + boundary;
  qsizetype pos = body.indexOf(delimiter);
  while (pos >= 0) {
    pos += delimiter.size();
    // Two dashes right after a delimiter mark the closing one, so no further part follows.
    if (body.mid(pos, 2) == "--") break;
    if (body.mid(pos, 2) == "\r\n") pos += 2;
    const qsizetype headEnd = body.indexOf("\r\n\r\n", pos);
    if (headEnd < 0) break;
    // The line break before a delimiter belongs to the delimiter, not to the content. Searching
    // for both together keeps those two bytes out of the file. An empty part still matches,
    // because the search starts right after the blank line, at headEnd + 4.
    const qsizetype next = body.indexOf("\r\n" + delimiter, headEnd + 4);
    // A part with no delimiter after it is cut short and dropped; the parts read before it are
    // still returned.
    if (next < 0) break;
    FormPart part;
    for (const QByteArray& line : body.mid(pos, headEnd - pos).split('\n')) {
      // Splitting at the line feed leaves a carriage return on each line, which the trim removes.
      // Lower case serves the header name comparison alone, so the values keep their own case.
      const QByteArray l = line.trimmed();
      if (l.toLower().startsWith("content-disposition:")) {
        part.name = dispositionValue(l, "name");
        part.hasFilename = l.contains("filename=\"");
        part.filename = dispositionValue(l, "filename");
      } else if (l.toLower().startsWith("content-type:")) {
        part.contentType = l.mid(13).trimmed();
      }
    }
    part.body = body.mid(headEnd + 4, next - headEnd - 4);
    parts.push_back(std::move(part));
    // next points at the line break, so two bytes further the search finds the delimiter that ends
    // this part and opens the following one.
    pos = body.indexOf(delimiter, next + 2);
  }
  return parts;
}

// Everyone may see it: the everyone role (the guild's own id) reaches it.
bool photoEditorPublic(Store& store, const QString& channelId) {
  const Json* channel = store.channel(channelId);
  const Json* guild = guildOfChannel(store, channelId);
  if (!channel || !guild) return false;
  const QString type = text(*channel, "type");
  // A channel without a type counts as a text channel.
  if (!(type.isEmpty() || type == QLatin1String("text"))) return false;
  // Only the boolean true closes a channel here; an absent flag leaves it open.
  if (member(*channel, "private") == Json(true) || member(*channel, "age_restricted") == Json(true)) return false;
  if (member(*guild, "private") == Json(true) || text(*guild, "age_rating") == QLatin1String("adult")) return false;
  // Either the official flag or a "discoverable" entry among the features is enough.
  bool discoverable = member(*guild, "official") == Json(true);
  for (const Json& f : member(*guild, "features"))
    discoverable = discoverable || text(f) == QLatin1String("discoverable");
  return discoverable;
}

Reply policy(RequestContext& ctx) {
  FaultKnobs& knobs = ctx.service.knobs();
  const QString shape = text(knobs.value(QStringLiteral("attachments.policy")));
  Json answer = {{"version", 1}, {"max_file_bytes", kMaxFileBytes}, {"file_retention_days", kRetentionDays}};
  if (shape == QLatin1String("legacy")) {
    answer.erase("file_retention_days");
    answer["legacy"] = true;
  } else if (shape == QLatin1String("invalid")) {
    // Replaces the whole answer, so the retention goes too. A photo_editor_public value is still
    // added below when a channel is named.
    answer = Json{{"version", 1}, {"max_file_bytes", "lots"}};
  }
  const QString channelId = ctx.queryValue(QStringLiteral("channel_id"));
  if (!channelId.isEmpty()) {
    // A knob that is set is copied as it is, whatever its type, which lets a test send a
    // non-boolean. Unset, the value is worked out, and a channel the caller cannot see reads false
    // instead of giving an error.
    const Json& forced = knobs.value(QStringLiteral("attachments.photo_editor_public"));
    if (!forced.is_null())
      answer["photo_editor_public"] = forced;
    else
      answer["photo_editor_public"] = canSeeChannel(ctx.service.store(), channelId, ctx.userId) &&
                                      photoEditorPublic(ctx.service.store(), channelId);
  }
  return Reply::json(answer);
}

Reply uploadFile(RequestContext& ctx) {
  auto channel = requireVisibleChannel(ctx);
  if (!channel) return channel.refusal();
  Store& store = ctx.service.store();
  const std::vector<FormPart> parts = formParts(ctx.header("content-type"), ctx.rawBody);
  // Points into parts, which must stay alive and unchanged until the bytes are copied into the
  // store.
  const FormPart* file = nullptr;
  QString expected;
  QString photoEditor;
  // The loop runs to the end, so when a field is repeated the last one counts. A "file" part
  // without a file name is not taken as the file.
  for (const FormPart& part : parts) {
    if (part.name == "file" && part.hasFilename)
      file = &part;
    else if (part.name == "expected_user_id")
      expected = QString::fromUtf8(part.body);
    else if (part.name == "photo_editor")
      photoEditor = QString::fromUtf8(part.body);
  }
  if (!file) return Reply::badRequest(QStringLiteral("Send the file as the form part \"file\"."));
  if (!expected.isEmpty() && expected != ctx.userId)
    return Reply::error(401, QStringLiteral("session_changed"),
                        QStringLiteral("The file was picked by another account."));
  if (file->body.size() > kMaxFileBytes)
    return Reply::error(413, QStringLiteral("file_too_large"),
                        QStringLiteral("The file is larger than the policy allows."));
  if (file->body.isEmpty()) return Reply::badRequest(QStringLiteral("The file is empty."));
  if (!photoEditor.isEmpty()) {
    if (photoEditor != QLatin1String("hd") && photoEditor != QLatin1String("standard"))
      return Reply::badRequest(QStringLiteral("\"photo_editor\" is \"hd\" or \"standard\"."));
    if (!photoEditorPublic(store, channel->id))
      return Reply::error(403, QStringLiteral("photo_editor_private"),
                          QStringLiteral("Photos from the editor go to public channels."));
  }
  const QString id = store.newId();
  // Some clients send a whole path, so only the piece after the last slash of either kind is kept:
  // C:\pics\cat.png becomes cat.png.
  const QString name = QString::fromUtf8(file->filename).section(QLatin1Char('/'), -1).section(QLatin1Char('\\'), -1);
  // The type sent with the part wins; without one, Qt works it out from the name and the bytes.
  const QString type = file->contentType.isEmpty() ? QMimeDatabase().mimeTypeForFileNameAndData(name, file->body).name()
                                                   : QString::fromLatin1(file->contentType);
  Json record = {{"id", utf8(id)},
                 {"filename", utf8(name)},
                 {"size", file->body.size()},
                 {"content_type", utf8(type)},
                 {"url", utf8(QStringLiteral("/api/v1/attachments/") + id + QStringLiteral("/content"))}};
  // These fields must be in place before the record is stored below, since the stored copy is what
  // messages carry later. Without the knob the upload reads "approved"; any other text in the knob
  // is passed on as it stands.
  if (!photoEditor.isEmpty()) {
    record["photo_editor"] = utf8(photoEditor);
    const QString moderation = text(ctx.service.knobs().value(QStringLiteral("attachments.moderation")));
    record["moderation"] = utf8(moderation.isEmpty() ? QStringLiteral("approved") : moderation);
  }
  store.area<AttachmentsState>().files[id] = UploadedFile{record, channel->id, ctx.userId, file->body};
  return Reply::json(record);
}

Reply fileContent(RequestContext& ctx) {
  AttachmentsState& state = ctx.service.store().area<AttachmentsState>();
  const auto it = state.files.find(ctx.param("attachment_id"));
  // The end check has to come first, because the other conditions read through the iterator.
  // Uploaders can fetch their own file even when they cannot see the channel. A file the caller
  // may not read gets the same 404 as an unknown id, so the answer does not reveal that it exists.
  if (it == state.files.end() ||
      (it->second.uploaderId != ctx.userId && !canSeeChannel(ctx.service.store(), it->second.channelId, ctx.userId)))
    return Reply::notFound(QStringLiteral("Unknown attachment."));
  return Reply::raw(200, it->second.bytes, text(it->second.record, "content_type").toUtf8());
}

RouteModule attachmentRoutes("attachments", [](DevService& s) {
  // Registers the state that the upload and content handlers fetch from the store on each request.
  s.store().addArea<AttachmentsState>();
  s.api("GET", "/attachments/policy", policy);
  s.api("POST", "/channels/:channel_id/attachments", uploadFile);
  s.api("GET", "/attachments/:attachment_id/content", fileContent);
});

}  // namespace

}  // namespace kivora::devservice
