// The per-user local channel for events.
//
// A receiving program listens on a Unix stream socket named after its bundle identifier:
//   <dir>/<bundle identifier>.sock
// where <dir> is, in this order: $OSTREL_EVENT_SOCKET_DIR when set (tests), else
// $XDG_RUNTIME_DIR/ostrel-events, else /tmp/ostrel-events-<uid>. The folder is created with mode
// 0700 and must belong to the user and be closed to group and others; otherwise nothing is sent or
// received through it. The sender writes one request frame (codec.h) and waits for the receiver's
// acknowledgement, which comes after the receiver's handler has run, or for its time-out.
#pragma once

#include "ostrel/events/codec.h"
#include "ostrel/events/descriptor.h"

#include <QObject>
#include <QString>

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QSocketNotifier;
class QTimer;

namespace ostrel::events {

// A bundle identifier usable as a socket name: letters, digits, '.', '-', '_', starting with a
// letter or digit, at most 80 characters.
bool isValidBundleIdentifier(const QString& bundleIdentifier);

// The socket folder of the current user, created when missing; empty with an error when it cannot
// be made or is not private to the user.
QString socketDirectory(QString* error = nullptr);
// The socket path of a receiver; empty with an error for an invalid identifier or folder.
QString socketPathForBundleIdentifier(const QString& bundleIdentifier, QString* error = nullptr);

enum class SendStatus {
    Delivered,     // the receiver's handler took the event
    NoReceiver,    // nobody listens under that bundle identifier
    TimedOut,      // no acknowledgement within the time-out
    Refused,       // the receiver refused the sender (another user)
    NotHandled,    // the receiver has no handler for the event
    Malformed,     // the receiver could not read the event, or its answer was unreadable
    Failed,        // a bad target, folder or socket error
};

struct SendResult {
    SendStatus status = SendStatus::Failed;
    QString message;
    bool ok() const { return status == SendStatus::Delivered; }
};

inline constexpr std::chrono::milliseconds kDefaultSendTimeout{60000};

// Sends the event to the program named by its 'bund' target and waits for the acknowledgement.
// Blocks the calling thread: the receiver must not be served by this thread's event loop.
// A return id of kAutoGenerateReturnID is replaced by a fresh one.
SendResult sendEvent(Event event, std::chrono::milliseconds timeout = kDefaultSendTimeout);

// Reads the user id of the process at the other end of a connected Unix socket.
using PeerUidReader = std::function<std::optional<uid_t>(int socketFd)>;
std::optional<uid_t> peerUidFromSocket(int socketFd);   // SO_PEERCRED

// Connections a receiver serves at once; more senders wait in the listen queue until one of
// them is done, so that senders holding partial frames cannot make it buffer without bound.
inline constexpr size_t kMaxOpenConnections = 8;

// Listens for events addressed to one bundle identifier and dispatches them to handlers, on the
// thread that owns the receiver (which must run a Qt event loop).
class EventReceiver : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<bool(const Event&)>;   // true: handled

    explicit EventReceiver(QObject* parent = nullptr);
    ~EventReceiver() override;

    void installHandler(FourCC eventClass, FourCC eventID, Handler handler);
    void removeHandler(FourCC eventClass, FourCC eventID);

    // Replaces the peer check's uid source (tests); the default reads SO_PEERCRED.
    void setPeerUidReader(PeerUidReader reader);
    // Time a connection may take to deliver its frame before it is dropped.
    void setReadTimeout(std::chrono::milliseconds timeout);

    bool listen(const QString& bundleIdentifier, QString* error = nullptr);
    void close();
    bool isListening() const { return m_listenFd >= 0; }
    QString socketPath() const { return m_path; }

signals:
    void eventReceived(quint32 eventClass, quint32 eventID);
    void peerRefused(qint64 peerUid);

private:
    struct Connection;
    void acceptPending();
    void readFrom(int fd);
    void finish(int fd);
    void dispatch(int fd, const QByteArray& body);

    int m_listenFd = -1;
    QString m_path;
    ino_t m_inode = 0;
    QSocketNotifier* m_acceptNotifier = nullptr;
    std::map<int, std::unique_ptr<Connection>> m_connections;
    std::map<std::pair<FourCC, FourCC>, Handler> m_handlers;
    PeerUidReader m_peerUid;
    std::chrono::milliseconds m_readTimeout{10000};
};

}  // namespace ostrel::events
