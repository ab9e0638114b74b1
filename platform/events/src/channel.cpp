// The per-user local channel: sending an event and waiting for its acknowledgement, and the receiver.
#include "ostrel/events/channel.h"

#include <QDir>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace ostrel::events {
namespace {

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

// Reads errno, so it has to be called before anything else that may change it, such as close().
QString errnoText(const char* what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(strerror(errno)));
}

// Turns a path into a socket address, or fails when it does not fit.
bool fillAddress(const QString& path, sockaddr_un* addr, QString* error)
{
    const QByteArray native = QFile::encodeName(path);
    memset(addr, 0, sizeof(*addr));
    addr->sun_family = AF_UNIX;
    // The length is that of the encoded bytes, not of the characters. With ">=" one byte stays
    // free for the closing zero, which the memset has already put there: Linux has 108 bytes, so
    // 107 is the longest path.
    if (native.isEmpty() || size_t(native.size()) >= sizeof(addr->sun_path)) {
        setError(error, QStringLiteral("socket path too long: %1").arg(path));
        return false;
    }
    memcpy(addr->sun_path, native.constData(), size_t(native.size()));
    return true;
}

// The folder must be ours and closed to everybody else: another user could otherwise put a socket
// of its own under a receiver's name.
bool checkPrivateFolder(const QString& dir, QString* error)
{
    struct stat st {};
    const QByteArray native = QFile::encodeName(dir);
    // lstat does not follow a symbolic link, so a link fails the directory test below even when it
    // leads to a private folder.
    if (lstat(native.constData(), &st) != 0) {
        setError(error, errnoText("socket folder"));
        return false;
    }
    // 077 covers all the rights of group and others: mode 0700 leaves 0 and passes, 0750 leaves
    // 050 and is refused.
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
        setError(error, QStringLiteral("socket folder is not private to the user: %1").arg(dir));
        return false;
    }
    return true;
}

// Ids count up from a random start between 1 and 2^30, so two programs seldom use the same ones.
// They stay positive and thus never equal kAutoGenerateReturnID, which is -1.
int32_t freshReturnID()
{
    static std::atomic<int32_t> next{[] {
        std::random_device rd;
        return int32_t(rd() & 0x3FFFFFFF) + 1;
    }()};
    int32_t id = next.fetch_add(1);
    if (id <= 0) {   // wrapped: start again from a positive number
        next.store(2);
        id = 1;
    }
    return id;
}

using Clock = std::chrono::steady_clock;

// Milliseconds until the deadline in the form poll() takes. A passed deadline gives 0, since a
// negative number would make poll() wait forever; the cap at 2^30 keeps the value within int.
int msLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() < 0 ? 0 : int(std::min<long long>(left.count(), 1 << 30));
}

}  // namespace

bool isValidBundleIdentifier(const QString& id)
{
    // The first character and up to 79 more make the limit of 80. Without "/" and without a
    // leading dot, an identifier cannot lead out of the socket folder when it becomes a file name.
    static const QRegularExpression re(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9][A-Za-z0-9._-]{0,79}")));
    return re.match(id).hasMatch();
}

// Sender and receiver both find the folder here, so they meet only when they run with the same
// environment variables.
QString socketDirectory(QString* error)
{
    QString dir = qEnvironmentVariable("OSTREL_EVENT_SOCKET_DIR");
    if (dir.isEmpty()) {
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        // A runtime folder that is relative or does not exist is passed over for the one in /tmp,
        // which carries the user id so that users do not collide.
        if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir())
            dir = runtime + QStringLiteral("/ostrel-events");
        else
            dir = QStringLiteral("/tmp/ostrel-events-%1").arg(geteuid());
    }
    if (!QDir::isAbsolutePath(dir)) {
        setError(error, QStringLiteral("socket folder is not absolute: %1").arg(dir));
        return {};
    }
    const QByteArray native = QFile::encodeName(dir);
    // Creates the last folder of the path only; a missing parent is an error. An existing folder
    // is accepted at this point because the check below decides whether it is private.
    if (mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        setError(error, errnoText("cannot create the socket folder"));
        return {};
    }
    if (!checkPrivateFolder(dir, error))
        return {};
    return dir;
}

QString socketPathForBundleIdentifier(const QString& bundleIdentifier, QString* error)
{
    if (!isValidBundleIdentifier(bundleIdentifier)) {
        setError(error, QStringLiteral("invalid bundle identifier: \"%1\"").arg(bundleIdentifier));
        return {};
    }
    const QString dir = socketDirectory(error);
    if (dir.isEmpty())
        return {};
    const QString path = dir + QLatin1Char('/') + bundleIdentifier + QStringLiteral(".sock");
    sockaddr_un addr;
    // The address itself is thrown away. Filling it here reports a path that is too long before
    // the caller gets it.
    if (!fillAddress(path, &addr, error))
        return {};
    return path;
}

std::optional<uid_t> peerUidFromSocket(int fd)
{
    ucred cred {};
    socklen_t len = sizeof(cred);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof(cred))
        return std::nullopt;
    return cred.uid;
}

// Connects, writes the frame and reads the acknowledgement on a socket that does not block,
// waiting in poll() or in short sleeps between the attempts. The status starts as Failed, so the
// early returns only need to set a message.
SendResult sendEvent(Event event, std::chrono::milliseconds timeout)
{
    // One deadline covers all three stages: when connecting has used 20 of 60 seconds, 40 are left
    // for writing and the answer together.
    const auto deadline = Clock::now() + timeout;
    SendResult result;
    const QString bundle = event.targetBundleIdentifier();
    if (event.target().type() != type::BundleID || bundle.isEmpty()) {
        result.message = QStringLiteral("the event has no bundle-identifier target");
        return result;
    }
    const QString path = socketPathForBundleIdentifier(bundle, &result.message);
    if (path.isEmpty())
        return result;
    // The id has to be settled before the frame is encoded, since the acknowledgement is compared
    // with it below.
    if (event.returnID() == kAutoGenerateReturnID)
        event.setReturnID(freshReturnID());

    sockaddr_un addr;
    if (!fillAddress(path, &addr, &result.message))
        return result;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        result.message = errnoText("socket");
        return result;
    }
    // Closes the socket on every way out of the function.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    // A full listen queue answers EAGAIN on a local socket: try again until the deadline.
    for (;;) {
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0)
            break;
        if (errno == EINTR)
            continue;
        // ENOENT means there is no socket file; ECONNREFUSED means the file is there but nobody
        // listens on it, as after a receiver that died.
        if (errno == ENOENT || errno == ECONNREFUSED) {
            result.status = SendStatus::NoReceiver;
            result.message = QStringLiteral("no receiver listens for %1").arg(bundle);
            return result;
        }
        if (errno == EAGAIN && msLeft(deadline) > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        if (errno == EAGAIN) {
            result.status = SendStatus::TimedOut;
            result.message = QStringLiteral("the receiver did not accept in time");
            return result;
        }
        result.message = errnoText("connect");
        return result;
    }

    const QByteArray frame = encodeRequestFrame(event);
    qsizetype written = 0;
    // A send may take only part of the frame, so the loop goes on from the count written so far.
    while (written < frame.size()) {
        // MSG_NOSIGNAL turns a closed receiver into an error; otherwise SIGPIPE would end the
        // whole program by default.
        const ssize_t n = ::send(fd, frame.constData() + written, size_t(frame.size() - written),
                                 MSG_NOSIGNAL);
        if (n > 0) {
            written += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd p{fd, POLLOUT, 0};
            const int left = msLeft(deadline);
            // Only 0 is a time-out. When a signal interrupts poll() it returns -1, and the loop
            // tries again with the time that is left.
            if (left == 0 || ::poll(&p, 1, left) == 0) {
                result.status = SendStatus::TimedOut;
                result.message = QStringLiteral("the receiver did not take the event in time");
                return result;
            }
            continue;
        }
        // The receiver hung up early: it may still have said why.
        break;
    }

    QByteArray ack;
    while (ack.size() < kAckFrameSize) {
        char buf[kAckFrameSize];
        // Asks only for the bytes still missing, so the buffer never holds more than one
        // acknowledgement. This wait includes the time the receiver's handler runs.
        const ssize_t n = ::recv(fd, buf, size_t(kAckFrameSize - ack.size()), 0);
        if (n > 0) {
            ack.append(buf, n);
            continue;
        }
        if (n == 0)
            break;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN) {
            pollfd p{fd, POLLIN, 0};
            const int left = msLeft(deadline);
            if (left == 0 || ::poll(&p, 1, left) == 0) {
                result.status = SendStatus::TimedOut;
                result.message = QStringLiteral("no acknowledgement within the time-out");
                return result;
            }
            continue;
        }
        result.message = errnoText("recv");
        return result;
    }
    const auto decoded = decodeAck(ack);
    // The id must match, except for Refused and Malformed: the receiver can send those before it
    // has read the event, and then it uses 0 for the id.
    if (!decoded || (decoded->returnID != event.returnID() &&
                     decoded->status != AckStatus::Refused && decoded->status != AckStatus::Malformed)) {
        // A frame that did not go out whole is a failure of sending; after a whole one, the
        // receiver's answer is at fault.
        result.status = written < frame.size() ? SendStatus::Failed : SendStatus::Malformed;
        result.message = QStringLiteral("no valid acknowledgement from the receiver");
        return result;
    }
    switch (decoded->status) {
    case AckStatus::Handled:
        result.status = SendStatus::Delivered;
        result.message.clear();
        break;
    case AckStatus::NotHandled:
        result.status = SendStatus::NotHandled;
        result.message = QStringLiteral("the receiver did not handle the event");
        break;
    case AckStatus::Malformed:
        result.status = SendStatus::Malformed;
        result.message = QStringLiteral("the receiver could not read the event");
        break;
    case AckStatus::Refused:
        result.status = SendStatus::Refused;
        result.message = QStringLiteral("the receiver refused the sender");
        break;
    }
    return result;
}

// One sender whose frame is still being collected. The struct frees neither the descriptor nor the
// two Qt objects; finish() does. bodyLength stays empty until the header has been read.
struct EventReceiver::Connection {
    int fd = -1;
    QSocketNotifier* notifier = nullptr;
    QTimer* timer = nullptr;
    QByteArray buffer;
    std::optional<uint32_t> bodyLength;
};

EventReceiver::EventReceiver(QObject* parent) : QObject(parent), m_peerUid(peerUidFromSocket) {}

EventReceiver::~EventReceiver()
{
    close();
}

void EventReceiver::installHandler(FourCC eventClass, FourCC eventID, Handler handler)
{
    // A second handler for the same class and id replaces the first.
    m_handlers[{eventClass, eventID}] = std::move(handler);
}

void EventReceiver::removeHandler(FourCC eventClass, FourCC eventID)
{
    m_handlers.erase({eventClass, eventID});
}

void EventReceiver::setPeerUidReader(PeerUidReader reader)
{
    // An empty reader brings back the default, so m_peerUid can be called without a check.
    m_peerUid = reader ? std::move(reader) : PeerUidReader(peerUidFromSocket);
}

void EventReceiver::setReadTimeout(std::chrono::milliseconds timeout)
{
    m_readTimeout = timeout;
}

// Takes over the name of the identifier: checks what is at the path, binds, then watches for
// senders. Nothing is stored in the members until bind and listen have both succeeded.
bool EventReceiver::listen(const QString& bundleIdentifier, QString* error)
{
    // An earlier name and its open connections are given up first, so a call that fails leaves the
    // receiver not listening.
    close();
    const QString path = socketPathForBundleIdentifier(bundleIdentifier, error);
    if (path.isEmpty())
        return false;
    sockaddr_un addr;
    if (!fillAddress(path, &addr, error))
        return false;

    // A socket file left by a receiver that died is taken over; a live receiver is not.
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (lstat(native.constData(), &st) == 0) {
        // Something else under this name, a regular file or a link, is reported and left in place
        // instead of being unlinked.
        if (!S_ISSOCK(st.st_mode)) {
            setError(error, QStringLiteral("not a socket: %1").arg(path));
            return false;
        }
        const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Only a connection attempt can tell the two cases apart, because the socket file outlives
        // the process that bound it.
        const bool alive = probe >= 0 && ::connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
        if (probe >= 0)
            ::close(probe);
        if (alive) {
            setError(error, QStringLiteral("another receiver listens for %1").arg(bundleIdentifier));
            return false;
        }
        ::unlink(native.constData());
    }

    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        setError(error, errnoText("socket"));
        return false;
    }
    // bind() creates the socket file with the rights the umask leaves, so 077 closes it to group
    // and others from the start. The umask belongs to the whole process and is put back at once.
    const mode_t oldMask = umask(077);
    const int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    umask(oldMask);
    if (bound != 0 || ::listen(fd, 16) != 0) {
        // The message is made before the close, which could change errno.
        setError(error, errnoText("bind/listen"));
        ::close(fd);
        return false;
    }
    // The inode is kept so that close() can tell this socket file from one that another receiver
    // has since put under the same name.
    if (lstat(native.constData(), &st) == 0)
        m_inode = st.st_ino;
    m_listenFd = fd;
    m_path = path;
    m_acceptNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_acceptNotifier, &QSocketNotifier::activated, this, [this] { acceptPending(); });
    return true;
}

// Can be called again, or without a listen before it: each step first checks whether there is
// something to undo.
void EventReceiver::close()
{
    // finish() removes the entry from the map, so the loop takes the first one anew each time and
    // holds no iterator.
    while (!m_connections.empty())
        finish(m_connections.begin()->first);
    // The notifier goes before the descriptor is closed, so that it never watches a number that
    // may already belong to another file.
    if (m_acceptNotifier) {
        delete m_acceptNotifier;
        m_acceptNotifier = nullptr;
    }
    if (m_listenFd >= 0) {
        ::close(m_listenFd);
        m_listenFd = -1;
        // Remove the socket file only while it is still ours.
        const QByteArray native = QFile::encodeName(m_path);
        struct stat st {};
        if (lstat(native.constData(), &st) == 0 && st.st_ino == m_inode)
            ::unlink(native.constData());
    }
    m_path.clear();
}

void EventReceiver::acceptPending()
{
    for (;;) {
        if (m_connections.size() >= kMaxOpenConnections) {
            // The notifier keeps firing while senders wait, so leaving it on would keep the event
            // loop busy for nothing. finish() turns it on again.
            m_acceptNotifier->setEnabled(false);   // until a connection is done
            return;
        }
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return;   // EAGAIN: nothing more waiting
        const std::optional<uid_t> peer = m_peerUid(fd);
        // The check comes before any byte is read. A peer whose user id cannot be found is refused
        // like another user, and reported as -1.
        if (!peer || *peer != geteuid()) {
            const QByteArray ack = encodeAck(0, AckStatus::Refused);
            (void)::send(fd, ack.constData(), size_t(ack.size()), MSG_NOSIGNAL);
            ::close(fd);
            emit peerRefused(peer ? qint64(*peer) : -1);
            continue;
        }
        auto c = std::make_unique<Connection>();
        c->fd = fd;
        c->notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        // The lambdas hold the descriptor and not the connection, so a late call looks it up in
        // the map and does nothing if it is gone.
        connect(c->notifier, &QSocketNotifier::activated, this, [this, fd] { readFrom(fd); });
        c->timer = new QTimer(this);
        c->timer->setSingleShot(true);
        connect(c->timer, &QTimer::timeout, this, [this, fd] { finish(fd); });
        // Started once and not renewed by arriving data, so a sender that trickles single bytes is
        // still dropped in time.
        c->timer->start(m_readTimeout);
        m_connections[fd] = std::move(c);
    }
}

// Runs whenever data arrives and picks up where the last call stopped, from the buffer in the
// connection. Once the frame is whole it dispatches the event and ends the connection: one event
// for each connection.
void EventReceiver::readFrom(int fd)
{
    auto it = m_connections.find(fd);
    if (it == m_connections.end())
        return;
    Connection& c = *it->second;
    for (;;) {
        // Never asks for more than the current part needs: first the 12 header bytes, then the
        // body. A body of 100,000 bytes comes in reads of at most 65,536, then 34,464. A length of
        // 0 ends the loop right after the header.
        const qsizetype want = c.bodyLength ? qsizetype(kRequestHeaderSize + *c.bodyLength) - c.buffer.size()
                                            : kRequestHeaderSize - c.buffer.size();
        if (want <= 0)
            break;
        char buf[65536];
        const ssize_t n = ::recv(fd, buf, size_t(std::min<qsizetype>(want, sizeof(buf))), 0);
        if (n > 0) {
            c.buffer.append(buf, n);
            if (!c.bodyLength && c.buffer.size() == kRequestHeaderSize) {
                c.bodyLength = decodeRequestHeader(c.buffer);
                // Without a valid length there is no telling where the frame ends, so the sender
                // gets an answer and the connection ends here.
                if (!c.bodyLength) {
                    const QByteArray ack = encodeAck(0, AckStatus::Malformed);
                    (void)::send(fd, ack.constData(), size_t(ack.size()), MSG_NOSIGNAL);
                    finish(fd);
                    return;
                }
                // Room for the whole frame at once: growing by doubling would hold up to
                // three times the frame while it copies. Only what arrives is ever touched.
                c.buffer.reserve(qsizetype(kRequestHeaderSize + *c.bodyLength));
            }
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return;   // wait for more
        finish(fd);   // the sender hung up before the frame was whole
        return;
    }
    const QByteArray body = c.buffer.mid(kRequestHeaderSize);
    // Frame complete: neither more data nor the read time-out may end the connection while the
    // handler works, even if it runs an event loop of its own.
    c.notifier->setEnabled(false);
    c.timer->stop();
    dispatch(fd, body);
    finish(fd);
}

void EventReceiver::dispatch(int fd, const QByteArray& body)
{
    const std::optional<Event> event = decodeEvent(body);
    // The status starts at the worst case and improves step by step: Malformed until the event is
    // decoded, NotHandled until a handler returns true.
    AckStatus status = AckStatus::Malformed;
    int32_t returnID = 0;
    if (event) {
        returnID = event->returnID();
        status = AckStatus::NotHandled;
        auto h = m_handlers.find({event->eventClass(), event->eventID()});
        if (h != m_handlers.end() && h->second) {
            Handler handler = h->second;   // the handler may replace itself
            if (handler(*event))
                status = AckStatus::Handled;
        }
    }
    // A handler may have closed the receiver, and with it this connection.
    if (m_connections.count(fd)) {
        const QByteArray ack = encodeAck(returnID, status);
        // The ack is small enough for the socket buffer of a fresh connection.
        (void)::send(fd, ack.constData(), size_t(ack.size()), MSG_NOSIGNAL);
    }
    // Sent after the acknowledgement, so slots do not keep the sender waiting. It also goes out
    // for events nobody handled, but not for unreadable ones.
    if (event)
        emit eventReceived(event->eventClass(), event->eventID());
}

// The one place where a connection ends, whether served, timed out, broken off or closed with the
// receiver. A second call for the same descriptor finds no entry and returns.
void EventReceiver::finish(int fd)
{
    auto it = m_connections.find(fd);
    if (it == m_connections.end())
        return;
    // Taken out of the map before the cleanup, while c keeps the connection alive until the
    // function returns.
    std::unique_ptr<Connection> c = std::move(it->second);
    m_connections.erase(it);
    // Finishing can run inside the notifier's own signal: delete it later.
    c->notifier->setEnabled(false);
    c->notifier->deleteLater();
    c->timer->stop();
    c->timer->deleteLater();
    ::close(fd);
    // A place is free now. Senders still in the listen queue make the notifier fire again, so none
    // of them is forgotten.
    if (m_acceptNotifier)
        m_acceptNotifier->setEnabled(true);
}

}  // namespace ostrel::events
