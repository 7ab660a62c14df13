// The per-user byte cache of pictures on a fake download: bounds by count
// and by bytes, shared loads, failures, refused hosts and account switches.
#include <QPixmapCache>
#include <gtest/gtest.h>

#include "data/loopback_server.h"
#include "support/fixtures/widget_fixture.h"
#include "support/test_images.h"
#include "ui/kit/image_bytes_cache.h"

namespace kivora::test {
namespace {

// A picture has two spellings here: file(i) is the relative path a view asks for, fileAddress(i)
// the full address the download sees. Bytes are served and downloads counted under the full
// address, while the cache is asked by path.
class ImageBytesCacheTest : public KitTest {
 protected:
  ImageBytesCache& cache() { return ImageBytesCache::of(state); }
  static QString file(int i) { return QStringLiteral("/api/v1/files/f%1").arg(i); }
  static QString fileAddress(int i) { return FakeAppContext::serviceFile(QStringLiteral("f%1").arg(i)); }
  // A file that was not served answers its download with HTTP 404, which the failure test relies
  // on.
  void serve(int i, QByteArray bytes) { state.imageFiles.insert(fileAddress(i), bytes); }
};

TEST_F(ImageBytesCacheTest, OneCachePerContext) {
  EXPECT_EQ(&ImageBytesCache::of(state), &ImageBytesCache::of(state));
  FakeAppContext other;
  EXPECT_NE(&ImageBytesCache::of(other), &ImageBytesCache::of(state));
}

TEST_F(ImageBytesCacheTest, The129thAddressEvictsTheLeastRecentlyUsed) {
  // One byte per picture keeps the byte total tiny, so only the bound on the number of entries can
  // cause the eviction.
  for (int i = 0; i < 129; ++i) serve(i, "x");
  for (int i = 0; i < 128; ++i) cache().load(file(i));
  EXPECT_EQ(cache().entryCount(), 128);
  // Showing an address again refreshes its recency: the next one goes instead.
  cache().load(file(0));
  // After the repeated load of file 0 the oldest entry is file 1. This load would make 129
  // entries, so file 1 goes and the count returns to 128.
  cache().load(file(128));
  EXPECT_EQ(cache().entryCount(), 128);
  EXPECT_TRUE(cache().contains(file(0)));
  EXPECT_FALSE(cache().contains(file(1)));
  EXPECT_TRUE(cache().contains(file(128)));
  EXPECT_EQ(cache().totalBytes(), 128);
  // The hit of file 0 started no second download.
  EXPECT_EQ(state.downloadedAddresses().count(fileAddress(0)), 1);
}

TEST_F(ImageBytesCacheTest, TheSeventhFiveMebibyteEntryEvictsTheFirst) {
  // Six bodies of 5 MiB make 30 MiB and fit; a seventh would make 35 MiB and does not. Seven
  // entries are far below the limit on the count, so here the byte bound alone decides.
  const QByteArray five(qsizetype(5) * 1024 * 1024, 'p');
  for (int i = 0; i < 7; ++i) serve(i, five);
  for (int i = 0; i < 6; ++i) cache().load(file(i));
  EXPECT_EQ(cache().totalBytes(), 6 * five.size());
  cache().load(file(6));
  EXPECT_FALSE(cache().contains(file(0)));
  for (int i = 1; i < 7; ++i) EXPECT_TRUE(cache().contains(file(i))) << i;
  EXPECT_EQ(cache().totalBytes(), 6 * five.size());
  EXPECT_LE(cache().totalBytes(), ImageBytesCache::kMaxBytes);
}

TEST_F(ImageBytesCacheTest, ABodyAboveTheBoundEvictsItselfButStillReachesItsViews) {
  serve(1, "small");
  serve(2, QByteArray(qsizetype(40) * 1024 * 1024, 'b'));
  cache().load(file(1));
  // The caller's pointer keeps the bytes alive after the cache has let go of the entry, so the
  // view can still draw a picture too large to keep.
  ImageBytesPtr big = cache().load(file(2));
  EXPECT_EQ(big->status(), ImageBytes::Status::ready);
  EXPECT_EQ(big->bytes().size(), 40 * 1024 * 1024);
  EXPECT_FALSE(cache().contains(file(2)));
  // Least recent first: the small entry went before the big one evicted itself.
  EXPECT_FALSE(cache().contains(file(1)));
  EXPECT_EQ(cache().entryCount(), 0);
  EXPECT_EQ(cache().totalBytes(), 0);
}

TEST_F(ImageBytesCacheTest, AFailureLeavesNoEntrySoTheNextViewFetchesAgain) {
  // Nothing is served for this file yet, so the first download fails.
  ImageBytesPtr first = cache().load(file(3));
  EXPECT_EQ(first->status(), ImageBytes::Status::failed);
  EXPECT_EQ(first->error(), QStringLiteral("HTTP 404"));
  EXPECT_FALSE(cache().contains(file(3)));
  serve(3, "now");
  ImageBytesPtr second = cache().load(file(3));
  EXPECT_EQ(second->status(), ImageBytes::Status::ready);
  // One download is the failed try, the other the fetch after it. A remembered failure would leave
  // the count at one.
  EXPECT_EQ(state.downloadedAddresses().count(fileAddress(3)), 2);
}

TEST_F(ImageBytesCacheTest, TwoViewsShareOneDownload) {
  // While this is set, downloads wait in state.imageDownloads until the test settles them by
  // index, which keeps the first load open for the second view to join.
  state.holdImageDownloads = true;
  ImageBytesPtr a = cache().load(file(4));
  ImageBytesPtr b = cache().load(file(4));
  EXPECT_EQ(a, b);
  ASSERT_EQ(state.imageDownloads.size(), 1u);
  int told = 0;
  // Each callback is tied to the life of this object; the next test destroys its guard early to
  // show what that means.
  QObject guard;
  a->whenSettled(&guard, [&] { ++told; });
  b->whenSettled(&guard, [&] { ++told; });
  state.settleImageDownload(0, "both");
  EXPECT_EQ(told, 2);
  EXPECT_EQ(a->bytes(), QByteArray("both"));
  // The four bytes of "both" are counted once, although two views hold them.
  EXPECT_EQ(cache().totalBytes(), 4);
  // Settled bytes stay settled: a later view is told at once.
  cache().load(file(4))->whenSettled(&guard, [&] { ++told; });
  EXPECT_EQ(told, 3);
  EXPECT_EQ(state.imageDownloads.size(), 1u);
}

TEST_F(ImageBytesCacheTest, AWaiterWhoseGuardWentIsNotCalled) {
  state.holdImageDownloads = true;
  ImageBytesPtr a = cache().load(file(4));
  int told = 0;
  auto guard = std::make_unique<QObject>();
  a->whenSettled(guard.get(), [&] { ++told; });
  // The guard has to go before the download settles, for the callback must then be dropped and not
  // run.
  guard.reset();
  state.settleImageDownload(0, "late");
  EXPECT_EQ(told, 0);
}

TEST_F(ImageBytesCacheTest, AnEntryEvictedWhileLoadingIsNotRecorded) {
  state.holdImageDownloads = true;
  // A load takes its place in the recency order when it starts. The 128 pictures that follow push
  // this one out while it is still waiting.
  ImageBytesPtr slow = cache().load(file(0));
  // Only later downloads are released by this; the one already held stays open until it is settled
  // below.
  state.holdImageDownloads = false;
  for (int i = 1; i <= 128; ++i) {
    serve(i, "y");
    cache().load(file(i));
  }
  EXPECT_FALSE(cache().contains(file(0)));
  state.settleImageDownload(0, "arrived late");
  // The late bytes reach the view that still holds the pointer but are not added to the cache: the
  // total stays at 128 one-byte pictures.
  EXPECT_EQ(slow->bytes(), QByteArray("arrived late"));
  EXPECT_FALSE(cache().contains(file(0)));
  EXPECT_EQ(cache().entryCount(), 128);
  EXPECT_EQ(cache().totalBytes(), 128);
}

TEST_F(ImageBytesCacheTest, RefusedHostsFailWithoutARequest) {
  // The rows include a host that is not listed, a private network address, a file address, and the
  // service's own host with a user name and password in front, which is refused in spite of the
  // host.
  for (const char* address : {"https://images.example.com/a.png", "http://192.168.1.10/a.png",
                              "https://user:pw@api.kivora.test/api/v1/files/a", "file:///etc/passwd", ""}) {
    ImageBytesPtr b = cache().load(QString::fromLatin1(address));
    EXPECT_EQ(b->status(), ImageBytes::Status::failed) << address;
    EXPECT_FALSE(cache().contains(QString::fromLatin1(address))) << address;
  }
  EXPECT_TRUE(state.imageDownloads.empty()) << state.downloadedAddresses().join(u' ').toStdString();
  // The maker's content base and the site's media paths are fetched.
  cache().load(QStringLiteral("https://cdn.kivora.test/conteudo/icons/a.png"));
  cache().load(QStringLiteral("https://kivora.test/assets/conteudo/b.png"));
  // The second address was asked for on the site's host and is fetched from the API host with its
  // path unchanged.
  EXPECT_EQ(state.downloadedAddresses(),
            QStringList({QStringLiteral("https://cdn.kivora.test/conteudo/icons/a.png"),
                         QStringLiteral("https://api.kivora.test/assets/conteudo/b.png")}));
}

TEST_F(ImageBytesCacheTest, AnAccountSwitchDropsBytesAndPixmaps) {
  serve(1, "a-private");
  ImageBytesPtr mine = cache().load(file(1));
  // The key is made from the serial and a size, not from the address, so a new load of the same
  // address gets new keys.
  const QString key = ImageBytesCache::pixmapKey(mine->serial(), QSize(40, 40));
  QPixmap picture(4, 4);
  picture.fill(Qt::red);
  // QPixmapCache is shared by the whole process and knows nothing of accounts. The byte cache can
  // clear the entry only because rememberPixmap tells it the key.
  ASSERT_TRUE(QPixmapCache::insert(key, picture));
  cache().rememberPixmap(*mine, key);

  state.switchAccount(QStringLiteral("u2"));
  EXPECT_EQ(cache().entryCount(), 0);
  EXPECT_EQ(cache().totalBytes(), 0);
  EXPECT_EQ(cache().userId(), QStringLiteral("u2"));
  QPixmap found;
  EXPECT_FALSE(QPixmapCache::find(key, &found));
  // B's first picture of the same address is a download of B's own.
  ImageBytesPtr theirs = cache().load(file(1));
  // The old pointer is still held here, so the new object cannot reuse its memory and the
  // comparison means something.
  EXPECT_NE(theirs, mine);
  EXPECT_NE(theirs->serial(), mine->serial());
  EXPECT_EQ(state.downloadedAddresses().count(fileAddress(1)), 2);
  // A's bytes may no longer go into the pixmap cache.
  EXPECT_FALSE(cache().mayCachePixmap(*mine));
  EXPECT_TRUE(cache().mayCachePixmap(*theirs));
}

TEST_F(ImageBytesCacheTest, ADownloadOfTheLastAccountIsNotRecordedForTheNext) {
  state.holdImageDownloads = true;
  ImageBytesPtr mine = cache().load(file(1));
  state.switchAccount(QStringLiteral("u2"));
  ImageBytesPtr theirs = cache().load(file(1));
  // Index 0 is the first account's download, index 1 the second's. Both have the same address, so
  // settling the first must not fill the entry now waiting under it.
  state.settleImageDownload(0, "a-private");
  EXPECT_EQ(theirs->status(), ImageBytes::Status::loading);
  EXPECT_EQ(cache().totalBytes(), 0);
  state.settleImageDownload(1, "b-own");
  EXPECT_EQ(cache().load(file(1))->bytes(), QByteArray("b-own"));
}

TEST_F(ImageBytesCacheTest, ACacheThatMissedTheSignalStillFollowsTheAccount) {
  serve(1, "a-private");
  cache().load(file(1));
  // The id moves without the notification.
  state.user = QStringLiteral("u3");
  // With no signal sent, load itself has to notice the new id. The second download shows that the
  // earlier bytes were dropped and not handed to the next account.
  EXPECT_EQ(cache().load(file(1))->status(), ImageBytes::Status::ready);
  EXPECT_EQ(state.downloadedAddresses().count(fileAddress(1)), 2);
  EXPECT_EQ(cache().userId(), QStringLiteral("u3"));
}

TEST_F(ImageBytesCacheTest, RemoveDropsOneEntry) {
  serve(1, "abc");
  serve(2, "de");
  cache().load(file(1));
  cache().load(file(2));
  cache().remove(file(1));
  EXPECT_FALSE(cache().contains(file(1)));
  EXPECT_TRUE(cache().contains(file(2)));
  // Three bytes of "abc" go and the two of "de" stay.
  EXPECT_EQ(cache().totalBytes(), 2);
  cache().remove(QStringLiteral("never there"));
  EXPECT_EQ(cache().entryCount(), 1);
}

// The real client through the state's context: the bearer goes to the
// service's own paths only, and a refused host is never asked.
TEST(ImageBytesCacheService, TheTokenGoesToTheServiceOnly) {
  LoopbackServer server;
  // The server answers 200 to whatever arrives, so a failed picture below was refused by the
  // client and not by the server.
  server.onRequest(
      [](const LoopbackRequest&, std::shared_ptr<LoopbackExchange> ex) { ex->respond(200, "img", "image/png"); });
  WidgetFixtureOptions o;
  // The base has to be set in the options before the fixture is built from them.
  o.state.apiBase = server.apiBase();
  WidgetFixture f(o);
  ImageBytesCache& cache = ImageBytesCache::of(f.context);
  ImageBytesPtr own = cache.load(QStringLiteral("/api/v1/files/a1"));
  ImageBytesPtr outside = cache.load(server.origin() + QStringLiteral("/conteudo/a.png"));
  ImageBytesPtr foreign = cache.load(QStringLiteral("http://127.0.0.2:%1/a.png").arg(server.port()));
  // The foreign host is not waited for, as load refuses it at once.
  ASSERT_TRUE(waitUntil([&] { return own->settled() && outside->settled(); }));
  EXPECT_EQ(own->bytes(), QByteArray("img"));
  EXPECT_EQ(foreign->status(), ImageBytes::Status::failed);
  // Plain http is trusted on the service's own path only: the client itself
  // refuses the rest of the loopback origin, before any request.
  EXPECT_EQ(outside->status(), ImageBytes::Status::failed);
  // One request for three loads. This is an ASSERT because the lines below read the first request.
  ASSERT_EQ(server.count(), 1);
  EXPECT_TRUE(server.requests()[0].header("Authorization").startsWith("Bearer "));
  EXPECT_EQ(server.requests()[0].path(), QByteArray("/api/v1/files/a1"));
}

// The state's context tells the cache of every change of account, and only
// of those.
TEST(ImageBytesCacheService, TheStateContextReportsAccountChanges) {
  WidgetFixture f;
  int changes = 0;
  QObject::connect(&f.context, &AppContext::accountChanged, [&] { ++changes; });
  EXPECT_EQ(f.context.userId(), QStringLiteral("1"));
  // A state change that leaves the user as he was must not be reported, or the cache would drop
  // its pictures for nothing.
  f.root.state->notifyListeners();
  EXPECT_EQ(changes, 0);
  // Signing out is a change of its own, from "1" to no user, and the sign-in after it is a second
  // one.
  await(f.root.state->logout(false));
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(f.context.userId().isEmpty());
  f.root.signIn(QStringLiteral("2"));
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(f.context.userId(), QStringLiteral("2"));
}

}  // namespace
}  // namespace kivora::test
