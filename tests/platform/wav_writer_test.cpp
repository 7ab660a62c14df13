// The voice notes' WAV writer: the header a player reads (48 kHz, one
// channel, 16 bits), sizes patched when the recording stops, samples that
// arrive split at odd bytes, and a file only its owner can read.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include "platform/wav_writer.h"

namespace kivora::test {
namespace {

// The header is checked field by field at its byte offsets, first as the static function builds
// it, then on disk while recording and after finish(). The two readers take a little-endian number
// at an offset and do not check the length, so the tests assert the size of the bytes before they
// use them. A writer goes through open, append and finish in that order, and the last test shows
// the calls failing outside it.
quint32 le32(const QByteArray& b, int at) { return qFromLittleEndian<quint32>(b.constData() + at); }
quint16 le16(const QByteArray& b, int at) { return qFromLittleEndian<quint16>(b.constData() + at); }

TEST(VoiceNoteWavWriter, TheHeaderDescribes48kHzMono16Bit) {
  // 96000 bytes are one second of sound: 48000 frames x 1 channel x 2 bytes. The data size and the
  // byte rate below are therefore the same number.
  const QByteArray h = WavWriter::header(48000, 1, 96000);
  ASSERT_EQ(h.size(), 44);
  EXPECT_EQ(h.left(4), QByteArray("RIFF"));
  // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus the data.
  EXPECT_EQ(le32(h, 4), 36u + 96000u);
  EXPECT_EQ(h.mid(8, 8), QByteArray("WAVEfmt "));
  EXPECT_EQ(le32(h, 16), 16u);
  EXPECT_EQ(le16(h, 20), 1) << "PCM";
  EXPECT_EQ(le16(h, 22), 1) << "one channel";
  EXPECT_EQ(le32(h, 24), 48000u);
  EXPECT_EQ(le32(h, 28), 96000u) << "bytes a second";
  EXPECT_EQ(le16(h, 32), 2) << "bytes a frame";
  EXPECT_EQ(le16(h, 34), 16);
  EXPECT_EQ(h.mid(36, 4), QByteArray("data"));
  EXPECT_EQ(le32(h, 40), 96000u);
}

TEST(VoiceNoteWavWriter, SizesArePatchedAtTheEndAndOddChunksStayWhole) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("note.wav"));
  WavWriter w;
  ASSERT_TRUE(w.open(path, 48000, 1));
  {
    // Read through a second handle while the writer still has the file open, so the header must
    // have left the writer's buffer by then.
    QFile early(path);
    ASSERT_TRUE(early.open(QIODevice::ReadOnly));
    const QByteArray head = early.readAll();
    ASSERT_EQ(head.size(), 44) << "the header is on disk from the start";
    EXPECT_EQ(le32(head, 40), 0u) << "the size is unknown while recording";
  }
  QByteArray samples;
  for (int i = 0; i < 1000; ++i) {
    char b[2];
    // The values run from -3000 to 3993, within 16 bits, and each differs from the last, so a lost
    // or shifted byte shows in the comparison.
    qToLittleEndian<qint16>(qint16(i * 7 - 3000), b);
    samples.append(b, 2);
  }
  // Split at odd places, as a device hands them over.
  EXPECT_TRUE(w.append(samples.left(3)));
  // The first piece ended in the middle of the second sample. This one has an odd length too and
  // brings the total to 1004, an even count; the last piece adds 996.
  EXPECT_TRUE(w.append(samples.mid(3, 1001)));
  EXPECT_TRUE(w.append(samples.mid(1004)));
  EXPECT_EQ(w.dataBytes(), 2000);
  ASSERT_TRUE(w.finish());
  EXPECT_FALSE(w.isOpen());

  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray all = f.readAll();
  ASSERT_EQ(all.size(), 44 + 2000);
  EXPECT_EQ(le32(all, 4), 36u + 2000u);
  EXPECT_EQ(le32(all, 40), 2000u);
  EXPECT_EQ(all.mid(44), samples);
  // Only the read bits of group and others are masked in, and neither may be set.
  EXPECT_EQ(f.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
}

TEST(VoiceNoteWavWriter, NothingIsWrittenWithoutAnOpenFile) {
  WavWriter w;
  EXPECT_FALSE(w.append(QByteArray(4, '\0')));
  EXPECT_FALSE(w.finish());
  EXPECT_FALSE(w.open(QStringLiteral("/nonexistent-folder/x/note.wav"), 48000, 1));
  // The folder exists here, unlike in the line above, so it is the rate of 0 that has to be
  // refused.
  EXPECT_FALSE(w.open(QStringLiteral("/tmp/never.wav"), 0, 1)) << "no rate";
}

}  // namespace
}  // namespace kivora::test
