/*
 * Tests DesktopPortal's screenshot request on a private dbus-daemon that is started for each test,
 * with FakePortal acting as the desktop's Screenshot portal on a second connection. SetUp starts
 * the daemon and reads its address. It then opens a client connection and a service connection
 * under names unique to the test, and builds the fake. offerPortal must run before ask for a
 * portal to be found. FakePortal records each call and builds the request object path from the
 * caller's unique name and handle_token, then emits Response on that path later from the event
 * loop. ask spins the event loop until DesktopPortal's callback delivers a Shot and a Bitmap, and
 * the tests check these and what the fake was asked.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

#include "imaging/Usr_wic.h"
#include "window/DesktopPortal.h"

namespace lumivore {
namespace {

using Shot = Platform::DesktopShot;

// Well-known name the fake claims; a test that never claims it gets Unavailable from
// DesktopPortal.
constexpr char kService[] = "org.freedesktop.portal.Desktop";
// Path the fake is exported at, and the prefix of every request object path built in Screenshot.
constexpr char kPath[] = "/org/freedesktop/portal/desktop";

// A portal of the tests' own: answers Screenshot on the request object it
// was told of, as the desktop's portal does, with what the test set.
class FakePortal : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Screenshot")

 public:
  // The fake keeps the service connection so that Answer can emit signals from it and drop the
  // portal's name.
  explicit FakePortal(QDBusConnection bus) : bus_(std::move(bus)) {}

  // What the next Screenshot gets: nullopt leaves it unanswered.
  std::optional<std::pair<uint, QVariantMap>> answer;
  // Leaves the bus instead of answering.
  bool leave = false;
  // What the last call asked for.
  QString parentWindow;
  // The options as received, read by the tests for interactive and handle_token.
  QVariantMap options;
  // Stays empty until the first Screenshot call arrives; the tests poll it to learn that the call
  // has reached the fake.
  QString requestPath;

 public slots:
  // ExportAllSlots exports this slot under its own name, so the slot's name and argument types
  // make up the D-Bus method the client calls.
  QDBusObjectPath Screenshot(const QString& parent, const QVariantMap& opts) {
    parentWindow = parent;
    options = opts;
    // The caller's unique name, without its leading colon and with dots turned into underscores.
    // For caller ":1.5" and token "t", the path becomes
    // "/org/freedesktop/portal/desktop/request/1_5/t", the object DesktopPortal should already be
    // listening on.
    QString sender = message().service().mid(1);
    sender.replace('.', '_');
    requestPath =
        QString("%1/request/%2/%3").arg(kPath, sender, opts.value("handle_token").toString());
    // The answer comes after the call returned, as the user chooses.
    QMetaObject::invokeMethod(
        this, [this, path = requestPath] { Answer(path); }, Qt::QueuedConnection);
    return QDBusObjectPath(requestPath);
  }

 private:
  // Leaving takes precedence over any answer. With answer unset nothing is sent, and the client
  // can only time out.
  void Answer(const QString& path) {
    if (leave) {
      bus_.unregisterService(kService);
      return;
    }
    if (!answer) return;
    QDBusMessage signal =
        QDBusMessage::createSignal(path, "org.freedesktop.portal.Request", "Response");
    // Response's arguments are the code and then the map of results, in that order.
    signal << answer->first << answer->second;
    bus_.send(signal);
  }

  QDBusConnection bus_;
};

class DesktopPortalTest : public ::testing::Test {
 protected:
  // Each test gets its own dbus-daemon, so names and objects registered by one test never meet the
  // next.
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    daemon_.start("dbus-daemon",
                  {"--config-file=" LUMIVORE_TEST_BUS_CONFIG, "--nofork", "--print-address"});
    ASSERT_TRUE(daemon_.waitForStarted(10000)) << "dbus-daemon is not installed";
    // With --print-address the daemon writes its address as its first line; reading before that
    // line is there would give an empty address.
    ASSERT_TRUE(QTest::qWaitFor([&] { return daemon_.canReadLine(); }, 10000));
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    // Connection names must differ from test to test, because connectToBus with a name already in
    // use hands back that connection instead of a new one.
    static int n = 0;
    const QString id = QString::number(++n);
    client_.emplace(QDBusConnection::connectToBus(address_, "client" + id));
    service_.emplace(QDBusConnection::connectToBus(address_, "portal" + id));
    ASSERT_TRUE(client_->isConnected());
    ASSERT_TRUE(service_->isConnected());
    portal_ = std::make_unique<FakePortal>(*service_);
  }
  // The DesktopPortal and the fake go first, while their connections still exist; then the
  // connections are closed, then the daemon is stopped.
  void TearDown() override {
    asker_.reset();
    portal_.reset();
    QDBusConnection::disconnectFromBus(client_->name());
    QDBusConnection::disconnectFromBus(service_->name());
    daemon_.kill();
    daemon_.waitForFinished(5000);
  }

  // Puts the tests' portal on the bus.
  void offerPortal() {
    // The object is exported before the name is claimed, so a client that sees the name can call
    // Screenshot at once.
    ASSERT_TRUE(service_->registerObject(kPath, portal_.get(), QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service_->registerService(kService));
  }
  // Asks through a DesktopPortal on the client's connection and waits for
  // the outcome.
  std::pair<Shot, Bitmap> ask(int timeoutMs = 20000) {
    asker_ = std::make_unique<DesktopPortal>(*client_, timeoutMs);
    std::optional<std::pair<Shot, Bitmap>> outcome;
    asker_->screenshot([&](Shot s, Bitmap b) { outcome.emplace(s, std::move(b)); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 30000));
    return outcome.value_or(std::make_pair(Shot::Failed, Bitmap{}));
  }
  QString path(const char* name) const { return dir_.filePath(name); }
  // Sends a Response on the last request object, from connection `from`.
  void respond(QDBusConnection& from, uint code, const QVariantMap& results) {
    QDBusMessage signal = QDBusMessage::createSignal(portal_->requestPath,
                                                     "org.freedesktop.portal.Request", "Response");
    signal << code << results;
    from.send(signal);
  }
  static QVariantMap Uri(const QString& uri) { return {{"uri", uri}}; }

  QTemporaryDir dir_;
  QProcess daemon_;
  QString address_;
  std::optional<QDBusConnection> client_, service_;
  std::unique_ptr<FakePortal> portal_;
  std::unique_ptr<DesktopPortal> asker_;
};

// Seven by five pixels, each different: pixel (2, 3) gets MakeRgb(60, 150, 200). Swapped rows,
// columns or channels would therefore fail the comparison.
Bitmap Picture() {
  Bitmap b;
  b.allocate(7, 5, PixelFormat::Bgr24);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) b.setPixel(x, y, MakeRgb(x * 30, y * 50, 200));
  return b;
}

TEST_F(DesktopPortalTest, APictureComes_FromTheLocalFileTheAnswerNames_WhichStays) {
  offerPortal();
  // The space in the name appears as %20 in the URI, so the picture only arrives if DesktopPortal
  // decodes the URI's path.
  const QString file = path("shot 1.png");
  ASSERT_TRUE(WicSaveImage(file.toStdString(), Picture(), 90, 0, 0));
  portal_->answer = std::make_pair(0u, Uri("file://" + dir_.path() + "/shot%201.png"));
  const auto [shot, picture] = ask();
  EXPECT_EQ(shot, Shot::Taken);
  EXPECT_EQ(picture, Picture());
  // The file the answer names is read, not taken away.
  EXPECT_TRUE(QFile::exists(file));
  // The request as the portal defines it: no parent window, the user's
  // choice, and the token that names the request object.
  EXPECT_EQ(portal_->parentWindow, "");
  EXPECT_EQ(portal_->options.value("interactive"), QVariant(true));
  EXPECT_FALSE(portal_->options.value("handle_token").toString().isEmpty());
}

// KDE Plasma's back end saves in the pictures folder without making it, and
// answers as a cancel where there is none; other desktops' homes are left
// as they are.
TEST_F(DesktopPortalTest, InPlasmaOnly_ThePicturesFolderIsMadeBeforeAsking) {
  // HOME, XDG_CONFIG_HOME and XDG_CURRENT_DESKTOP are saved here and restored at the end, unset
  // where they were unset, so later tests see the environment they started with.
  offerPortal();
  const char* const names[] = {"HOME", "XDG_CONFIG_HOME", "XDG_CURRENT_DESKTOP"};
  std::optional<QByteArray> saved[3];
  for (int i = 0; i < 3; ++i)
    if (qEnvironmentVariableIsSet(names[i])) saved[i] = qgetenv(names[i]);
  const struct {
    const char* desktop;
    bool made;
  } cases[] = {{"GNOME", false}, {"KDE", true}, {"ubuntu:GNOME", false}, {"KDE:X-Test", true}};
  for (const auto& c : cases) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
    qputenv("XDG_CURRENT_DESKTOP", c.desktop);
    // Code 1 ends each ask as Cancelled, whether or not the folder was made.
    portal_->answer = std::make_pair(1u, QVariantMap{});
    EXPECT_EQ(ask().first, Shot::Cancelled) << c.desktop;
    EXPECT_EQ(QDir(home.path() + "/Pictures").exists(), c.made) << c.desktop;
  }
  for (int i = 0; i < 3; ++i) saved[i] ? qputenv(names[i], *saved[i]) : qunsetenv(names[i]);
}

// One answer from the portal and the Shot that must follow it; name becomes the instantiated
// test's name.
struct AnswerCase {
  const char* name;
  uint response;
  const char* uri;  // "%1" stands for the test's folder
  Shot expected;
};

class PortalAnswer : public DesktopPortalTest, public ::testing::WithParamInterface<AnswerCase> {};

// The folder holds a real image, a text file and a named pipe, so each case can point at one of
// them. The rows with codes other than 0 name the good image, which shows that only code 0 can
// give a picture.
TEST_P(PortalAnswer, GivesNoPictureUnlessALocalImageFileCame) {
  offerPortal();
  ASSERT_TRUE(WicSaveImage(path("shot.png").toStdString(), Picture(), 90, 0, 0));
  QFile text(path("notes.txt"));
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("no picture");
  text.close();
  ASSERT_EQ(mkfifo(path("pipe").toLocal8Bit().constData(), 0600), 0);
  portal_->answer = std::make_pair(
      GetParam().response, Uri(QString::fromUtf8(GetParam().uri).replace("%1", dir_.path())));
  const auto [shot, picture] = ask();
  EXPECT_EQ(shot, GetParam().expected);
  EXPECT_TRUE(picture.empty());
}

INSTANTIATE_TEST_SUITE_P(
    DesktopPortal, PortalAnswer,
    ::testing::Values(AnswerCase{"Cancelled", 1, "file://%1/shot.png", Shot::Cancelled},
                      AnswerCase{"OtherError", 2, "file://%1/shot.png", Shot::Failed},
                      AnswerCase{"UnknownResponse", 7, "file://%1/shot.png", Shot::Failed},
                      AnswerCase{"NoUri", 0, "", Shot::Failed},
                      AnswerCase{"RemoteUri", 0, "https://example.org%1/shot.png", Shot::Failed},
                      AnswerCase{"OtherHost", 0, "file://elsewhere%1/shot.png", Shot::Failed},
                      AnswerCase{"RelativeName", 0, "file:shot.png", Shot::Failed},
                      AnswerCase{"NoSuchFile", 0, "file://%1/gone.png", Shot::Failed},
                      AnswerCase{"NotAnImage", 0, "file://%1/notes.txt", Shot::Failed},
                      // A pipe would block the reader until someone writes.
                      AnswerCase{"APipe", 0, "file://%1/pipe", Shot::Failed},
                      AnswerCase{"AFolder", 0, "file://%1", Shot::Failed}),
    [](const auto& info) { return std::string(info.param.name); });

// Nothing claims kService here, so the call has no one to go to.
TEST_F(DesktopPortalTest, NoPortalOnTheBus_IsUnavailable) {
  EXPECT_EQ(ask().first, Shot::Unavailable);
}

TEST_F(DesktopPortalTest, APortalWithoutScreenshots_IsUnavailable) {
  // The portal's name and object are there, without that interface.
  QObject bare;
  // A bare QObject has no slots to export, so the name and path exist but Screenshot is an unknown
  // method.
  ASSERT_TRUE(service_->registerObject(kPath, &bare, QDBusConnection::ExportAllSlots));
  ASSERT_TRUE(service_->registerService(kService));
  EXPECT_EQ(ask().first, Shot::Unavailable);
}

// With answer left unset the fake never responds, so only the 300 ms timeout can end the request.
TEST_F(DesktopPortalTest, NoAnswerInTime_Fails) {
  offerPortal();
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(ask(300).first, Shot::Failed);
  // Not before its time (a coarse timer may fire up to 5 % early).
  EXPECT_GE(clock.elapsed(), 280);
}

// The 60 s timeout is longer than ask's 30 s wait, so the wait only succeeds if DesktopPortal
// notices the name leaving.
TEST_F(DesktopPortalTest, APortalLeavingTheBus_Fails) {
  offerPortal();
  portal_->leave = true;
  // At once, not at the timeout.
  EXPECT_EQ(ask(60000).first, Shot::Failed);
}

// The fake's answer stays unset, so every Response in this test is sent by hand through respond.
TEST_F(DesktopPortalTest, AnswersFromAnotherProgram_AreIgnored) {
  offerPortal();
  ASSERT_TRUE(WicSaveImage(path("shot.png").toStdString(), Picture(), 90, 0, 0));
  QDBusConnection other = QDBusConnection::connectToBus(address_, "intruder");
  asker_ = std::make_unique<DesktopPortal>(*client_, 20000);
  std::optional<Shot> outcome;
  asker_->screenshot([&](Shot s, Bitmap) { outcome = s; });
  // Waits until Screenshot has reached the fake, so the request path is known before anyone
  // responds.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !portal_->requestPath.isEmpty(); }, 10000));
  // Another program answers on the request object first.
  respond(other, 0, Uri("file://" + path("shot.png")));
  QTest::qWait(300);
  EXPECT_FALSE(outcome.has_value());
  // The portal's own answer counts.
  respond(*service_, 1, {});
  EXPECT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 10000));
  EXPECT_EQ(outcome, Shot::Cancelled);
  QDBusConnection::disconnectFromBus("intruder");
}

// A second screenshot while the first is pending must report Failed at once, before the event loop
// runs again.
TEST_F(DesktopPortalTest, OneRequestAtATime_AndTheNextAfterIt) {
  offerPortal();
  asker_ = std::make_unique<DesktopPortal>(*client_, 20000);
  std::optional<Shot> first, second;
  asker_->screenshot([&](Shot s, Bitmap) { first = s; });
  asker_->screenshot([&](Shot s, Bitmap) { second = s; });
  EXPECT_EQ(second, Shot::Failed);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !portal_->requestPath.isEmpty(); }, 10000));
  respond(*service_, 1, {});
  ASSERT_TRUE(QTest::qWaitFor([&] { return first.has_value(); }, 10000));
  EXPECT_EQ(first, Shot::Cancelled);
  // Another request gets its own request object and answer.
  const QString before = portal_->requestPath;
  // The fake answers the third request by itself with code 2, which gives Failed.
  portal_->answer = std::make_pair(2u, QVariantMap());
  std::optional<Shot> third;
  asker_->screenshot([&](Shot s, Bitmap) { third = s; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return third.has_value(); }, 10000));
  EXPECT_EQ(third, Shot::Failed);
  // A new path means the third request sent a new handle_token.
  EXPECT_NE(portal_->requestPath, before);
}

}  // namespace
}  // namespace lumivore

int main(int argc, char** argv) {
  // The application object provides the event loop that D-Bus calls, the fake's queued answers and
  // the QTest waits all run in.
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

#include "DesktopPortalTest.moc"
