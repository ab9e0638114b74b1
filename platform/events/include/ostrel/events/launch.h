// Starting or reopening a program by its bundle folder (the launch-services role).
//
// `launchApplication` reads the bundle's Contents/Info.plist. When a receiver listens under its
// CFBundleIdentifier, the program runs: it gets a reopen event ('aevt' 'rapp') carrying the 'prdt'
// parameter. Otherwise Contents/MacOS/<CFBundleExecutable> is started detached, without a shell,
// with one argument: "--event=" followed by the base64 of the encoded launch event ('aevt' 'oapp',
// the same 'prdt'). The started program takes that argument out of its arguments with
// `takeLaunchEvent` before it reads its own options.
#pragma once

#include "ostrel/events/channel.h"
#include "ostrel/events/descriptor.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace ostrel::events {

inline constexpr FourCC kCoreEventClass = fourCC("aevt");
inline constexpr FourCC kOpenApplicationEventID = fourCC("oapp");
inline constexpr FourCC kReopenApplicationEventID = fourCC("rapp");
inline constexpr FourCC kLaunchParameterKeyword = fourCC("prdt");
inline constexpr char kLaunchEventOption[] = "--event=";

// What a bundle says of itself in Contents/Info.plist.
struct BundleInfo {
    QString identifier;       // CFBundleIdentifier
    QString executableName;   // CFBundleExecutable
    QString executablePath;   // <bundle>/Contents/MacOS/<executable>
};
std::optional<BundleInfo> readBundleInfo(const QString& bundlePath, QString* error = nullptr);

enum class LaunchStatus {
    Reopened,   // the running program took the reopen event
    Started,    // the program was started with the launch event
    Failed,     // nothing reached the program (see the message)
};

struct LaunchResult {
    LaunchStatus status = LaunchStatus::Failed;
    qint64 pid = 0;   // the started process (Started only)
    QString message;
    bool ok() const { return status != LaunchStatus::Failed; }
};

inline constexpr std::chrono::milliseconds kDefaultLaunchTimeout{10000};

// Reopens or starts the program of the bundle; a null `prdt` sends the event without parameter.
// Blocks the calling thread while a reopen is acknowledged: do not call it from the thread that
// serves the receiver.
LaunchResult launchApplication(const QString& bundlePath, const Descriptor& prdt,
                               std::chrono::milliseconds timeout = kDefaultLaunchTimeout);

// The launch event of a program with the given identifier, and the argument that carries it.
Event launchEvent(const QString& bundleIdentifier, const Descriptor& prdt);
QString launchEventArgument(const Event& event);

// Removes every "--event=" argument from `args` and decodes the first one. nullopt when there is
// none, or when it cannot be decoded (then `error` says why and the event counts as none).
std::optional<Event> takeLaunchEvent(QStringList& args, QString* error = nullptr);

}  // namespace ostrel::events
