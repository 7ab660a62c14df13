// The file preview's parsers and painters against the bounds they must hold
// whatever a stranger sends.
//   bench_chat_previews [--smoke]
// Prints:
//   zip_list_ms=…   listing a 25 MiB archive of 65,535 entries
//   crc32_ms=…      zlib's CRC-32 over the same bytes (a floor: one pass over memory)
//   zip_vs_crc=…    their ratio (bound: 3)
//   xlsx_ms=…       the table of a workbook whose sheet inflates to 1 MiB (bound: 60)
//   glb_parse_ms=…  a model of 30,000 points and 45,000 indices (bound: 10)
//   wireframe_paint_p95_ms=…  one frame of that model's wireframe at 780 by
//                   560 while it turns, the 95th percentile (bound: 12)
//   search_merge_ratio=…  merging the 200th page of a message search against
//                   merging the first (bound: 1.5)
// Each figure is the best of several rounds. --smoke (the ctest run) uses
// tiny inputs and asserts nothing.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <zlib.h>

#include "model/files/chat_archive.h"
#include "model/chat/message_search.h"
#include "model/files/chat_model.h"
#include "ui/chat/chat_model_preview.h"
#include "support/test_archives.h"

using namespace kivora;
using namespace kivora::test;

namespace {

template <typename F>
double bestMs(int rounds, F f) {
  double best = 1e18;
  for (int r = 0; r < rounds; ++r) {
    const auto start = std::chrono::steady_clock::now();
    f();
    const std::chrono::duration<double, std::milli> d = std::chrono::steady_clock::now() - start;
    best = std::min(best, d.count());
  }
  return best;
}

volatile qsizetype sink;

// `entries` stored entries filling about `totalBytes`.
QByteArray bigArchive(int entries, qsizetype totalBytes) {
  ZipWriter zip;
  const qsizetype perEntry = std::max<qsizetype>(0, totalBytes / entries - 110);
  const QByteArray body(perEntry, 'd');
  for (int i = 0; i < entries; ++i) {
    ZipWriter::Entry e;
    e.name = QStringLiteral("data/part-%1.bin").arg(i, 5, 10, QLatin1Char('0'));
    e.data = body;
    e.deflate = false;
    zip.addEntry(std::move(e));
  }
  return zip.bytes();
}

QByteArray bigWorkbook(qsizetype sheetBytes) {
  QString shared = QStringLiteral("<sst>");
  for (int i = 0; i < 2000; ++i) shared += QStringLiteral("<si><t>shared text %1</t></si>").arg(i);
  shared += QStringLiteral("</sst>");
  QString sheet = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet><sheetData>");
  const QString tail = QStringLiteral("</sheetData></worksheet>");
  for (int r = 0; sheet.size() + tail.size() < sheetBytes - 400; ++r) {
    sheet += QStringLiteral("<row r=\"%1\">").arg(r + 1);
    for (int c = 0; c < 14; ++c)
      sheet += c % 2 ? QStringLiteral("<c t=\"s\"><v>%1</v></c>").arg((r * 14 + c) % 2000)
                     : QStringLiteral("<c><v>%1.5</v></c>").arg(r * c);
    sheet += QStringLiteral("</row>");
  }
  sheet += tail;
  ZipWriter zip;
  zip.add(QStringLiteral("[Content_Types].xml"), "<Types/>");
  zip.add(QStringLiteral("xl/sharedStrings.xml"), shared.toUtf8());
  zip.add(QStringLiteral("xl/worksheets/sheet1.xml"), sheet.toUtf8());
  return zip.bytes();
}

// A sphere of `points` points on rings (of 250 for the real figure), its triangles joining
// neighbouring points as a real model's faces do (every other quad of the
// rings gives one, spread over the whole surface). A triangle between
// points far apart is no face anyone models: its lines would cross the
// whole canvas.
QByteArray bigModel(int points, int indices) {
  GlbModel m;
  m.indexWidth = 4;
  const int segments = std::clamp(points / 120, 3, 250);
  const int rings = std::max(2, points / segments);
  for (int i = 0; i < points; ++i) {
    const int ring = i / segments;
    const double theta = M_PI * (double(ring) + 0.5) / rings;
    const double phi = 2 * M_PI * (i % segments) / segments;
    m.points << float(std::sin(theta) * std::cos(phi)) << float(std::cos(theta))
             << float(std::sin(theta) * std::sin(phi));
  }
  const int quads = (rings - 1) * segments;
  const int triangles = indices / 3;
  for (int t = 0; t < triangles; ++t) {
    const int q = int(qint64(t) * quads / std::max(1, triangles));
    const int ring = q / segments, seg = q % segments;
    const int a = ring * segments + seg;
    const int b = ring * segments + (seg + 1) % segments;
    const int c = a + segments;
    m.indices << quint32(a) << quint32(b) << quint32(c);
  }
  return m.bytes();
}

// The 95th percentile of `frames` paints of the turning wireframe.
double wireframeP95(const ChatModel& model, int frames) {
  QImage canvas(780, 560, QImage::Format_ARGB32_Premultiplied);
  QVector<QPointF> projected;
  QVector<QLineF> lines;
  std::vector<double> ms;
  for (int f = 0; f < frames; ++f) {
    canvas.fill(Qt::transparent);
    const auto start = std::chrono::steady_clock::now();
    {
      QPainter p(&canvas);
      paintModelWireframe(p, model, kModelStartYaw + f * 4 * kModelTurnPerPixel, kModelStartPitch,
                          QSizeF(canvas.size()), QColor(0x8C, 0xE9, 0xE0), projected, lines);
    }
    const std::chrono::duration<double, std::milli> d = std::chrono::steady_clock::now() - start;
    ms.push_back(d.count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[std::min(ms.size() - 1, std::size_t(double(ms.size()) * 0.95))];
}

// A search whose pages of 25 come at once, ids counting down.
Json searchPage(const Json& request) {
  const QString cursor = stringAt(request, "cursor");
  const int first = cursor.isEmpty() ? 10000000 : cursor.toInt() - 1;
  Json messages = Json::array();
  for (int i = 0; i < 25; ++i)
    messages.push_back(Json{{"id", std::to_string(first - i)}, {"channel_id", "1"}, {"content", "a result"}});
  return Json{{"messages", messages}, {"total", 100000}, {"next_before", std::to_string(first - 24)}};
}

QCoro::Task<Json> fetchPage(Json request) { co_return searchPage(request); }

// The best time of merging page `n` over `rounds` searches.
double searchPageMs(int n, int rounds) {
  double best = 1e18;
  for (int r = 0; r < rounds; ++r) {
    MessageSearch search(fetchPage);
    auto start = std::chrono::steady_clock::now();
    QCoro::waitFor(search.search(Json{{"q", "a"}}));
    for (int page = 2; page <= n; ++page) {
      start = std::chrono::steady_clock::now();
      QCoro::waitFor(search.more());
    }
    const std::chrono::duration<double, std::milli> d = std::chrono::steady_clock::now() - start;
    best = std::min(best, d.count());
    sink = search.results().size();
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  // Painting needs a GUI application, never a display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
  const int rounds = smoke ? 1 : 9;

  const QByteArray archive =
      smoke ? bigArchive(200, qsizetype(64) * 1024) : bigArchive(65535, qsizetype(25) * 1024 * 1024);
  const double zipMs = bestMs(rounds, [&] { sink = readChatArchive({archive, false}).size(); });
  const double crcMs = bestMs(rounds, [&] {
    sink = qsizetype(crc32(0L, reinterpret_cast<const Bytef*>(archive.constData()), uInt(archive.size())));
  });

  const QByteArray workbook = bigWorkbook(smoke ? qsizetype(16) * 1024 : kWorkbookPartLimit);
  const double xlsxMs = bestMs(rounds, [&] { sink = readChatArchive({workbook, true}).size(); });

  const QByteArray model = smoke ? bigModel(300, 450) : bigModel(30000, 45000);
  const double glbMs = bestMs(rounds, [&] { sink = readChatModel(model).points.size(); });

  std::printf("archive_bytes=%lld entries=%d\n", static_cast<long long>(archive.size()), smoke ? 200 : 65535);
  std::printf("zip_list_ms=%.2f\n", zipMs);
  std::printf("crc32_ms=%.2f\n", crcMs);
  std::printf("zip_vs_crc=%.2f\n", crcMs > 0 ? zipMs / crcMs : 0.0);
  std::printf("xlsx_ms=%.2f\n", xlsxMs);
  std::printf("glb_parse_ms=%.2f\n", glbMs);

  const ChatModel parsed = readChatModel(model);
  std::printf("wireframe_paint_p95_ms=%.2f\n", wireframeP95(parsed, smoke ? 5 : 120));
  const double first = searchPageMs(1, smoke ? 1 : 25);
  const double later = searchPageMs(smoke ? 3 : 200, smoke ? 1 : 9);
  std::printf("search_merge_ratio=%.2f\n", first > 0 ? later / first : 0.0);
  return 0;
}
