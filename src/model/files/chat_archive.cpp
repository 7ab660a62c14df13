/*
 * Builds the small table shown as a preview of an archive: entry names for a plain zip, cell texts
 * for a workbook. For a workbook, the shared strings are read first, then the first sheet is
 * streamed into rows of raw cell contents, and last those contents are resolved against the shared
 * strings and shortened. Parts are unpacked under a size limit, and broken XML met while reading
 * ends in a FormatError.
 */
#include "model/files/chat_archive.h"

#include <QStringDecoder>
#include <QTextBoundaryFinder>
#include <QXmlStreamReader>
#include <optional>
#include <vector>

#include "model/files/bounded_output.h"
#include "model/files/zip_archive.h"
#include "model/format_error.h"

namespace kivora {
namespace {

const QString kSharedStringsPart = QStringLiteral("xl/sharedStrings.xml");
const QString kFirstSheetPart = QStringLiteral("xl/worksheets/sheet1.xml");

// The part's text, or none when the workbook lacks it (directories count as
// missing: they have no content).
std::optional<QString> readPart(const ZipArchive& archive, const QString& name) {
  const ZipEntry* entry = archive.find(name);
  if (!entry || entry->name.endsWith(u'/')) return std::nullopt;
  BoundedOutput out(kWorkbookPartLimit, QStringLiteral("Workbook preview exceeds limit"));
  archive.extract(*entry, out);
  QStringDecoder utf8(QStringDecoder::Utf8);
  QString text = utf8(out.bytes());
  if (utf8.hasError()) throw FormatError("Workbook part is not UTF-8");
  return text;
}

void refuseDocumentType(const QXmlStreamReader& xml) {
  // Entities are declared in a DTD: refusing it keeps every expansion out.
  if (xml.tokenType() == QXmlStreamReader::DTD || xml.tokenType() == QXmlStreamReader::EntityReference)
    throw FormatError("Workbook part declares a document type");
}

// Meant to run after a read loop: the reader's atEnd() also turns true on an error, so the loop
// alone cannot tell a finished part from a broken one.
void failOnXmlError(const QXmlStreamReader& xml) {
  if (xml.hasError()) throw FormatError("Workbook part is not well-formed XML: " + xml.errorString().toStdString());
}

// The inner text of every "si", in document order. A nested "si" gets its
// own entry and adds its text to the enclosing one too, as a tree walk would.
QStringList sharedStrings(const QString& text) {
  QStringList strings;
  // Indices rather than pointers, because appending to `strings` may move its elements.
  std::vector<qsizetype> open;  // indices into strings of the "si" elements open now
  QXmlStreamReader xml(text);
  while (!xml.atEnd()) {
    xml.readNext();
    refuseDocumentType(xml);
    if (xml.isStartElement() && xml.name() == u"si") {
      open.push_back(strings.size());
      strings.push_back(QString());
    } else if (xml.isEndElement() && xml.name() == u"si" && !open.empty()) {
      open.pop_back();
    } else if (xml.isCharacters() && !open.empty()) {
      const auto piece = xml.text();
      // Text goes to every open element: "a", a nested "si" holding "b", then "c" gives the
      // entries "abc" and "b".
      for (qsizetype index : open) strings[index].append(piece);
    }
  }
  failOnXmlError(xml);
  return strings;
}

// One open element of the sheet and what it collects.
struct Frame {
  enum Kind { Other, Row, Cell, Value, Inline } kind = Other;
  qsizetype row = -1;   // Row, Cell: the row's index in the result
  qsizetype cell = -1;  // Cell, Value, Inline: the cell's index in its row
};

// The raw contents of one cell. The optionals tell an absent element from an empty one, so an
// empty "v" still wins over a filled "is".
struct CellText {
  std::optional<QString> value;    // first direct "v"
  std::optional<QString> inlined;  // first direct "is"
  bool sharedIndex = false;        // t="s"
};

QString cellText(const CellText& cell, const QStringList& shared) {
  QString text = cell.value ? *cell.value : cell.inlined ? *cell.inlined : QString();
  if (cell.sharedIndex) {
    bool ok = false;
    // The text is a zero-based position in the shared strings. With three strings, "2" is the
    // last; "3", a negative number or text that is no number gives an empty cell.
    const qlonglong index = text.trimmed().toLongLong(&ok);
    text = ok && index >= 0 && index < shared.size() ? shared[qsizetype(index)] : QString();
  }
  return firstGraphemes(text, kWorkbookCellCharacters);
}

ArchiveRows sheetRows(const QString& text, const QStringList& shared) {
  std::vector<std::vector<CellText>> rows;
  std::vector<Frame> stack;
  // A count rather than a flag, since a "row" element is accepted at any depth and could sit
  // inside another.
  int openRows = 0;
  QXmlStreamReader xml(text);
  while (!xml.atEnd()) {
    xml.readNext();
    refuseDocumentType(xml);
    if (xml.isStartElement()) {
      const auto name = xml.name();
      const Frame* parent = stack.empty() ? nullptr : &stack.back();
      Frame frame;
      // A row past the limit keeps the kind Other, so its cells find no Row parent and are ignored
      // as well.
      if (name == u"row" && rows.size() < kWorkbookPreviewRows) {
        frame.kind = Frame::Row;
        frame.row = qsizetype(rows.size());
        rows.emplace_back();
        ++openRows;
      } else if (name == u"c" && parent && parent->kind == Frame::Row &&
                 rows[parent->row].size() < kWorkbookPreviewCells) {
        frame.kind = Frame::Cell;
        frame.row = parent->row;
        frame.cell = qsizetype(rows[parent->row].size());
        CellText cell;
        cell.sharedIndex = xml.attributes().value(QStringLiteral("t")) == u"s";
        rows[parent->row].push_back(cell);
      } else if (parent && parent->kind == Frame::Cell && (name == u"v" || name == u"is")) {
        CellText& cell = rows[parent->row][parent->cell];
        std::optional<QString>& slot = name == u"v" ? cell.value : cell.inlined;
        // Only the first "v" or "is" of a cell opens its slot; a later one stays Other and its
        // text is not collected.
        if (!slot) {
          slot = QString();
          frame.kind = name == u"v" ? Frame::Value : Frame::Inline;
          frame.row = parent->row;
          frame.cell = parent->cell;
        }
      }
      // Pushed for every start element, also ignored ones, so that each end element pops its own
      // frame. It comes last because `parent` points into the stack and a push may move it.
      stack.push_back(frame);
    } else if (xml.isEndElement()) {
      if (!stack.empty()) {
        if (stack.back().kind == Frame::Row) --openRows;
        stack.pop_back();
      }
      // Every row that can be shown is complete: the rest of the sheet is
      // not needed, however long it is.
      if (rows.size() >= kWorkbookPreviewRows && openRows == 0) break;
    } else if (xml.isCharacters()) {
      const auto piece = xml.text();
      // The whole stack is searched, not just its top, because the text of an "is" usually sits in
      // elements nested inside it.
      for (const Frame& frame : stack) {
        if (frame.kind == Frame::Value) {
          if (std::optional<QString>& slot = rows[frame.row][frame.cell].value) slot->append(piece);
        } else if (frame.kind == Frame::Inline) {
          if (std::optional<QString>& slot = rows[frame.row][frame.cell].inlined) slot->append(piece);
        }
      }
    }
  }
  failOnXmlError(xml);

  ArchiveRows out;
  out.reserve(qsizetype(rows.size()));
  for (const auto& row : rows) {
    QStringList cells;
    cells.reserve(qsizetype(row.size()));
    for (const CellText& cell : row) cells.push_back(cellText(cell, shared));
    out.push_back(std::move(cells));
  }
  return out;
}

}  // namespace

// The type is compared exactly; anything else, a type with parameters included, gives an empty
// string.
QString chatPreviewKind(const Json& attachment) {
  const QString type = stringAt(attachment, "content_type");
  if (type == u"application/pdf") return QStringLiteral("pdf");
  if (type == u"application/zip") return QStringLiteral("zip");
  if (type == u"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet") return QStringLiteral("xlsx");
  if (type == u"model/gltf-binary") return QStringLiteral("glb");
  return QString();
}

QString firstGraphemes(const QString& text, int count) {
  // A grapheme takes at least one UTF-16 unit, so a text of at most `count` units needs no
  // boundary search.
  if (text.size() <= count) return text;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  int seen = 0;
  while (finder.toNextBoundary() >= 0) {
    // Cutting at a boundary keeps a letter with its combining marks: "e", a combining accent and
    // "x" with a count of 1 give the first two units.
    if (++seen == count) return text.left(finder.position());
  }
  return text;
}

ArchiveRows readChatArchive(const ChatArchiveInput& input) {
  const ZipArchive archive = ZipArchive::read(input.bytes);
  if (!input.spreadsheet) {
    ArchiveRows rows;
    const auto& entries = archive.entries();
    const qsizetype shown = std::min<qsizetype>(entries.size(), kArchivePreviewEntries);
    rows.reserve(shown);
    // One row of a single cell per entry, in the order the archive lists them.
    for (qsizetype i = 0; i < shown; ++i) rows.push_back({entries[i].name});
    return rows;
  }
  const std::optional<QString> sharedPart = readPart(archive, kSharedStringsPart);
  // A workbook without shared strings is still shown, but cells that refer to them come out empty;
  // a missing sheet is an error.
  const QStringList shared = sharedPart ? sharedStrings(*sharedPart) : QStringList();
  const std::optional<QString> sheet = readPart(archive, kFirstSheetPart);
  if (!sheet) throw FormatError("Workbook has no previewable sheet");
  return sheetRows(*sheet, shared);
}

}  // namespace kivora
