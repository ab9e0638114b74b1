// Starting or reopening a program by its bundle folder, and the launch event it gets.
#include "ostrel/events/launch.h"

#include "ostrel/events/codec.h"
#include "ostrel/platform/plist.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QVariantMap>

namespace ostrel::events {
namespace {

// One process argument may hold at most 128 KiB on Linux; a launch event is a few hundred bytes,
// so anything near that is not ours to pass.
constexpr qsizetype kMaxEventArgumentBytes = 64 * 1024;

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

}  // namespace

// Fills in the names and path only from a plist that passes every check; otherwise it returns
// nothing and puts the reason in error, if one was given.
std::optional<BundleInfo> readBundleInfo(const QString& bundlePath, QString* error)
{
    const QString plistPath = QDir(bundlePath).filePath(QStringLiteral("Contents/Info.plist"));
    QVariant value;
    QString readError;
    if (!ostrel::platform::readPlistFile(plistPath, &value, &readError)) {
        setError(error, QStringLiteral("cannot read %1: %2").arg(plistPath, readError));
        return std::nullopt;
    }
    // A plist whose root is not a dictionary gives an empty map here, so both names come out empty
    // and the checks below turn it down.
    const QVariantMap info = value.toMap();
    BundleInfo bundle;
    bundle.identifier = info.value(QStringLiteral("CFBundleIdentifier")).toString();
    bundle.executableName = info.value(QStringLiteral("CFBundleExecutable")).toString();
    if (!isValidBundleIdentifier(bundle.identifier)) {
        setError(error, QStringLiteral("%1 names no valid CFBundleIdentifier").arg(plistPath));
        return std::nullopt;
    }
    // The executable name is a file name inside Contents/MacOS, never a path of its own.
    if (bundle.executableName.isEmpty() || bundle.executableName.contains(QLatin1Char('/')) ||
        bundle.executableName == QLatin1String(".") || bundle.executableName == QLatin1String("..")) {
        setError(error, QStringLiteral("%1 names no valid CFBundleExecutable").arg(plistPath));
        return std::nullopt;
    }
    // Only built here, not looked up on disk; launchApplication checks the file just before it
    // starts it.
    bundle.executablePath =
        QDir(bundlePath).filePath(QStringLiteral("Contents/MacOS/") + bundle.executableName);
    return bundle;
}

Event launchEvent(const QString& bundleIdentifier, const Descriptor& prdt)
{
    Event event(kCoreEventClass, kOpenApplicationEventID, bundleTarget(bundleIdentifier));
    if (!prdt.isNull())
        event.setParam(kLaunchParameterKeyword, prdt);
    return event;
}

// The encoded event holds zero bytes, which a process argument cannot carry, hence base64. It
// grows the data by a third: 300 bytes become 400 characters, after the option text.
QString launchEventArgument(const Event& event)
{
    return QLatin1String(kLaunchEventOption) + QString::fromLatin1(encodeEvent(event).toBase64());
}

// Tries a running program first and starts a new process only when there is no receiver. Every
// failure returns with the status left at its default and the reason in message.
LaunchResult launchApplication(const QString& bundlePath, const Descriptor& prdt,
                               std::chrono::milliseconds timeout)
{
    LaunchResult result;
    const std::optional<BundleInfo> bundle = readBundleInfo(bundlePath, &result.message);
    if (!bundle)
        return result;

    Event reopen(kCoreEventClass, kReopenApplicationEventID, bundleTarget(bundle->identifier));
    if (!prdt.isNull())
        reopen.setParam(kLaunchParameterKeyword, prdt);
    // The timeout applies to this exchange only; a newly started program is not waited for.
    const SendResult sent = sendEvent(reopen, timeout);
    if (sent.ok()) {
        result.status = LaunchStatus::Reopened;
        return result;
    }
    if (sent.status != SendStatus::NoReceiver) {
        // A receiver is there but did not take the event: starting a second copy would not help.
        result.message = QStringLiteral("the running program did not take the reopen event: %1")
                             .arg(sent.message);
        return result;
    }

    // A folder can carry the executable permission too, so both tests are needed.
    const QFileInfo executable(bundle->executablePath);
    if (!executable.isFile() || !executable.isExecutable()) {
        result.message = QStringLiteral("no executable program at %1").arg(bundle->executablePath);
        return result;
    }
    const QString argument = launchEventArgument(launchEvent(bundle->identifier, prdt));
    // The size here includes the option text, while takeLaunchEvent applies the same limit to the
    // base64 alone, so an argument that passes here is not too large there.
    if (argument.size() > kMaxEventArgumentBytes) {
        result.message = QStringLiteral("the launch event is too large to pass (%1 bytes)").arg(argument.size());
        return result;
    }
    qint64 pid = 0;
    // The argument goes over as one list element without a shell, so spaces in the path need no
    // quoting. The program is detached and lives on after the caller exits.
    if (!QProcess::startDetached(bundle->executablePath, {argument}, QString(), &pid)) {
        result.message = QStringLiteral("cannot start %1").arg(bundle->executablePath);
        return result;
    }
    result.status = LaunchStatus::Started;
    result.pid = pid;
    return result;
}

// Removes every launch event option from args, even if the event then proves unreadable, so later
// parsing of the arguments does not meet it. With no such option the result is empty and error is
// left untouched, which tells that case from a failure.
std::optional<Event> takeLaunchEvent(QStringList& args, QString* error)
{
    std::optional<QString> first;
    for (auto it = args.begin(); it != args.end();) {
        if (it->startsWith(QLatin1String(kLaunchEventOption))) {
            // The first option wins, even with an empty value. The sizeof counts the closing zero
            // of the option text, hence the minus one.
            if (!first)
                first = it->mid(qsizetype(sizeof(kLaunchEventOption) - 1));
            // erase returns the element after the removed one; advancing as well would skip an
            // option that directly follows another.
            it = args.erase(it);
        } else {
            ++it;
        }
    }
    if (!first)
        return std::nullopt;
    if (first->size() > kMaxEventArgumentBytes) {
        setError(error, QStringLiteral("the launch event argument is too large"));
        return std::nullopt;
    }
    // By default Qt skips characters that are not base64; this flag makes them an error, so a
    // damaged argument is reported as such instead of decoding to other bytes.
    const auto decoded = QByteArray::fromBase64Encoding(first->toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        setError(error, QStringLiteral("the launch event argument is not base64"));
        return std::nullopt;
    }
    QString decodeError;
    std::optional<Event> event = decodeEvent(*decoded, &decodeError);
    if (!event) {
        setError(error, QStringLiteral("the launch event cannot be read: %1").arg(decodeError));
        return std::nullopt;
    }
    return event;
}

}  // namespace ostrel::events
