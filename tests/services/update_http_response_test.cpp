// The update download's answer parser, fed exact bytes: all at once, one
// byte at a time and in uneven pieces, so every line and every chunk is cut
// at every place a connection may cut it.
#include <gtest/gtest.h>

#include <QIODevice>

#include "services/desktop/update_http_response.h"
#include "support/arriving_bytes.h"

namespace kivora {
namespace {

using Fault = UpdateHttpResponse::Fault;
using test::ArrivingBytes;

// Runs complete HTTP answers through UpdateHttpResponse and compares the outcome with a table of
// expected results. decodeAnswer feeds an ArrivingBytes source piece by piece, lets the parser
// advance and read after each piece, and gathers the final state in a DecodedAnswer. The
// parameterized test repeats this for several piece sizes, so a result that depends on where the
// bytes were cut shows up as a failure. Source and parser are made anew for each run, and the end
// of the source is reported only after the last piece. A separate test stops after the head to
// look at the headers and the unread body.
struct DecodedAnswer {
  int status = 0;
  bool headComplete = false;
  QByteArray body;
  Fault fault = Fault::none;
  bool finished = false;
};

// Hands `answer` over in pieces of `piece` bytes (0: at once), reading the
// body after each, then ends the source when `ends`.
DecodedAnswer decodeAnswer(const QByteArray& answer, qsizetype piece, bool ends) {
  ArrivingBytes source;
  UpdateHttpResponse response;
  DecodedAnswer out;
  // An odd size, so that reads end in the middle of chunks too.
  char buffer[7];
  // Calls advance() once and then only read(), so read() itself has to step over chunk size lines:
  // with the whole answer in the source, a read that stopped at the first chunk boundary would
  // leave the body short.
  const auto drain = [&] {
    response.advance(source);
    for (;;) {
      // With 7 bytes of room, "hello world" comes out as 7 bytes and then 4. Zero and negative
      // results both end the loop; whether a fault was behind it is read from the parser at the
      // end.
      const qint64 n = response.read(source, buffer, sizeof buffer);
      if (n <= 0) break;
      out.body.append(buffer, n);
    }
    // A body said to be there must be readable: the transfer's loop would
    // spin on it otherwise.
    EXPECT_EQ(response.bodyAvailable(source), 0);
  };
  // An empty answer makes the step 0, which is harmless only because the loop below is then never
  // entered.
  const qsizetype step = piece > 0 ? piece : answer.size();
  for (qsizetype at = 0; at < answer.size(); at += step) {
    // The last piece may be shorter, and sliced() must not be asked for more than is left: 30
    // bytes in pieces of 13 arrive as 13, 13 and 4.
    source.arrive(QByteArrayView(answer).sliced(at, std::min(step, answer.size() - at)));
    drain();
  }
  if (ends) {
    // Must come after all bytes have arrived, since the close decides the outcome. It completes a
    // body that has neither length nor chunks, but turns 5 of 10 declared bytes into
    // Fault::closed.
    response.sourceEnded(source);
    drain();
  }
  out.status = response.status();
  out.headComplete = response.headComplete();
  out.fault = response.fault();
  out.finished = response.finished();
  // Holds in both directions: a fault must come with a text, and an answer without a fault must
  // have none.
  EXPECT_EQ(out.fault != Fault::none, !response.faultText().isEmpty());
  return out;
}

// Each header in `lines` must bring its own line ending, because the "\r\n" added here is the
// blank line that closes the head. With empty `lines` the answer states no length, so its body
// runs until the peer closes.
QByteArray okHead(const QByteArray& lines) { return "HTTP/1.1 200 OK\r\n" + lines + "\r\n"; }
QByteArray chunkedOkHead() { return okHead("Transfer-Encoding: chunked\r\n"); }

struct FramingCase {
  // Becomes part of the test's name, so GoogleTest needs it to be unique and made of letters,
  // digits and underscores only.
  const char* name;
  QByteArray answer;
  // The peer closes after the answer.
  bool ends;
  // Stays 0 when the status line itself is refused. A fault in a later header line leaves the
  // status already read, which is why many refused answers still expect 200.
  int status;
  // The bytes handed out before any fault, not the bytes sent: a chunk of size 3 followed by
  // "abcdef" gives "abc" and then Fault::framing.
  QByteArray body;
  Fault fault;
  // True after a fault as well as after a complete body. Only an answer that runs to the close and
  // is still open expects false.
  bool finished;
  // What is judged only from bytes that arrived together.
  bool atOnceOnly = false;
};

class UpdateHttpResponseFraming : public ::testing::TestWithParam<FramingCase> {};

TEST_P(UpdateHttpResponseFraming, GivesTheBodyOrTheFaultWhereverTheBytesAreCut) {
  const FramingCase& c = GetParam();
  // 0 delivers everything at once and 1 cuts between every two bytes, even inside "\r\n". 13 is
  // larger than the read buffer, so one piece can need several reads.
  for (const qsizetype piece : {qsizetype{0}, qsizetype{1}, qsizetype{2}, qsizetype{5}, qsizetype{13}}) {
    // In "helloEXTRA" with a declared length of 5, small pieces complete the body before the
    // surplus has arrived, so the overlong verdict can be expected only when all of it is there
    // together.
    if (c.atOnceOnly && piece != 0) continue;
    // Names the piece size in failures from this round, including those raised inside
    // decodeAnswer.
    SCOPED_TRACE(testing::Message() << "pieces of " << piece);
    const DecodedAnswer d = decodeAnswer(c.answer, piece, c.ends);
    EXPECT_EQ(d.status, c.status);
    EXPECT_EQ(d.body, c.body);
    EXPECT_EQ(d.fault, c.fault);
    EXPECT_EQ(d.finished, c.finished);
  }
}

// The value alone is as long as the limit for the head, so the status line and header name push it
// over.
const QByteArray kOverlongHeaderValue(UpdateHttpResponse::kHeadBytes, 'a');

// Gives lines such as "X-Line-0: v". The interim case sends 40 of them and then 30 more in the
// final head: status 200 shows that the first 40 passed, and the fault that the count carries on
// across both heads.
QByteArray numberedHeaders(int n) {
  QByteArray out;
  for (int i = 0; i < n; ++i) out += "X-Line-" + QByteArray::number(i) + ": v\r\n";
  return out;
}

// Each row gives the answer, whether the peer closes, then the expected status, body, fault and
// end. In the row with extensions, sizes 5, 1 and A (10) yield "hello", a space and ten digits, 16
// bytes in all; the blank after A is allowed, while "5 x" is a framing fault. Equal repeated
// lengths are accepted and differing ones refused. Chunked coding wins over a declared length, and
// any content or transfer coding that would need decoding is refused before a body byte is handed
// out.
INSTANTIATE_TEST_SUITE_P(
    Table, UpdateHttpResponseFraming,
    ::testing::Values(
        FramingCase{"DeclaredLength", okHead("Content-Length: 11\r\n") + "hello world", false, 200, "hello world",
                    Fault::none, true},
        FramingCase{"ZeroLength", okHead("Content-Length: 0\r\n"), false, 200, "", Fault::none, true},
        FramingCase{"RepeatedEqualLengths", okHead("Content-Length: 3, 3\r\nContent-Length: 3\r\n") + "abc", false, 200,
                    "abc", Fault::none, true},
        FramingCase{"ChunksWithExtensionsAndTrailers",
                    chunkedOkHead() + "5;name=value\r\nhello\r\n1\r\n \r\nA \r\n0123456789\r\n0\r\nX-Sum: 1\r\n\r\n",
                    false, 200, "hello 0123456789", Fault::none, true},
        FramingCase{
            "ChunksInUpperCaseHexWithBareLineFeeds",
            "HTTP/1.1 206 Partial Content\nTransfer-Encoding: Chunked\n\n1F\n" + QByteArray(31, 'z') + "\n0\n\n", false,
            206, QByteArray(31, 'z'), Fault::none, true},
        FramingCase{"ChunksOverrideADeclaredLength",
                    okHead("Content-Length: 999\r\nTransfer-Encoding: chunked\r\n") + "2\r\nok\r\n0\r\n\r\n", false,
                    200, "ok", Fault::none, true},
        FramingCase{"RunsToTheClose", okHead("") + "until the close", true, 200, "until the close", Fault::none, true},
        FramingCase{"RunsOnWhileOpen", okHead("") + "so far", false, 200, "so far", Fault::none, false},
        FramingCase{"InterimAnswerFirst",
                    "HTTP/1.1 100 Continue\r\nX-A: 1\r\n\r\n" + okHead("Content-Length: 2\r\n") + "ok", false, 200,
                    "ok", Fault::none, true},
        FramingCase{"NoBodyAfter304", "HTTP/1.1 304 Not Modified\r\nContent-Length: 9\r\n\r\n", false, 304, "",
                    Fault::none, true},
        FramingCase{"HeadTooLong", okHead("X-Big: " + kOverlongHeaderValue + "\r\n") + "body", false, 200, "",
                    Fault::head, true},
        FramingCase{"TooManyHeaderLines", okHead(numberedHeaders(UpdateHttpResponse::kHeadLines)) + "body", false, 200,
                    "", Fault::head, true},
        FramingCase{
            "InterimAnswersCountTowardsTheHead",
            QByteArray("HTTP/1.1 100 Continue\r\n" + numberedHeaders(40) + "\r\n") + okHead(numberedHeaders(30)), false,
            200, "", Fault::head, true},
        FramingCase{"StatusLineOfAnotherVersion", "HTTP/2 200 OK\r\n\r\n", false, 0, "", Fault::head, true},
        FramingCase{"StatusLineWithoutThreeDigits", "HTTP/1.1 20 OK\r\n\r\n", false, 0, "", Fault::head, true},
        FramingCase{"StatusBelow100", "HTTP/1.1 099 Odd\r\nContent-Length: 1\r\n\r\nx", false, 0, "", Fault::head,
                    true},
        FramingCase{"NotHttp", "SSH-2.0-OpenSSH_9.2\r\n", false, 0, "", Fault::head, true},
        FramingCase{"FoldedHeader", okHead("X-A: 1\r\n continued\r\nContent-Length: 1\r\n") + "x", false, 200, "",
                    Fault::head, true},
        FramingCase{"SpaceBeforeTheColon", okHead("Content-Length : 1\r\n") + "x", false, 200, "", Fault::head, true},
        FramingCase{"ControlCharacterInAValue", okHead(QByteArray("X-A: a\x01z\r\n")) + "x", false, 200, "",
                    Fault::head, true},
        FramingCase{"SwitchingProtocols", "HTTP/1.1 101 Switching Protocols\r\nUpgrade: h2c\r\n\r\n", false, 101, "",
                    Fault::head, true},
        FramingCase{"ChunkSizeNotHex", chunkedOkHead() + "zz\r\nhello\r\n", false, 200, "", Fault::framing, true},
        FramingCase{"ChunkSizeWithTrailingText", chunkedOkHead() + "5 x\r\nhello\r\n", false, 200, "", Fault::framing,
                    true},
        FramingCase{"ChunkSizeTooLarge", chunkedOkHead() + "1000000000000000\r\n", false, 200, "", Fault::framing,
                    true},
        FramingCase{"ChunkSizeLineTooLong",
                    chunkedOkHead() + "1;" + QByteArray(UpdateHttpResponse::kChunkLineBytes, 'x') + "\r\nz\r\n", false,
                    200, "", Fault::framing, true},
        FramingCase{"ChunkLongerThanItsSize", chunkedOkHead() + "3\r\nabcdef\r\n0\r\n\r\n", false, 200, "abc",
                    Fault::framing, true},
        FramingCase{"ContentEncodingGzip",
                    okHead("Content-Encoding: gzip\r\nContent-Length: 4\r\n") + "\x1f\x8b\x08\x00", false, 200, "",
                    Fault::encoding, true},
        FramingCase{"ContentEncodingAfterIdentity", okHead("Content-Encoding: identity, br\r\n") + "x", false, 200, "",
                    Fault::encoding, true},
        FramingCase{"TransferCodingGzipUnderTheChunks",
                    okHead("Transfer-Encoding: gzip, chunked\r\n") + "2\r\nok\r\n0\r\n\r\n", false, 200, "",
                    Fault::encoding, true},
        FramingCase{"ConflictingLengths", okHead("Content-Length: 5\r\nContent-Length: 6\r\n") + "hello", false, 200,
                    "", Fault::framing, true},
        FramingCase{"LengthNotANumber", okHead("Content-Length: 5x\r\n") + "hello", false, 200, "", Fault::framing,
                    true},
        FramingCase{"NegativeLength", okHead("Content-Length: -1\r\n") + "hello", false, 200, "", Fault::framing, true},
        FramingCase{"LongerThanDeclared", okHead("Content-Length: 5\r\n") + "helloEXTRA", false, 200, "hello",
                    Fault::overlong, true, true},
        FramingCase{"MoreAfterTheLastChunk", chunkedOkHead() + "2\r\nok\r\n0\r\n\r\nmore", false, 200, "ok",
                    Fault::overlong, true, true},
        FramingCase{"ClosedHalfWay", okHead("Content-Length: 10\r\n") + "hello", true, 200, "hello", Fault::closed,
                    true},
        FramingCase{"ClosedInAChunk", chunkedOkHead() + "a\r\nhello", true, 200, "hello", Fault::closed, true},
        FramingCase{"ClosedBeforeTheLastChunk", chunkedOkHead() + "5\r\nhello\r\n", true, 200, "hello", Fault::closed,
                    true},
        FramingCase{"ClosedInAChunkSizeLine", chunkedOkHead() + "5\r\nhello\r\n1", true, 200, "hello", Fault::closed,
                    true},
        FramingCase{"ClosedInTheHead", "HTTP/1.1 200 OK\r\nContent-Le", true, 200, "", Fault::closed, true},
        FramingCase{"ClosedBeforeAnyByte", "", true, 0, "", Fault::closed, true}),
    [](const ::testing::TestParamInfo<FramingCase>& info) { return std::string(info.param.name); });

// Only advance() is called here, never read(), which shows that parsing the head does not consume
// the body.
TEST(UpdateHttpResponseHead, ReadsHeadersByNameInAnyCaseAndLeavesTheBodyUnread) {
  ArrivingBytes source;
  const QByteArray answer =
      "HTTP/1.1 206 Partial Content\r\ncontent-range:  bytes 5-9/10 \r\nContent-Length: 5\r\n"
      "\r\n56789";
  source.arrive(answer);
  UpdateHttpResponse response;
  response.advance(source);
  ASSERT_TRUE(response.headComplete());
  EXPECT_EQ(response.status(), 206);
  // The name is asked for in another case than it was sent, and the two blanks before the value
  // and the one after it are gone.
  EXPECT_EQ(response.header("Content-Range"), "bytes 5-9/10");
  EXPECT_EQ(response.header("X-Missing"), QByteArray());
  EXPECT_EQ(response.contentLength(), 5);
  EXPECT_FALSE(response.chunked());
  EXPECT_EQ(source.bytesAvailable(), 5) << "the body stays in the source until it is read";
  EXPECT_EQ(response.bodyAvailable(source), 5);
  // Knowing the length and having all 5 bytes at hand is not enough; the answer finishes only once
  // the body has been read.
  EXPECT_FALSE(response.finished());
}

}  // namespace
}  // namespace kivora
