// Bonjour through a real Avahi daemon: a private message bus and an avahi-daemon of the test's
// own, the daemon in a network namespace that the test makes (so nothing reaches a network),
// services published with avahi-publish. Skipped, with the reason, where namespaces or the
// daemon cannot run.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "ostrel/imagecapture/netservice.h"
#include "Waits.h"

namespace icl = ostrel::icl;

namespace {

using icl_test::kHangMs;
const QString kService = QStringLiteral("Ostrel ZQ200 series 7A1B2C");

bool pumpUntil(const std::function<bool()>& done) { return icl_test::waitUntil(done); }

// The bus, the namespace and the daemon of one test; everything it started ends with it.
class PrivateAvahi {
 public:
  ~PrivateAvahi() {
    for (auto& p : publishers_) stop(p.get());
    stop(daemon_.get());
    // The namespace ends with its one process (unshare itself waits for it).
    if (!namespacePid_.isEmpty()) ::kill(pid_t(namespacePid_.toInt()), SIGTERM);
    stop(holder_.get());
    stop(bus_.get());
  }

  // False, with the reason, when something cannot run here.
  bool start(QString* why) {
    for (const char* tool : {"dbus-daemon", "avahi-daemon", "avahi-publish", "unshare", "nsenter", "ip"})
      if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty() &&
          QStandardPaths::findExecutable(QLatin1String(tool), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")}).isEmpty()) {
        *why = QStringLiteral("%1 is not installed").arg(QLatin1String(tool));
        return false;
      }
    if (!dir_.isValid()) {
      *why = QStringLiteral("no temporary folder");
      return false;
    }
    // The bus listens in the test's own folder. A daemon inside the user namespace names itself
    // by its id there (root), which the bus outside does not see it by: it connects anonymously.
    address_ = QStringLiteral("unix:path=") + dir_.filePath(QStringLiteral("bus"));
    writeFile(QStringLiteral("bus.conf"),
              QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig><type>system</type><listen>%1</listen><auth>EXTERNAL</auth>"
                             "<auth>ANONYMOUS</auth><allow_anonymous/>\n"
                             "<policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>"
                             "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/></policy></busconfig>\n")
                  .arg(address_));
    writeFile(QStringLiteral("avahi.conf"),
              QStringLiteral("[server]\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=v0\nenable-dbus=yes\n"
                             "ratelimit-interval-usec=0\n[wide-area]\nenable-wide-area=no\n"
                             "[publish]\npublish-hinfo=no\npublish-workstation=no\n"));
    bus_ = run(QStringLiteral("dbus-daemon"),
               {QStringLiteral("--config-file=") + dir_.filePath(QStringLiteral("bus.conf")), QStringLiteral("--nofork"),
                QStringLiteral("--nopidfile")});
    if (!pumpUntil([&] { return QFile::exists(dir_.filePath(QStringLiteral("bus"))) || finished(bus_.get()); }) ||
        finished(bus_.get())) {
      *why = QStringLiteral("the message bus did not start: ") + output(bus_.get());
      return false;
    }
    // A network namespace with one interface of its own (a veth pair), and /run of its own for
    // the daemon's files; as a user without rights, inside a user namespace. There only the
    // user's own id is mapped (to root), so the daemon's user and group, to whom it gives its
    // runtime folder, are named as root in user and group lists of the namespace's own.
    if (!writeDaemonAccounts(QStringLiteral("/etc/passwd"), QStringLiteral("passwd")) ||
        !writeDaemonAccounts(QStringLiteral("/etc/group"), QStringLiteral("group"))) {
      *why = QStringLiteral("the system's user or group list cannot be read");
      return false;
    }
    const QString pidFile = dir_.filePath(QStringLiteral("namespace.pid"));
    const QString script = QStringLiteral(
                               "ip link add v0 type veth peer name v1 && ip link set v0 up && ip link set v1 up && "
                               "ip addr add 10.77.0.1/24 dev v0 && mount -t tmpfs none /run && "
                               "mount --bind '%2' /etc/passwd && mount --bind '%3' /etc/group && "
                               "mkdir -p /run/avahi-daemon && echo $$ > '%1' && exec sleep 100000")
                               .arg(pidFile, dir_.filePath(QStringLiteral("passwd")), dir_.filePath(QStringLiteral("group")));
    QStringList args{QStringLiteral("--net"), QStringLiteral("--mount"), QStringLiteral("--fork"),
                     QStringLiteral("--kill-child")};
    if (geteuid() != 0) args.prepend(QStringLiteral("--map-root-user"));
    holder_ = run(QStringLiteral("unshare"), args + QStringList{QStringLiteral("sh"), QStringLiteral("-c"), script});
    if (!pumpUntil([&] { return fileText(pidFile).size() > 0 || finished(holder_.get()); }) || finished(holder_.get())) {
      *why = QStringLiteral("no network namespace can be made here: ") + output(holder_.get());
      return false;
    }
    namespacePid_ = fileText(pidFile).trimmed();
    if (!startDaemon()) {
      *why = QStringLiteral("avahi-daemon does not run here: ") + output(daemon_.get());
      return false;
    }
    return true;
  }

  const QString& busAddress() const { return address_; }

  bool startDaemon() {
    QStringList args{QStringLiteral("-t"), namespacePid_, QStringLiteral("--net"), QStringLiteral("--mount")};
    if (geteuid() != 0) args << QStringLiteral("--user") << QStringLiteral("--preserve-credentials");
    args << QStringLiteral("--") << QStringLiteral("avahi-daemon") << QStringLiteral("-f")
         << dir_.filePath(QStringLiteral("avahi.conf")) << QStringLiteral("--no-drop-root") << QStringLiteral("--no-chroot")
         << QStringLiteral("--no-rlimits") << QStringLiteral("--no-proc-title");
    daemon_ = run(QStringLiteral("nsenter"), args);
    return pumpUntil([&] { return output(daemon_.get()).contains(QLatin1String("Server startup complete")) ||
                                  finished(daemon_.get()); }) &&
           !finished(daemon_.get());
  }
  void stopDaemon() {
    stop(daemon_.get());
    daemon_.reset();
  }

  // Publishes the scanner service while the returned process runs (it ends with the daemon).
  QProcess* publish() {
    publishers_.push_back(run(QStringLiteral("avahi-publish"),
                              {QStringLiteral("-s"), kService, QStringLiteral("_scanner._tcp"), QStringLiteral("9100"),
                               QStringLiteral("mdl=ZQ200 series"), QStringLiteral("uuid=1234")}));
    QProcess* p = publishers_.back().get();
    EXPECT_TRUE(pumpUntil([&] { return output(p).contains(QLatin1String("Established")) || finished(p); }));
    EXPECT_FALSE(finished(p)) << output(p).toStdString();
    return p;
  }
  static void stop(QProcess* p) {
    if (!p || p->state() == QProcess::NotRunning) return;
    p->terminate();
    if (!p->waitForFinished(kHangMs)) {
      p->kill();
      p->waitForFinished(kHangMs);
    }
  }

 private:
  std::unique_ptr<QProcess> run(const QString& program, const QStringList& args) {
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), address_);
    env.insert(QStringLiteral("PATH"), env.value(QStringLiteral("PATH")) + QStringLiteral(":/usr/sbin:/sbin"));
    p->setProcessEnvironment(env);
    p->setProcessChannelMode(QProcess::MergedChannels);
    p->start(program, args);
    p->waitForStarted(kHangMs);
    return p;
  }
  static bool finished(QProcess* p) { return !p || p->state() == QProcess::NotRunning; }
  // Everything the process wrote so far (kept, as reading takes it from the pipe).
  QString output(QProcess* p) {
    if (!p) return QString();
    QString& text = outputs_[p];
    text += QString::fromLocal8Bit(p->readAll());
    return text;
  }
  // The system's list (user or group), with the daemon's own entry given id 0 (and group 0).
  bool writeDaemonAccounts(const QString& systemList, const QString& name) {
    QFile in(systemList);
    if (!in.open(QIODevice::ReadOnly)) return false;
    QStringList lines = QString::fromUtf8(in.readAll()).split(QLatin1Char('\n'));
    bool named = false;
    for (QString& line : lines) {
      QStringList fields = line.split(QLatin1Char(':'));
      if (fields.size() < 4 || fields[0] != QLatin1String("avahi")) continue;
      fields[2] = QStringLiteral("0");
      if (name == QLatin1String("passwd")) fields[3] = QStringLiteral("0");
      line = fields.join(QLatin1Char(':'));
      named = true;
    }
    if (!named) lines << (name == QLatin1String("passwd") ? QStringLiteral("avahi:x:0:0::/run/avahi-daemon:/usr/sbin/nologin")
                                                          : QStringLiteral("avahi:x:0:"));
    writeFile(name, lines.join(QLatin1Char('\n')));
    return true;
  }
  void writeFile(const QString& name, const QString& text) {
    QFile f(dir_.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
  }
  static QString fileText(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }

  QTemporaryDir dir_;
  QString address_, namespacePid_;
  std::unique_ptr<QProcess> bus_, holder_, daemon_;
  std::vector<std::unique_ptr<QProcess>> publishers_;
  std::map<QProcess*, QString> outputs_;
};

struct Recorder : icl::NetServiceBrowserDelegate, icl::NetServiceDelegate {
  int found = 0, removed = 0, resolved = 0;
  std::shared_ptr<icl::NetService> service;
  void didFindService(icl::NetServiceBrowser&, std::shared_ptr<icl::NetService> s, bool) override {
    if (s->name() != kService) return;
    ++found;
    service = s;
  }
  void didRemoveService(icl::NetServiceBrowser&, std::shared_ptr<icl::NetService> s, bool) override {
    if (s->name() == kService) ++removed;
  }
  void didResolveAddress(icl::NetService&) override { ++resolved; }
};

}  // namespace

TEST(AvahiDaemon, ServicesFollowTheDaemonFromItsStartThroughARestart) {
  PrivateAvahi avahi;
  QString why;
  // The browse starts before the daemon runs, as when the application starts first.
  auto started = avahi.start(&why);
  if (!started) GTEST_SKIP() << why.toStdString();
  avahi.stopDaemon();
  qputenv("DBUS_SYSTEM_BUS_ADDRESS", avahi.busAddress().toUtf8());
  qunsetenv("OSTREL_BONJOUR");
  Recorder rec;
  icl::NetServiceBrowser browser;
  browser.setDelegate(&rec);
  browser.searchForServices(QStringLiteral("_scanner._tcp."), QString());
  ASSERT_TRUE(avahi.startDaemon());

  // Published, found and resolved through the daemon that started after the browse.
  QProcess* publisher = avahi.publish();
  ASSERT_TRUE(pumpUntil([&] { return rec.found == 1; }));
  rec.service->setDelegate(&rec);
  rec.service->resolve(kHangMs / 1000.0);
  ASSERT_TRUE(pumpUntil([&] { return rec.resolved == 1; }));
  bool ipv4 = false;
  for (const auto& a : rec.service->addresses())
    ipv4 |= a.family == AF_INET && a.bytes == QByteArray::fromHex("0a4d0001");   // 10.77.0.1
  EXPECT_TRUE(ipv4);
  EXPECT_EQ(rec.service->txtRecord()[QStringLiteral("mdl")], QByteArray("ZQ200 series"));

  // Withdrawn: removed.
  PrivateAvahi::stop(publisher);
  ASSERT_TRUE(pumpUntil([&] { return rec.removed == 1; }));

  // Published again, then the daemon stops: the record found through it is dropped.
  avahi.publish();
  ASSERT_TRUE(pumpUntil([&] { return rec.found == 2; }));
  avahi.stopDaemon();
  ASSERT_TRUE(pumpUntil([&] { return rec.removed == 2; }));

  // The daemon comes back: browsing goes on by itself and finds the service published again.
  ASSERT_TRUE(avahi.startDaemon());
  avahi.publish();
  ASSERT_TRUE(pumpUntil([&] { return rec.found == 3; }));
  rec.service->setDelegate(&rec);
  rec.service->resolve(kHangMs / 1000.0);
  ASSERT_TRUE(pumpUntil([&] { return rec.resolved == 2; }));

  browser.stop();
  browser.setDelegate(nullptr);
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QCoreApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
