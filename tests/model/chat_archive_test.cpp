/*
 * Builds ZIP archives and workbooks in memory, reads them back and compares the rows or the error
 * text. ZipWriter exposes the offsets of the records it wrote, and the damage tests use them after
 * bytes() to patch single header fields. Some faults must stop the archive from being read, others
 * only show when an entry is extracted into a BoundedOutput. Failures arrive as FormatError, which
 * archiveFailure turns into a string to compare. Workbook cases assemble their XML from small
 * helpers and share one parameterized test.
 */
#include <gtest/gtest.h>

#include <functional>

#include "model/files/bounded_output.h"
#include "model/files/chat_archive.h"
#include "model/files/zip_archive.h"
#include "model/format_error.h"
#include "support/test_archives.h"

using namespace kivora;
using kivora::test::ZipWriter;

namespace {

// Only FormatError is caught, so an exception of another type still fails the test. An empty
// result means that run() finished without a FormatError.
QString archiveFailure(const std::function<void()>& run) {
  try {
    run();
  } catch (const FormatError& e) {
    return QString::fromStdString(e.what());
  }
  return QString();
}

// The flag beside the bytes selects the reading: false lists entry names, true reads the cells of
// a workbook's first sheet.
ArchiveRows listZip(const QByteArray& bytes) { return readChatArchive({bytes, false}); }
ArchiveRows readWorkbook(const QByteArray& bytes) { return readChatArchive({bytes, true}); }

// The number in each name equals the entry's position, so a test can check directory order from
// the index alone. Passing false stores the few bytes without deflating them.
QByteArray manyEntries(int count) {
  ZipWriter zip;
  for (int i = 0; i < count; ++i) zip.add(QStringLiteral("folder/entry-%1.txt").arg(i), QByteArray::number(i), false);
  return zip.bytes();
}

}  // namespace

// A parameter after the type or a different letter case is enough to give no preview kind, as is a
// type outside the four known ones.
TEST(ChatArchivePreviewKind, ComparesTheContentTypeExactly) {
  const struct {
    const char* type;
    const char* kind;
  } rows[] = {{"application/pdf", "pdf"},
              {"application/zip", "zip"},
              {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "xlsx"},
              {"model/gltf-binary", "glb"},
              {"application/pdf; charset=binary", ""},
              {"APPLICATION/PDF", ""},
              {"text/plain", ""}};
  for (const auto& row : rows)
    EXPECT_EQ(chatPreviewKind(Json{{"content_type", row.type}}), QString::fromLatin1(row.kind)) << row.type;
  EXPECT_EQ(chatPreviewKind(Json::object()), QString());
  // A content type that is a number counts as absent and must not throw.
  EXPECT_EQ(chatPreviewKind(Json{{"content_type", 12}}), QString());
}

TEST(ChatArchiveZip, ListsTheFirstHundredOfOneHundredFiftyEntriesInDirectoryOrder) {
  const ArchiveRows rows = listZip(manyEntries(150));
  // The size has to be asserted before the loop, since rows[i] would otherwise index past a
  // shorter list.
  ASSERT_EQ(rows.size(), 100);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(rows[i], QStringList{QStringLiteral("folder/entry-%1.txt").arg(i)});
}

TEST(ChatArchiveZip, SixtyFiveThousandFiveHundredThirtyFiveEntriesAreARealCount) {
  // 0xFFFF in the count field without a ZIP64 locator is the count itself.
  const ZipArchive archive = ZipArchive::read(manyEntries(65535));
  // Stops the test before last() is called on a list that might be empty. Numbering starts at 0,
  // so the last of 65535 entries is 65534.
  ASSERT_EQ(archive.entries().size(), 65535);
  EXPECT_EQ(archive.entries().last().name, QStringLiteral("folder/entry-65534.txt"));
}

TEST(ChatArchiveZip, AnEmptyArchiveListsNothing) { EXPECT_TRUE(listZip(ZipWriter().bytes()).isEmpty()); }

// The comment length is a 16-bit field, so 0xFFFF is its maximum. With the 22 bytes of the end
// record, the search must reach 65557 bytes back from the end of the file.
TEST(ChatArchiveZip, FindsTheEndRecordBehindTheLongestComment) {
  ZipWriter zip;
  zip.add(QStringLiteral("a.txt"), "a");
  const QByteArray bytes = zip.bytes(QByteArray(0xFFFF, 'c'));
  EXPECT_EQ(listZip(bytes), ArchiveRows{{QStringLiteral("a.txt")}});
  // One byte more after the comment puts the record out of reach.
  EXPECT_FALSE(archiveFailure([&] { listZip(bytes + QByteArray(1, '\0')); }).isEmpty());
}

// One way to spoil a valid archive. The change receives the writer too, because the offsets it
// patches are known only there, and messagePart needs to be just a piece of the expected error.
struct ZipTamper {
  const char* name;
  std::function<void(QByteArray&, const ZipWriter&)> change;
  const char* messagePart;
};

class ChatArchiveZipRefusal : public ::testing::TestWithParam<ZipTamper> {};

// Two entries are written so that a case can spoil the second one, which shows that checking goes
// on after a good first entry.
TEST_P(ChatArchiveZipRefusal, RefusesTheArchive) {
  ZipWriter zip;
  zip.add(QStringLiteral("one.txt"), "first").add(QStringLiteral("two.txt"), "second");
  QByteArray bytes = zip.bytes();
  GetParam().change(bytes, zip);
  const QString message = archiveFailure([&] { listZip(bytes); });
  EXPECT_TRUE(message.contains(QLatin1String(GetParam().messagePart))) << message.toStdString();
}

// Offsets are relative to a record's start. In the end record, 4 and 6 are disk numbers, 8 and 10
// entry counts, 12 and 16 the directory's size and offset. In a directory entry, 8 holds the
// flags, 24 the unpacked size, 28 the name length, 34 the disk and 42 the local header's offset.
// Fields filled with 0xFF bytes are the ZIP64 markers. The flags 0x0801 include bit 0, which marks
// encryption.
INSTANTIATE_TEST_SUITE_P(
    Tables, ChatArchiveZipRefusal,
    ::testing::Values(
        ZipTamper{"Truncated", [](QByteArray& b, const ZipWriter&) { b.chop(30); }, "Damaged"},
        ZipTamper{"NotAnArchive", [](QByteArray& b, const ZipWriter&) { b = QByteArray(4096, 'x'); }, "no end record"},
        ZipTamper{"TooShort", [](QByteArray& b, const ZipWriter&) { b = "PK"; }, "too short"},
        ZipTamper{"DirectoryPastItsEnd",
                  [](QByteArray& b, const ZipWriter& z) { kivora::test::setU32(b, z.endOffset + 12, 0x7fffff); },
                  "Damaged"},
        ZipTamper{"DirectoryOffsetPastTheFile",
                  [](QByteArray& b, const ZipWriter& z) { kivora::test::setU32(b, z.endOffset + 16, 0x7ffffff0); },
                  "Damaged"},
        ZipTamper{"MoreEntriesThanTheDirectoryHolds",
                  [](QByteArray& b, const ZipWriter& z) {
                    // Both counts change together. If only one did, the archive would look split
                    // over disks, as in EntriesOnOtherDisks, and the error would be a different
                    // one.
                    kivora::test::setU16(b, z.endOffset + 8, 3);
                    kivora::test::setU16(b, z.endOffset + 10, 3);
                  },
                  "Damaged"},
        ZipTamper{"BadDirectorySignature",
                  [](QByteArray& b, const ZipWriter& z) { kivora::test::setU32(b, z.centralOffsets[1], 0x12345678); },
                  "Damaged"},
        ZipTamper{"NameLengthPastTheDirectory",
                  [](QByteArray& b, const ZipWriter& z) { kivora::test::setU16(b, z.centralOffsets[1] + 28, 0xFFF0); },
                  "Damaged"},
        ZipTamper{"LocalHeaderAfterTheDirectory",
                  [](QByteArray& b, const ZipWriter& z) {
                    // A local header has to lie before the directory, so pointing it at the
                    // directory's first byte is the nearest offset that must be refused.
                    kivora::test::setU32(b, z.centralOffsets[0] + 42, quint32(z.directoryOffset));
                  },
                  "Damaged"},
        ZipTamper{"Zip64DirectorySize",
                  [](QByteArray& b, const ZipWriter& z) { kivora::test::setU32(b, z.endOffset + 12, 0xFFFFFFFF); },
                  "ZIP64"},
        ZipTamper{"Zip64DiskNumber",
                  [](QByteArray& b, const ZipWriter& z) { kivora::test::setU16(b, z.endOffset + 6, 0xFFFF); }, "ZIP64"},
        ZipTamper{
            "Zip64EntryOffset",
            [](QByteArray& b, const ZipWriter& z) { kivora::test::setU32(b, z.centralOffsets[1] + 42, 0xFFFFFFFF); },
            "ZIP64"},
        ZipTamper{"Zip64ExtraField",
                  [](QByteArray& b, const ZipWriter& z) {
                    // A ZIP64 extra record on the second entry, inside the directory.
                    QByteArray extra;
                    // The extra record is an identifier and a length of zero, 4 bytes in all, so
                    // its mere presence has to be enough for the refusal.
                    kivora::test::putU16(extra, 0x0001);
                    kivora::test::putU16(extra, 0);
                    const qsizetype record = z.centralOffsets[1];
                    const quint16 nameLength = qFromLittleEndian<quint16>(b.constData() + record + 28);
                    // Extra data follows the 46 fixed bytes of the directory entry and its name.
                    // The end record moves back by 4 bytes from here on.
                    b.insert(record + 46 + nameLength, extra);
                    kivora::test::setU16(b, record + 30, 4);
                    // The 4 in the offset accounts for that move. The new size is what lies
                    // between the directory's start and the 22-byte end record, so the directory
                    // stays consistent and only the extra record is left to object to.
                    kivora::test::setU32(b, z.endOffset + 4 + 12, quint32(b.size() - 22 - z.directoryOffset));
                  },
                  "ZIP64"},
        ZipTamper{"Zip64DirectoryOffset",
                  [](QByteArray& b, const ZipWriter& z) { kivora::test::setU32(b, z.endOffset + 16, 0xFFFFFFFF); },
                  "ZIP64"},
        ZipTamper{
            "Zip64EntrySize",
            [](QByteArray& b, const ZipWriter& z) { kivora::test::setU32(b, z.centralOffsets[0] + 24, 0xFFFFFFFF); },
            "ZIP64"},
        ZipTamper{"Zip64Locator",
                  [](QByteArray& b, const ZipWriter& z) {
                    // A locator is 20 bytes long: the signature and 16 more, left at zero here. It
                    // belongs directly before the end record, which is why it goes in at
                    // endOffset.
                    QByteArray locator;
                    kivora::test::putU32(locator, 0x07064b50);
                    locator += QByteArray(16, '\0');
                    b.insert(z.endOffset, locator);
                  },
                  "ZIP64"},
        ZipTamper{"SecondDisk", [](QByteArray& b, const ZipWriter& z) { kivora::test::setU16(b, z.endOffset + 4, 1); },
                  "several disks"},
        ZipTamper{"EntriesOnOtherDisks",
                  [](QByteArray& b, const ZipWriter& z) { kivora::test::setU16(b, z.endOffset + 8, 1); },
                  "several disks"},
        ZipTamper{"EntryOnSecondDisk",
                  [](QByteArray& b, const ZipWriter& z) { kivora::test::setU16(b, z.centralOffsets[1] + 34, 1); },
                  "several disks"},
        ZipTamper{"EncryptedEntry",
                  [](QByteArray& b, const ZipWriter& z) { kivora::test::setU16(b, z.centralOffsets[1] + 8, 0x0801); },
                  "encrypted"}),
    [](const auto& info) { return std::string(info.param.name); });

// Covers both storage methods, with limits far above the content so that only the decoding is
// tested.
TEST(ChatArchiveZip, ExtractsStoredAndDeflatedEntries) {
  ZipWriter zip;
  zip.add(QStringLiteral("stored.txt"), "kept as it is", false)
      .add(QStringLiteral("packed.txt"), QByteArray(5000, 'z'));
  const ZipArchive archive = ZipArchive::read(zip.bytes());
  BoundedOutput stored(1024, QStringLiteral("over"));
  archive.extract(*archive.find(QStringLiteral("stored.txt")), stored);
  EXPECT_EQ(stored.bytes(), "kept as it is");
  BoundedOutput packed(1 << 20, QStringLiteral("over"));
  archive.extract(*archive.find(QStringLiteral("packed.txt")), packed);
  EXPECT_EQ(packed.bytes(), QByteArray(5000, 'z'));
}

TEST(ChatArchiveZip, NeverTrustsTheDeclaredSize) {
  ZipWriter zip;
  zip.add(QStringLiteral("liar.txt"), QByteArray(200000, 'a'));
  QByteArray bytes = zip.bytes();
  // The directory claims 10 bytes; the limit still decides, not the claim.
  kivora::test::setU32(bytes, zip.centralOffsets[0] + 24, 10);
  // Reading succeeds despite the false size, since the directory alone gives no way to notice it.
  const ZipArchive archive = ZipArchive::read(bytes);
  BoundedOutput small(1000, QStringLiteral("over the limit"));
  EXPECT_EQ(archiveFailure([&] { archive.extract(archive.entries()[0], small); }), QStringLiteral("over the limit"));
  // Output written before the failure may remain, but it must not go beyond the limit.
  EXPECT_LE(small.size(), 1000);
  // The same archive object is used again after the failed extraction, and a larger limit yields
  // all 200000 bytes although 10 were declared.
  BoundedOutput large(1 << 20, QStringLiteral("over the limit"));
  archive.extract(archive.entries()[0], large);
  EXPECT_EQ(large.size(), 200000);
}

TEST(ChatArchiveZip, RefusesDamagedEntryData) {
  ZipWriter zip;
  zip.add(QStringLiteral("x.txt"), QByteArray(4000, 'q'));
  QByteArray bytes = zip.bytes();
  // Each of the three archives is read outside archiveFailure, so the damage must pass the
  // directory checks and surface only in extract().
  const ZipArchive flipped = ZipArchive::read([&] {
    QByteArray b = bytes;
    // The fixed part of a local header takes 30 bytes and the name x.txt 5, so the data starts at
    // 35 at the earliest and byte 40 lies a little way in.
    b[40] = char(b[40] ^ 0x5a);  // inside the deflated data
    return b;
  }());
  BoundedOutput out(1 << 20, QStringLiteral("over"));
  // Only the start of the message is compared, because a flipped bit can break the deflate stream
  // itself or merely change the result and fail the checksum.
  EXPECT_TRUE(archiveFailure([&] { flipped.extract(flipped.entries()[0], out); }).startsWith(QLatin1String("Damaged")));

  QByteArray badCrc = bytes;
  // Only the directory's checksum is altered and the data still inflates, so the error proves that
  // extract() compares against the directory's value.
  kivora::test::setU32(badCrc, zip.centralOffsets[0] + 16, 0xdeadbeef);
  const ZipArchive mismatched = ZipArchive::read(badCrc);
  BoundedOutput again(1 << 20, QStringLiteral("over"));
  EXPECT_EQ(archiveFailure([&] { mismatched.extract(mismatched.entries()[0], again); }),
            QStringLiteral("Damaged archive: checksum mismatch"));

  QByteArray bigData = bytes;
  // Sets the packed size to 16777215 bytes, far more than the file holds. The range has to be
  // checked before the data is read.
  kivora::test::setU32(bigData, zip.centralOffsets[0] + 20, 0x00FFFFFF);
  const ZipArchive outside = ZipArchive::read(bigData);
  BoundedOutput third(1 << 20, QStringLiteral("over"));
  EXPECT_EQ(archiveFailure([&] { outside.extract(outside.entries()[0], third); }),
            QStringLiteral("Damaged archive: entry data outside the file"));
}

// Three bytes and one more fill the limit of 4 exactly. The refused writes must leave those four
// bytes unchanged.
TEST(ChatArchiveOutput, AcceptsExactlyItsLimit) {
  BoundedOutput out(4, QStringLiteral("full"));
  out.writeBytes("abc", 3);
  out.writeByte('d');
  EXPECT_EQ(archiveFailure([&] { out.writeByte('e'); }), QStringLiteral("full"));
  // A negative length gets the same refusal as an overflow; it must not slip under the limit in a
  // signed comparison.
  EXPECT_EQ(archiveFailure([&] { out.writeBytes("x", -1); }), QStringLiteral("full"));
  EXPECT_EQ(out.bytes(), "abcd");
}

namespace {

// The rows go in as raw markup, so a case can also pass comments, wrappers or other unusual
// elements.
QString sheetXml(const QString& rows) {
  return QStringLiteral(
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
             "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>%1"
             "</sheetData></worksheet>")
      .arg(rows);
}

// Unlike sheetXml, this escapes its input, so the strings are plain text. A string's position in
// the list is the index that cells refer to.
QString sharedXml(const QStringList& strings) {
  QString items;
  for (const QString& s : strings) items += QStringLiteral("<si><t>%1</t></si>").arg(s.toHtmlEscaped());
  return QStringLiteral("<sst count=\"%1\">%2</sst>").arg(strings.size()).arg(items);
}

// Without shared strings the part is left out of the archive entirely, which differs from an empty
// list. Another sheetName produces a workbook that lacks the expected first sheet.
QByteArray workbook(const QString& sheet, const std::optional<QString>& shared = std::nullopt,
                    const QString& sheetName = QStringLiteral("xl/worksheets/sheet1.xml")) {
  ZipWriter zip;
  zip.add(QStringLiteral("[Content_Types].xml"), "<Types/>");
  if (shared) zip.add(QStringLiteral("xl/sharedStrings.xml"), shared->toUtf8());
  zip.add(sheetName, sheet.toUtf8());
  return zip.bytes();
}

// Cell i holds the number i, which lets numbered() state the expected rows for any cut.
QString cells(int count) {
  QString out;
  for (int i = 0; i < count; ++i) out += QStringLiteral("<c><v>%1</v></c>").arg(i);
  return out;
}

// If error is set, it must equal the whole message and rows is ignored; if it is null, the rows
// are compared. The file is made by a function, so large workbooks are built only when their case
// runs.
struct WorkbookCase {
  const char* name;
  std::function<QByteArray()> file;
  ArchiveRows rows;
  const char* error = nullptr;
};

}  // namespace

class ChatArchiveWorkbook : public ::testing::TestWithParam<WorkbookCase> {};

TEST_P(ChatArchiveWorkbook, ReadsTheFirstSheet) {
  const WorkbookCase& c = GetParam();
  if (c.error) {
    EXPECT_EQ(archiveFailure([&] { readWorkbook(c.file()); }), QString::fromUtf8(c.error));
  } else {
    EXPECT_EQ(readWorkbook(c.file()), c.rows);
  }
}

namespace {

// Gives the rows expected from cells() after cutting, so 20 cells shown as 12 are simply
// numbered(1, 12).
ArchiveRows numbered(int rows, int cellsPerRow) {
  ArchiveRows out;
  for (int r = 0; r < rows; ++r) {
    QStringList row;
    for (int i = 0; i < cellsPerRow; ++i) row << QString::number(i);
    out << row;
  }
  return out;
}

// Several code points that display as one character. Cutting by code unit or code point would
// therefore show fewer of them than cutting by grapheme.
const QString kFamily = QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");

}  // namespace

INSTANTIATE_TEST_SUITE_P(
    Tables, ChatArchiveWorkbook,
    ::testing::Values(
        WorkbookCase{"SharedAndInlineStrings",
                     [] {
                       // Index 1 selects "one" from the shared list. The inline cell joins its
                       // direct text with that of the nested run, "in" and "line" giving "inline".
                       return workbook(sheetXml("<row><c t=\"s\"><v>1</v></c><c><v>42</v></c>"
                                                "<c t=\"inlineStr\"><is><t>in</t><r><t>line</t></r></is></c></row>"),
                                       sharedXml({"zero", "one"}));
                     },
                     {{"one", "42", "inline"}}},
        WorkbookCase{
            "NoSharedStrings",
            [] {
              // With no shared strings part, the cell becomes empty instead of failing, and the
              // cells after it keep their columns.
              return workbook(sheetXml(
                  "<row><c t=\"s\"><v>0</v></c><c><v>7</v></c><c t=\"inlineStr\"><is><t>x</t></is></c></row>"));
            },
            {{"", "7", "x"}}},
        WorkbookCase{"SharedIndexPastTheList",
                     [] {
                       // Ten strings make 9 the last valid index. 12, -1 and the word "two" each
                       // give an empty cell in its place.
                       QStringList ten;
                       for (int i = 0; i < 10; ++i) ten << QStringLiteral("s%1").arg(i);
                       return workbook(sheetXml("<row><c t=\"s\"><v>12</v></c><c t=\"s\"><v>9</v></c>"
                                                "<c t=\"s\"><v>-1</v></c><c t=\"s\"><v>two</v></c></row>"),
                                       sharedXml(ten));
                     },
                     {{"", "s9", "", ""}}},
        WorkbookCase{"TwentyCellsShowTwelve", [] { return workbook(sheetXml("<row>" + cells(20) + "</row>")); },
                     numbered(1, 12)},
        WorkbookCase{"HundredRowsShowForty",
                     [] {
                       // Two cells per row stay below the limit of twelve, so only the limit of 40
                       // rows takes effect.
                       QString rows;
                       for (int r = 0; r < 100; ++r) rows += "<row>" + cells(2) + "</row>";
                       return workbook(sheetXml(rows));
                     },
                     numbered(40, 2)},
        WorkbookCase{"RowsAtAnyDepthAndEmptyRows",
                     [] { return workbook(sheetXml("<row/><group><row>" + cells(1) + "</row></group>")); },
                     {{}, {"0"}}},
        WorkbookCase{
            "CellsOnlyDirectChildren",
            [] { return workbook(sheetXml("<row><wrap><c><v>deep</v></c></wrap><c><v>direct</v></c></row>")); },
            {{"direct"}}},
        WorkbookCase{
            "ValueBeforeInline",
            [] { return workbook(sheetXml("<row><c><is><t>inline</t></is><v>value</v><v>second</v></c><c/></row>")); },
            {{"value", ""}}},
        WorkbookCase{"ThreeHundredCharactersShowHundredSixty",
                     [] {
                       return workbook(
                           sheetXml("<row><c t=\"inlineStr\"><is><t>" + QString(300, u'w') + "</t></is></c></row>"));
                     },
                     {{QString(160, u'w')}}},
        WorkbookCase{"AnEmojiOfSeveralCodePointsIsOneCharacter",
                     [] {
                       // 170 family emoji are cut to 160, the same number as for plain letters,
                       // although each one takes several code units.
                       return workbook(
                           sheetXml("<row><c t=\"inlineStr\"><is><t>" + kFamily.repeated(170) + "</t></is></c></row>"));
                     },
                     {{kFamily.repeated(160)}}},
        WorkbookCase{"NoFirstSheet",
                     [] { return workbook(sheetXml(""), std::nullopt, "xl/worksheets/sheet2.xml"); },
                     {},
                     "Workbook has no previewable sheet"},
        WorkbookCase{"DocumentTypeRefused",
                     [] {
                       // The entity would expand to just 64 letters, far below any size limit, so
                       // it is the declaration itself that gets refused.
                       return workbook(
                           "<?xml version=\"1.0\"?><!DOCTYPE worksheet [<!ENTITY a \"aaaaaaaa\">"
                           "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]><worksheet><sheetData><row><c "
                           "t=\"inlineStr\"><is><t>&b;</t></is></c></row></sheetData></worksheet>");
                     },
                     {},
                     "Workbook part declares a document type"},
        WorkbookCase{"DocumentTypeInSharedStringsRefused",
                     [] {
                       // The sheet refers to no shared string, yet the shared part must still be
                       // checked and refused.
                       return workbook(sheetXml("<row/>"),
                                       QStringLiteral("<!DOCTYPE sst SYSTEM \"file:///etc/passwd\"><sst/>"));
                     },
                     {},
                     "Workbook part declares a document type"},
        WorkbookCase{"SheetOfExactlyTheLimit",
                     [] {
                       QString sheet = sheetXml("<row><c><v>1</v></c></row><!---->");
                       // The filler goes inside the XML comment, just after its opening, so the
                       // cells are unaffected. Each x is one byte in UTF-8, which brings the part
                       // to exactly kWorkbookPartLimit.
                       sheet.insert(sheet.indexOf(QStringLiteral("<!--")) + 4,
                                    QString(kWorkbookPartLimit - sheet.toUtf8().size(), u'x'));
                       return workbook(sheet);
                     },
                     {{"1"}}},
        WorkbookCase{"SheetOneByteOverTheLimit",
                     [] {
                       QString sheet = sheetXml("<row><c><v>1</v></c></row><!---->");
                       // One filler byte more than in the case above, which must turn the same
                       // readable sheet into an error.
                       sheet.insert(sheet.indexOf(QStringLiteral("<!--")) + 4,
                                    QString(kWorkbookPartLimit - sheet.toUtf8().size() + 1, u'x'));
                       return workbook(sheet);
                     },
                     {},
                     "Workbook preview exceeds limit"},
        WorkbookCase{"NotUtf8",
                     [] {
                       // The archive is written by hand because workbook() encodes a QString and
                       // could not produce these bytes. Neither 0xFF nor 0xFE can occur in valid
                       // UTF-8.
                       ZipWriter zip;
                       zip.add(QStringLiteral("xl/worksheets/sheet1.xml"), "<worksheet>\xff\xfe</worksheet>");
                       return zip.bytes();
                     },
                     {},
                     "Workbook part is not UTF-8"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChatArchiveWorkbook, ExactlyTheLimitInflatesWhileOneByteMoreFails) {
  // The same check on the bytes themselves: 1,048,576 decompressed bytes of a
  // part are read, 1,048,577 are not.
  for (const qsizetype size : {kWorkbookPartLimit, kWorkbookPartLimit + 1}) {
    ZipWriter zip;
    // A single repeated letter packs into very little, so the limit has to count the inflated
    // bytes and not the stored ones.
    zip.add(QStringLiteral("part"), QByteArray(size, 'a'));
    const ZipArchive archive = ZipArchive::read(zip.bytes());
    BoundedOutput out(kWorkbookPartLimit, QStringLiteral("Workbook preview exceeds limit"));
    const QString message = archiveFailure([&] { archive.extract(archive.entries()[0], out); });
    if (size == kWorkbookPartLimit) {
      EXPECT_TRUE(message.isEmpty());
      EXPECT_EQ(out.size(), size);
    } else {
      EXPECT_EQ(message, QStringLiteral("Workbook preview exceeds limit"));
    }
  }
}

// A limit above the length returns the text whole.
TEST(ChatArchiveGraphemes, CutsBetweenUserPerceivedCharacters) {
  EXPECT_EQ(firstGraphemes(QStringLiteral("abc"), 5), QStringLiteral("abc"));
  EXPECT_EQ(firstGraphemes(QStringLiteral("abc"), 2), QStringLiteral("ab"));
  // Each character here is an e followed by a combining accent, so two characters are four code
  // units. Cutting after two units would keep only the first.
  const QString accented = QStringLiteral("e\u0301e\u0301e\u0301");
  EXPECT_EQ(firstGraphemes(accented, 2), QStringLiteral("e\u0301e\u0301"));
}
