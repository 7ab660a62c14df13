/*
 * Cuts a multipart body into parts by searching for the boundary taken from the content type. Each
 * pass reads one header block and the value up to the next delimiter, then resumes at that
 * delimiter. The parts hold copies of the bytes.
 */
#include "core/multipart_form.h"

namespace kivora::devservice {

std::vector<MultipartPart> multipartParts(const QByteArray& contentType, const QByteArray& body) {
  std::vector<MultipartPart> parts;
  const qsizetype at = contentType.indexOf("boundary=");
  if (at < 0) return parts;
  QByteArray boundary = contentType.mid(at + 9).trimmed();
  if (boundary.startsWith('"') && boundary.endsWith('"')) boundary = boundary.mid(1, boundary.size() - 2);
  const QByteArray delimiter = "--" + boundary;
  qsizetype pos = body.indexOf(delimiter);
  while (pos >= 0) {
    pos += delimiter.size();
    // Two dashes right after the delimiter mark the closing one, so no part follows.
    if (body.mid(pos, 2) == "--") break;
    const qsizetype headEnd = body.indexOf("\r\n\r\n", pos);
    if (headEnd < 0) break;
    const qsizetype next = body.indexOf("\r\n" + delimiter, headEnd + 4);
    // A value without a following delimiter is cut short: it is dropped, while the parts already
    // read are still returned.
    if (next < 0) break;
    const QByteArray head = body.mid(pos, headEnd - pos);
    auto quoted = [&head](const QByteArray& key) {
      const QByteArray marker = key + "=\"";
      const qsizetype s = head.indexOf(marker);
      if (s < 0) return QByteArray();
      const qsizetype e = head.indexOf('"', s + marker.size());
      return e < 0 ? QByteArray() : head.mid(s + marker.size(), e - s - marker.size());
    };
    // "filename=" also contains "name="; the form name is the one that
    // follows a "; " or starts the parameters.
    QByteArray name;
    for (const QByteArray& marker : {QByteArray("; name=\""), QByteArray(";name=\"")}) {
      const qsizetype s = head.indexOf(marker);
      if (s < 0) continue;
      const qsizetype e = head.indexOf('"', s + marker.size());
      if (e >= 0) name = head.mid(s + marker.size(), e - s - marker.size());
      break;
    }
    parts.push_back({name, quoted("filename"), body.mid(headEnd + 4, next - headEnd - 4)});
    // Skipping the two CRLF bytes lands on the delimiter just found, which opens the next part.
    pos = body.indexOf(delimiter, next + 2);
  }
  return parts;
}

}  // namespace kivora::devservice
