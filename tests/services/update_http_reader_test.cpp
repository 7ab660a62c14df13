// The update download's GET against loopback servers that write exact
// bytes: the request it sends, the answers it refuses, a close in the middle
// of the body (every byte that arrived is read first), and https against a
// certificate authority made for the test, trusted or not.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTemporaryDir>
#include <memory>

#include "data/loopback_server.h"
#include "services/desktop/update_http_reader.h"
#include "support/await.h"

namespace kivora {
namespace {

using test::LoopbackExchange;
using test::LoopbackRequest;
using test::LoopbackServer;
using test::waitUntil;
using Failure = UpdateHttpReader::Failure;

// Makes bytes whose value depends on their position. i * 7 alone would repeat every 256 bytes and
// hide a shift by that much; i / 251 adds one more after every 251 bytes. So index 250 gives 214
// and index 251 gives 222 instead of 221. Lost, repeated or moved pieces show when a body is
// compared.
QByteArray readerPattern(qint64 n) {
  QByteArray out(n, Qt::Uninitialized);
  for (qint64 i = 0; i < n; ++i) out[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
  return out;
}

// Reads whatever the reader gives, in pieces of the partial file writer's
// size, as the transfer does.
class BodySink {
 public:
  explicit BodySink(UpdateHttpReader& reader) : reader_(reader) {}
  // Reads until the reader has nothing to give at the moment, which is not yet the end of the
  // answer. The check afterwards catches a reader that returns nothing while it still reports
  // waiting bytes.
  void drain() {
    for (;;) {
      const qint64 n = reader_.read(buffer_.data(), buffer_.size());
      if (n <= 0) break;
      body.append(buffer_.constData(), n);
    }
    EXPECT_EQ(reader_.bodyAvailable(), 0);
  }
  // Reads until the reader says it finished.
  bool toEnd(int ms = 10000) {
    // Draining belongs inside the polled condition. The reader holds a bounded amount, so waiting
    // for the end without reading would stall on a body larger than its buffer.
    return waitUntil(
        [this] {
          drain();
          return reader_.finished();
        },
        ms);
  }
  QByteArray body;

 private:
  UpdateHttpReader& reader_;
  QByteArray buffer_ = QByteArray(256 * 1024, Qt::Uninitialized);
};

// The order of the members matters: sink keeps a reference to reader, so reader is declared before
// it and destroyed after it.
class UpdateHttpReaderTest : public ::testing::Test {
 protected:
  LoopbackServer server;
  UpdateHttpReader reader;
  BodySink sink{reader};

  QUrl address(const QString& rest = QStringLiteral("/download/linux/a.tar.gz")) const {
    return QUrl(server.origin() + rest);
  }
};

TEST_F(UpdateHttpReaderTest, SendsOneClosingGetForTheRestOfThePackage) {
  server.onRequest([](const LoopbackRequest&, std::shared_ptr<LoopbackExchange> ex) {
    // The range agrees with the body: positions 1234 to 1237 are the 4 bytes of "tail", and 1234 +
    // 4 is the full length, 1238.
    ex->respond(206, "tail", "application/gzip", {{"Content-Range", "bytes 1234-1237/1238"}});
  });
  // The path holds an encoded space and a query; both have to reach the server exactly as written,
  // which the target check below proves.
  reader.get(address(QStringLiteral("/download/linux/a%20b.tar.gz?k=v")), 1234);
  ASSERT_TRUE(sink.toEnd());
  EXPECT_EQ(reader.failure(), Failure::none);
  EXPECT_EQ(reader.status(), 206);
  // The server wrote the name with capitals, so the lookup has to ignore case.
  EXPECT_EQ(reader.header("content-range"), "bytes 1234-1237/1238");
  EXPECT_EQ(reader.contentLength(), 4);
  EXPECT_EQ(sink.body, "tail");
  ASSERT_EQ(server.count(), 1);
  const LoopbackRequest& r = server.requests()[0];
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.target, "/download/linux/a%20b.tar.gz?k=v");
  // The port is not the default one for http, so it has to be part of the Host header.
  EXPECT_EQ(r.header("Host"), "127.0.0.1:" + QByteArray::number(server.port()));
  EXPECT_EQ(r.header("Range"), "bytes=1234-");
  // With "identity" the server is asked to send the file's own bytes. A compressed answer would
  // not fit the offsets used in Range.
  EXPECT_EQ(r.header("Accept-Encoding"), "identity");
  EXPECT_EQ(r.header("User-Agent"), "Mozilla/5.0");
  EXPECT_EQ(r.header("Connection"), "close");
  // The five headers checked above are all there are; a new one in the request must be added here.
  EXPECT_EQ(r.headers.size(), 5);
}

// An offset of 0 asks for the whole file, and "bytes=0-" is not sent. No handler is set here, so
// the server gives its default answer, a 200 with "{}".
TEST_F(UpdateHttpReaderTest, AsksForNoRangeFromTheStart) {
  reader.get(address(), 0);
  ASSERT_TRUE(sink.toEnd());
  ASSERT_EQ(server.count(), 1);
  EXPECT_FALSE(server.requests()[0].hasHeader("Range"));
  EXPECT_EQ(reader.status(), 200);
  EXPECT_EQ(sink.body, "{}");
}

// An answer written as exact pieces, each its own write.
struct ExchangeCase {
  // Becomes part of the test's name. pieces are written one by one, closeAfter says whether the
  // server then closes, and body is what must have been delivered by the time the outcome is
  // known.
  const char* name;
  QList<QByteArray> pieces;
  bool closeAfter;
  int status;
  QByteArray body;
  Failure failure;
  QNetworkReply::NetworkError error;
};

class UpdateHttpReaderExchange : public UpdateHttpReaderTest, public ::testing::WithParamInterface<ExchangeCase> {};

// The server only keeps the exchange and answers nothing by itself, so the test decides when each
// piece goes out.
TEST_P(UpdateHttpReaderExchange, DeliversWhatArrivedThenTheOutcome) {
  const ExchangeCase& c = GetParam();
  std::shared_ptr<LoopbackExchange> held;
  server.onRequest([&held](const LoopbackRequest&, std::shared_ptr<LoopbackExchange> ex) { held = ex; });
  reader.get(address(), 0);
  // There is nothing to write to until the request has arrived and the handler has stored the
  // exchange.
  ASSERT_TRUE(waitUntil([&held] { return bool(held); }));
  for (const QByteArray& piece : c.pieces) {
    held->send(piece);
    // Gives the reader a chance to handle this piece before the next is written, so that its
    // parser meets the cuts.
    QCoreApplication::processEvents();
    sink.drain();
  }
  // In the rows that leave the connection open, the reader has to find the end by itself, from the
  // length, the last chunk or the refusal.
  if (c.closeAfter) held->close();
  ASSERT_TRUE(sink.toEnd());
  EXPECT_EQ(reader.status(), c.status);
  EXPECT_EQ(sink.body, c.body);
  EXPECT_EQ(reader.failure(), c.failure);
  EXPECT_EQ(reader.networkError(), c.error);
  // There is an error text exactly when there is a failure.
  EXPECT_EQ(reader.errorText().isEmpty(), c.failure == Failure::none);
  EXPECT_EQ(server.count(), 1) << "nothing is asked again, no redirect is followed";
}

// 60000 bytes, of which the table sends 1000 with the head and 59000 after it.
const QByteArray kCutBody = readerPattern(60'000);

// The first row cuts a header name, the blank line and the chunk sizes; the chunks of 4 and 5
// bytes join to "wikipedia". Chunk sizes are hexadecimal, so "10" announces 16 bytes, and closing
// after 10 of them is a failure that still delivers those 10. A status line alone is enough to
// report 200, even when the head never ends. Redirect is no failure at this level: the reader
// reports 302 and leaves the judgement to its caller. An encoded body is withheld, and one that is
// too long is cut at the announced 5 bytes.
INSTANTIATE_TEST_SUITE_P(
    Table, UpdateHttpReaderExchange,
    ::testing::Values(
        ExchangeCase{"ChunksCutInTheirLines",
                     {"HTTP/1.1 200 OK\r\nTransfer-Enc", "oding: chunked\r\n\r", "\n4\r", "\nwiki\r\n5", "\r\npe",
                      "dia\r\n0\r", "\n\r\n"},
                     false,
                     200,
                     "wikipedia",
                     Failure::none,
                     QNetworkReply::NoError},
        ExchangeCase{"CloseInTheBody",
                     {LoopbackExchange::head(200, {}, 100'000) + kCutBody.left(1000), kCutBody.mid(1000)},
                     true,
                     200,
                     kCutBody,
                     Failure::closed,
                     QNetworkReply::RemoteHostClosedError},
        ExchangeCase{"CloseInAChunk",
                     {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\n0123", "456789"},
                     true,
                     200,
                     "0123456789",
                     Failure::closed,
                     QNetworkReply::RemoteHostClosedError},
        ExchangeCase{"CloseBeforeTheHead",
                     {"HTTP/1.1 200 OK\r\n"},
                     true,
                     200,
                     "",
                     Failure::closed,
                     QNetworkReply::RemoteHostClosedError},
        ExchangeCase{"OversizedHead",
                     {"HTTP/1.1 200 OK\r\nX-Big: " + QByteArray(20'000, 'a') + "\r\nContent-Length: 1\r\n\r\nx"},
                     false,
                     200,
                     "",
                     Failure::head,
                     QNetworkReply::ProtocolFailure},
        ExchangeCase{
            "Redirect",
            {"HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:9/elsewhere.tar.gz\r\nContent-Length: 0\r\n\r\n"},
            false,
            302,
            "",
            Failure::none,
            QNetworkReply::NoError},
        ExchangeCase{"ContentEncodingGzip",
                     {"HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 3\r\n\r\n\x1f\x8b\x08"},
                     false,
                     200,
                     "",
                     Failure::encoding,
                     QNetworkReply::ProtocolFailure},
        ExchangeCase{"LongerThanAnnounced",
                     {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhelloWORLD"},
                     false,
                     200,
                     "hello",
                     Failure::overlong,
                     QNetworkReply::ProtocolFailure}),
    [](const ::testing::TestParamInfo<ExchangeCase>& info) { return std::string(info.param.name); });

TEST_F(UpdateHttpReaderTest, ACloseBehindAFullSocketBufferStillDeliversEveryByte) {
  // Several times what the socket holds, then the close; nothing is read
  // until the socket is full, so the close waits in the connection behind
  // bytes the reader has not taken yet.
  const QByteArray sent = readerPattern(3 * UpdateHttpReader::kSocketBufferBytes + 12'345);
  server.onRequest([&sent](const LoopbackRequest&, std::shared_ptr<LoopbackExchange> ex) {
    // The head announces twice what is sent, so the close comes too early and has to end as a
    // failure, though one that loses none of the bytes sent.
    ex->send(LoopbackExchange::head(200, {}, 2 * sent.size()) + sent);
    ex->close();
  });
  reader.get(address(), 0);
  // Waits on the amount held without reading any of it; half the buffer is enough to show that the
  // body is piling up.
  ASSERT_TRUE(waitUntil([this] { return reader.bodyAvailable() >= UpdateHttpReader::kSocketBufferBytes / 2; }));
  // While unread bytes are waiting, the reader must not report the end, or its caller would stop
  // too soon.
  EXPECT_FALSE(reader.finished());
  EXPECT_LE(reader.bodyAvailable(), UpdateHttpReader::kSocketBufferBytes) << "the socket's buffer is bounded";
  ASSERT_TRUE(sink.toEnd());
  EXPECT_EQ(reader.failure(), Failure::closed);
  EXPECT_EQ(sink.body.size(), sent.size());
  // Compared as a plain bool, so a mismatch does not print both large arrays.
  EXPECT_TRUE(sink.body == sent);
}

// %1 in the address is replaced by the port of the test's listener.
struct RefusedAddressCase {
  const char* name;
  const char* address;
};

class UpdateHttpReaderRefusedAddress : public ::testing::TestWithParam<RefusedAddressCase> {};

TEST_P(UpdateHttpReaderRefusedAddress, FailsBeforeConnecting) {
  UpdateHttpReader reader;
  QTcpServer listener;
  // A real port is listening, so an attempt to connect to this machine would be noticed at the end
  // of the test.
  ASSERT_TRUE(listener.listen(QHostAddress::Any, 0));
  const QString address = QString::fromLatin1(GetParam().address).arg(listener.serverPort());
  reader.get(QUrl(address), 0);
  // Checked straight after get(), before any event is processed: the refusal happens within the
  // call.
  EXPECT_TRUE(reader.finished());
  EXPECT_EQ(reader.failure(), Failure::address);
  EXPECT_EQ(reader.networkError(), QNetworkReply::ProtocolUnknownError);
  // The text may describe the problem but must not repeat the address.
  EXPECT_FALSE(reader.errorText().contains(address));
  QCoreApplication::processEvents();
  EXPECT_FALSE(listener.hasPendingConnections());
}

// Plain http is refused for other machines, the local network included, and even for loopback when
// no port is given; there %1 goes into the query and plays no part in the connection. An unknown
// scheme and an https address without a host fail the same way.
INSTANTIATE_TEST_SUITE_P(
    Table, UpdateHttpReaderRefusedAddress,
    ::testing::Values(RefusedAddressCase{"PlainHttpToAnotherHost", "http://192.0.2.1:%1/download/linux/a.tar.gz"},
                      RefusedAddressCase{"PlainHttpToTheLocalNetwork", "http://10.0.0.1:%1/a.tar.gz"},
                      RefusedAddressCase{"PlainHttpWithoutAPort", "http://127.0.0.1/a.tar.gz?%1"},
                      RefusedAddressCase{"AnotherScheme", "ftp://127.0.0.1:%1/a.tar.gz"},
                      RefusedAddressCase{"NoHost", "https://:%1/a.tar.gz"}),
    [](const ::testing::TestParamInfo<RefusedAddressCase>& info) { return std::string(info.param.name); });

TEST_F(UpdateHttpReaderTest, ARefusedConnectionIsAConnectionFailure) {
  quint16 port = 0;
  {
    // Takes a free port and gives it up at the end of the scope, so the request below goes to a
    // port where nothing listens any more.
    QTcpServer gone;
    ASSERT_TRUE(gone.listen(QHostAddress::LocalHost, 0));
    port = gone.serverPort();
  }
  reader.get(QUrl(QStringLiteral("http://127.0.0.1:%1/a.tar.gz").arg(port)), 0);
  ASSERT_TRUE(sink.toEnd());
  EXPECT_EQ(reader.failure(), Failure::connection);
  EXPECT_EQ(reader.networkError(), QNetworkReply::ConnectionRefusedError);
  EXPECT_FALSE(reader.headReceived());
}

TEST_F(UpdateHttpReaderTest, AnAbortedReaderSaysNothingMore) {
  std::shared_ptr<LoopbackExchange> held;
  server.onRequest([&held](const LoopbackRequest&, std::shared_ptr<LoopbackExchange> ex) {
    // Sends 5 of the 10 announced bytes, so the answer is still under way when the test aborts.
    ex->send(LoopbackExchange::head(200, {}, 10) + "12345");
    held = ex;
  });
  int changes = 0;
  QObject::connect(&reader, &UpdateHttpReader::changed, [&changes] { ++changes; });
  reader.get(address(), 0);
  ASSERT_TRUE(waitUntil([this] { return reader.bodyAvailable() == 5; }));
  reader.abort();
  // Taken after abort(), so a signal raised by abort() itself is not held against the reader. What
  // counts is that the count stays the same afterwards.
  const int before = changes;
  held->send("67890");
  held->close();
  // Waits until the server's side sees the connection gone, then lets pending events run, so a
  // late signal would have had its chance.
  EXPECT_TRUE(waitUntil([&held] { return !held->connected(); }));
  QCoreApplication::processEvents();
  EXPECT_EQ(changes, before);
}

// A certificate authority and server certificates made with openssl for
// the suite, in a folder of its own.
class TestCertificates {
 public:
  TestCertificates() {
    ok_ = dir_.isValid() &&
          run({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
               "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=Update Test CA", "-addext",
               "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"}) &&
          issue("loopback", "subjectAltName=IP:127.0.0.1,DNS:localhost", true) &&
          issue("elsewhere", "subjectAltName=DNS:elsewhere.example", true) &&
          issue("selfsigned", "subjectAltName=IP:127.0.0.1,DNS:localhost", false);
  }
  bool ok() const { return ok_; }
  // Gives a null certificate when the file is missing or holds none.
  QSslCertificate certificate(const QString& name) const {
    const QList<QSslCertificate> all = QSslCertificate::fromPath(dir_.filePath(name + QStringLiteral(".pem")));
    return all.value(0);
  }
  // The key type has to match the "ec" keys that openssl is asked for; a file that cannot be
  // opened gives a null key.
  QSslKey key(const QString& name) const {
    QFile file(dir_.filePath(name + QStringLiteral(".key")));
    return file.open(QIODevice::ReadOnly) ? QSslKey(&file, QSsl::Ec) : QSslKey();
  }

 private:
  // Runs openssl inside the temporary folder, so the plain file names in the arguments refer to
  // it. A program that does not start, takes over 30 seconds or exits with an error gives false.
  bool run(const QStringList& args) {
    QProcess openssl;
    openssl.setWorkingDirectory(dir_.path());
    openssl.start(QStringLiteral("openssl"), args);
    return openssl.waitForFinished(30'000) && openssl.exitStatus() == QProcess::NormalExit && openssl.exitCode() == 0;
  }
  // Writes the key and the certificate under the given name. A self-signed certificate takes one
  // command and gets its alternative names from the command line.
  bool issue(const QString& name, const QString& names, bool byTheAuthority) {
    QFile ext(dir_.filePath(name + QStringLiteral(".ext")));
    if (!ext.open(QIODevice::WriteOnly)) return false;
    ext.write((names + QStringLiteral("\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")).toLatin1());
    ext.close();
    const QStringList key{"-newkey", "ec",      "-pkeyopt",   "ec_paramgen_curve:prime256v1",
                          "-nodes",  "-keyout", name + ".key"};
    if (!byTheAuthority)
      return run(QStringList{"req", "-x509"} + key +
                 QStringList{"-out", name + ".pem", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", names});
    // The authority's way takes two steps, a request and then its signing. The request carries
    // only a common name, so the alternative names and the server usage have to come from the .ext
    // file.
    return run(QStringList{"req"} + key + QStringList{"-out", name + ".csr", "-subj", "/CN=" + name}) &&
           run({"x509", "-req", "-in", name + ".csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out",
                name + ".pem", "-days", "2", "-extfile", name + ".ext"});
  }

  QTemporaryDir dir_;
  bool ok_ = false;
};

// An https server on 127.0.0.1 answering every request with `body`.
class TlsPackageServer {
 public:
  TlsPackageServer(const QSslCertificate& certificate, const QSslKey& key, QByteArray body) : body_(std::move(body)) {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(certificate);
    configuration.setPrivateKey(key);
    // Concerns the clients of this server, which are not asked for a certificate; whether the
    // reader verifies the server is set separately.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    server_.setSslConfiguration(configuration);
    // Port 0 picks a free one. If listening fails, port() stays 0, which the test checks before it
    // goes on.
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QSslServer::pendingConnectionAvailable, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) serve(socket);
    });
  }
  quint16 port() const { return server_.serverPort(); }
  int served() const { return served_; }

 private:
  void serve(QTcpSocket* socket) {
    // The request may arrive in several parts, so the text is gathered across calls and shared
    // with the handler. It is answered and counted only once the blank line that ends the head is
    // there.
    auto head = std::make_shared<QByteArray>();
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, head] {
      *head += socket->readAll();
      if (!head->contains("\r\n\r\n")) return;
      ++served_;
      socket->write(LoopbackExchange::head(200, {}, body_.size()) + body_);
      // Closes after the queued bytes have been written, so the body is not cut short.
      socket->disconnectFromHost();
    });
  }

  QSslServer server_;
  QByteArray body_;
  int served_ = 0;
};

// certificate is the file name given to issue(); trusted is whether the reader should accept a
// server that shows it.
struct TlsCase {
  const char* name;
  const char* certificate;
  // The configuration the reader is given asks for no verification.
  bool askNoVerification;
  bool trusted;
};

class UpdateHttpReaderTls : public ::testing::TestWithParam<TlsCase> {
 protected:
  // The certificates are made once and shared by all cases of the suite, since each one costs runs
  // of openssl.
  static void SetUpTestSuite() { certificates = new TestCertificates; }
  static void TearDownTestSuite() {
    delete certificates;
    certificates = nullptr;
  }
  static TestCertificates* certificates;
};

TestCertificates* UpdateHttpReaderTls::certificates = nullptr;

TEST_P(UpdateHttpReaderTls, ReadsOnlyFromAPeerTheAuthoritiesVouchFor) {
  const TlsCase& c = GetParam();
  // Without TLS support the case is skipped, whereas a failure to make the certificates counts as
  // a failed test.
  if (!QSslSocket::supportsSsl()) GTEST_SKIP() << "no TLS backend";
  ASSERT_TRUE(certificates && certificates->ok()) << "openssl could not make the test certificates";
  const QString name = QString::fromLatin1(c.certificate);
  const QByteArray body = readerPattern(300'000);
  TlsPackageServer server(certificates->certificate(name), certificates->key(name), body);
  ASSERT_NE(server.port(), 0);
  QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
  // Replaces the list of authorities with the test's own, so the result does not depend on what
  // the machine trusts.
  configuration.setCaCertificates({certificates->certificate(QStringLiteral("ca"))});
  // The configuration asks for no verification here, and the rows that do so still expect a
  // refusal: the reader has to verify whatever it is given.
  if (c.askNoVerification) configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
  UpdateHttpReader reader;
  reader.setTlsConfiguration(configuration);
  BodySink sink(reader);
  reader.get(QUrl(QStringLiteral("https://127.0.0.1:%1/download/linux/a.tar.gz").arg(server.port())), 0);
  ASSERT_TRUE(sink.toEnd(20'000));
  if (c.trusted) {
    EXPECT_EQ(reader.failure(), Failure::none) << reader.errorText().toStdString();
    EXPECT_EQ(reader.status(), 200);
    EXPECT_TRUE(sink.body == body);
    EXPECT_EQ(server.served(), 1);
  } else {
    // The handshake has to fail before anything of the answer is seen, so there is neither a head
    // nor a body.
    EXPECT_EQ(reader.failure(), Failure::tls);
    EXPECT_EQ(reader.networkError(), QNetworkReply::SslHandshakeFailedError);
    EXPECT_FALSE(reader.errorText().isEmpty());
    EXPECT_FALSE(reader.headReceived());
    EXPECT_TRUE(sink.body.isEmpty());
    EXPECT_EQ(server.served(), 0) << "no request goes to a peer that is not verified";
  }
}

INSTANTIATE_TEST_SUITE_P(Table, UpdateHttpReaderTls,
                         ::testing::Values(TlsCase{"IssuedForTheHost", "loopback", false, true},
                                           TlsCase{"IssuedForAnotherHost", "elsewhere", false, false},
                                           TlsCase{"SelfSigned", "selfsigned", false, false},
                                           TlsCase{"SelfSignedWithVerificationAskedOff", "selfsigned", true, false},
                                           TlsCase{"AnotherHostWithVerificationAskedOff", "elsewhere", true, false}),
                         [](const ::testing::TestParamInfo<TlsCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kivora
