// A stand-in for the application in the agent's tests: it records the arguments it was started
// with and every reopen event it receives, in $NIMBREL_FAKE_APP_RECORD, and ends on a quit
// event, on SIGTERM or after three minutes.
#include <ostrel/events/channel.h>
#include <ostrel/events/codec.h>
#include <ostrel/events/launch.h>
#include <ostrel/platform/bundlepath.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <unistd.h>

namespace {

QString recordFolder()
{
    return qEnvironmentVariable("NIMBREL_FAKE_APP_RECORD");
}

// Written under a temporary name and renamed, so a reader never sees half a record.
void writeRecord(const QString& prefix, const QByteArray& content)
{
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    const QString name = QStringLiteral("%1/%2-%3-%4.txt")
                             .arg(recordFolder(), prefix)
                             .arg(qint64(ns), 20, 10, QLatin1Char('0'))
                             .arg(::getpid());
    QFile f(name + QStringLiteral(".tmp"));
    if (!f.open(QIODevice::WriteOnly))
        return;
    f.write(content);
    f.close();
    QFile::rename(name + QStringLiteral(".tmp"), name);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::signal(SIGTERM, [](int) { ::_exit(0); });
    {
        QFile start(QStringLiteral("%1/start-%2.txt").arg(recordFolder()).arg(::getpid()));
        if (start.open(QIODevice::WriteOnly))
            start.write(QByteArray::number(::getpid()));
    }
    QByteArray args;
    for (const QString& a : app.arguments().mid(1))
        args += a.toUtf8() + '\n';
    writeRecord(QStringLiteral("args"), args);

    const auto bundle = ostrel::events::readBundleInfo(ostrel::platform::runningProgramBundle());
    if (!bundle)
        return 2;
    ostrel::events::EventReceiver receiver;
    receiver.installHandler(ostrel::events::kCoreEventClass, ostrel::events::kReopenApplicationEventID,
                            [](const ostrel::events::Event& event) {
                                writeRecord(QStringLiteral("reopen"), ostrel::events::encodeEvent(event).toBase64());
                                return true;
                            });
    receiver.installHandler(ostrel::events::kCoreEventClass, ostrel::events::fourCC("quit"),
                            [](const ostrel::events::Event&) {
                                QTimer::singleShot(0, [] { QCoreApplication::quit(); });
                                return true;
                            });
    if (!receiver.listen(bundle->identifier))
        return 3;
    QTimer::singleShot(std::chrono::minutes(3), [] { QCoreApplication::quit(); });
    return app.exec();
}
