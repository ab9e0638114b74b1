// The notify client's thread, its cycle and its exchanges.
#include "CZQAGENT_WXNP_Polling.h"

#include "AgentLog.h"
#include "CZQAGENT_PrinterList.h"
#include "NotifyReply.h"
#include "WXNP_Wire.h"

#include <QByteArray>

#include <cctype>
#include <cstring>
#include <ctime>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace nimbrel;
using namespace nimbrel::wxnp;

namespace {

// Holds one device's push-scan conversation on a thread of its own. startPolling prepares the host
// label and one datagram socket, then repeats pollingMain until a stop is requested. Each round
// finds the address, sends the request that fits mNotifyState and lets the returned status choose
// the next state: inquire, register, then polling, with update and button leading back to polling.
// exchangeWith builds the packet in one of two layouts, chosen by the event size, and reduces the
// outcome to one status. The owner starts and stops the thread through mStopFlg and mThreadStatus.
constexpr int kLabelOffset = 24;
constexpr int kEventAckOffset = 92;
constexpr char kUpdateText[] = "Tidewell Box";

// The socket of one polling run, closed however the run ends.
class PollingSocket {
public:
    // Close-on-exec keeps the descriptor out of programs that this process starts.
    PollingSocket() : m_fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
    ~PollingSocket()
    {
        if (m_fd >= 0) {
            ::shutdown(m_fd, SHUT_RDWR);
            ::close(m_fd);
        }
    }
    PollingSocket(const PollingSocket&) = delete;
    PollingSocket& operator=(const PollingSocket&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

}  // namespace

// The answer to one request. The buffer keeps its full zero-filled size, so readers must go by
// length, which stays 0 after a failed exchange.
struct CZQAGENT_WXNP_Polling::Reply {
    std::vector<uint8_t> bytes;
    int length = 0;
    const uint8_t* data() const { return bytes.data(); }
};

CZQAGENT_WXNP_Polling::CZQAGENT_WXNP_Polling(AgentContext context)
    : m_context(std::move(context)), m_transfer(m_context.port, m_context.clock)
{
}

CZQAGENT_WXNP_Polling::~CZQAGENT_WXNP_Polling()
{
    // Destroying a std::thread that is still joinable would terminate the whole program.
    if (m_thread.joinable())
        deletePollingThread();
}

void CZQAGENT_WXNP_Polling::setPollingInfo(const QString& bonjourName, const QString& latest, const QString& model)
{
    // Null leaves a field as it was, while an empty but non-null text replaces it. Only a given
    // name turns on the address lookup.
    if (!bonjourName.isNull()) {
        mBonjourName = bonjourName;
        mBonjourSearch = true;
    }
    if (!latest.isNull())
        mLatestAccess = latest;
    if (!model.isNull())
        mMDL = model;
    mIP = QStringLiteral("");
}

void CZQAGENT_WXNP_Polling::setEventSize(std::optional<int> size)
{
    // The kept interrupt data (event size + 4 bytes) must fit its 256-byte store.
    if (size)
        mEventSize = uint32_t(std::clamp(*size, 0, kIntDataCapacity - 4));
}

void CZQAGENT_WXNP_Polling::setBundleVersion(const QString& version)
{
    mBundleVersion = version;
}

QString CZQAGENT_WXNP_Polling::getIP() const
{
    return mIP;
}

QByteArray CZQAGENT_WXNP_Polling::keptInterruptData() const
{
    return QByteArray(reinterpret_cast<const char*>(mIntData), int(std::min<uint32_t>(mEventSize + 4, kIntDataCapacity)));
}

// ---- thread ---------------------------------------------------------------------------------

void CZQAGENT_WXNP_Polling::detatchPollingThread()
{
    // A finished thread stays joinable until it is joined, and assigning a new thread over a
    // joinable one would terminate the program.
    if (m_thread.joinable()) {
        if (mThreadStatus.load() != 2)
            return;   // still running
        m_thread.join();
    }
    // Both are reset before the thread exists. Otherwise the new run could see the old stop
    // request, or a later stop could take the old status 2 for the end of the new run.
    mStopFlg.store(false);
    mThreadStatus.store(0);
    m_thread = std::thread([this] { startPolling(); });
}

void CZQAGENT_WXNP_Polling::deletePollingThread()
{
    mStopFlg.store(true);
    if (!m_thread.joinable())
        return;
    // Waits for the status that startPolling stores last, which can take as long as the running
    // exchange and the closing cancel. It must not be called on the polling thread, which would
    // wait for itself.
    while (mThreadStatus.load() != 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    m_thread.join();
}

void CZQAGENT_WXNP_Polling::startPolling()
{
    // 0 is not yet running, 1 running, 2 ended.
    mThreadStatus.store(1);
    try {
        // Each run starts with an inquiry, whatever state the previous run left behind.
        mNotifyState = kStateInquire;
        char changed = 0;
        if (!renewComptureName(&changed)) {
            nimbrelLog() << "no host label for" << mBonjourName << "- not polled";
        } else {
            PollingSocket socket;
            if (socket.fd() < 0) {
                nimbrelLog() << "no socket for" << mBonjourName << "- not polled";
            } else {
                // Tells a 0 that a round returned from the initial 0: a stop before the first
                // round sends no cancel.
                bool ran = false;
                uint16_t last = 0;
                while (!stopRequested()) {
                    last = pollingMain(socket.fd());
                    ran = true;
                }
                // A registered device is told that this computer goes.
                if (ran && last == 0 && mNotifyState >= kStatePolling)
                    notify_Cancel(socket.fd());
            }
        }
    } catch (const std::exception& e) {
        // An exception leaving a thread function would end the whole agent, so it ends only this
        // client's run.
        nimbrelLog() << "polling of" << mBonjourName << "ended by an exception:" << e.what();
    } catch (...) {
        nimbrelLog() << "polling of" << mBonjourName << "ended by an exception";
    }
    // Outside the try block, so it is reached after an exception too; deletePollingThread would
    // otherwise wait for ever.
    mThreadStatus.store(2);
}

void CZQAGENT_WXNP_Polling::sleep(unsigned seconds)
{
    // Sleeps in single steps, so a stop during a pause of 20 seconds is noticed at the next step.
    for (unsigned i = 0; i < seconds && !stopRequested(); ++i)
        m_context.clock->sleepOneSecond();
}

void CZQAGENT_WXNP_Polling::getIP_FromBonjourName()
{
    // There is no limit on the tries: a device that is switched off is asked for again after each
    // one-second sleep until it appears or the client is stopped.
    while (!stopRequested()) {
        CZQAGENT_BonjourRequest request;
        request.bonjourName = mBonjourName;
        request.ip = mIP;
        if (m_resolver)
            m_resolver(request);
        if (request.flag == 1 && !request.ip.isNull()) {
            if (request.ip != mIP)
                mIP = request.ip;
            return;
        }
        m_context.clock->sleepOneSecond();
    }
}

// ---- cycle ----------------------------------------------------------------------------------

uint16_t CZQAGENT_WXNP_Polling::pollingMain(int socket)
{
    // Asked anew in each round, so a device whose address changes is followed without setting up
    // the client again.
    if (mBonjourSearch) {
        getIP_FromBonjourName();
        if (stopRequested())
            return kNotifyStatusOK;   // stopped while resolving: no request
    }
    // Remembered because the exchange changes mNotifyState, and the status handling below needs
    // the state the request was sent in.
    const uint32_t before = mNotifyState;
    uint16_t result = kNotifyStatusOK;
    bool exchanged = true;
    switch (before) {
    case kStateInquire:
        result = notify_Inquire(socket);
        break;
    case kStateRegister:
        result = notify_Register(socket);
        break;
    case kStatePolling: {
        char changed = 0;
        // Fails when there is no user name. The round then ends without a request and the next one
        // starts over with an inquiry.
        if (!renewComptureName(&changed)) {
            mNotifyState = kStateInquire;
            sleep(4);
            return kNotifyStatusOK;
        }
        if (changed == 1) {
            // The device knows this computer under its old name: take that registration back.
            notify_Cancel(socket);
            mNotifyState = kStateInquire;
        }
        result = notify_Polling(socket);
        break;
    }
    case kStateUpdate:
        result = notify_Update(socket);
        break;
    default:
        // The button state arrives here when the acknowledgement was answered with busy or with a
        // status that has no case of its own. Nothing is sent, and the button is handled further
        // down.
        exchanged = false;
        break;
    }

    if (exchanged && result != kNotifyStatusOK) {
        switch (result) {
        case kNotifyStatusNotRegistered:
            if (!stopRequested()) {
                sleep(4);
                mNotifyState = kStateInquire;
            }
            break;
        // The state is kept, so the same request goes out again after the pause.
        case kNotifyStatusBusy:
            if (!stopRequested())
                sleep(10);
            break;
        case kNotifyStatusEnd:
            nimbrelLog() << mBonjourName << "ends push scanning with this computer";
            // Ends the loop in startPolling. The client object stays with its owner, only its
            // thread finishes.
            mStopFlg.store(true);
            break;
        // Covers a failed transfer as well as a reply that was too short; the conversation starts
        // over after the pause.
        case kNotifyStatusFailed:
            if (!stopRequested()) {
                sleep(20);
                mNotifyState = kStateInquire;
            }
            break;
        default:
            if (before == kStatePolling) {
                // An update status has already moved the state to kStateUpdate, so this is skipped
                // and the next round sends the update request without a pause.
                if (mNotifyState == kStatePolling && !stopRequested()) {
                    notify_Update(socket);
                    sleep(4);
                }
            } else if (!stopRequested()) {
                // A status this state does not know: pause before the same request goes again,
                // instead of repeating it at the speed of the round trip.
                sleep(4);
            }
            break;
        }
        return result;
    }

    if (!stopRequested() && mNotifyState == kStateButton) {
        setButtonInfo();
        launchPushScanApplication();
        // Leaving the button state here makes one event launch the application once.
        mNotifyState = kStatePolling;
    }
    // Paces the polls. After a successful inquiry the state is kStateRegister, so the registration
    // follows without a pause.
    if (mNotifyState == kStatePolling && !stopRequested())
        sleep(4);
    return result;
}

// ---- exchanges ------------------------------------------------------------------------------

int CZQAGENT_WXNP_Polling::replyBufferSize(uint16_t subCommand) const
{
    if (mEventSize == 32)
        return kReplyBufferSize;
    // With event size 64 an update gets 116 bytes and the other requests get 100.
    return int(mEventSize) + (subCommand == kNotifyUpdate ? 52 : 36);
}

uint16_t CZQAGENT_WXNP_Polling::exchange(int socket, uint16_t subCommand, Reply* reply)
{
    return exchangeWith(socket, subCommand, nullptr, reply);
}

uint16_t CZQAGENT_WXNP_Polling::exchangeWith(int socket, uint16_t subCommand, const uint8_t* interruptHead, Reply* reply)
{
    std::vector<uint8_t> request = buildRequest(subCommand, interruptHead);
    reply->bytes.assign(size_t(replyBufferSize(subCommand)), 0);
    reply->length = 0;
    // Kept in a local so that the pointer passed below stays valid during the call.
    const QByteArray address = mIP.toLatin1();
    int length = 0;
    // The notify conversion knows the layout of event size 32; the general one the older layout.
    const int notifyMode = mEventSize == 32 ? 1 : 0;
    const int result = m_transfer.GetNotify_SA(socket, address.constData(), request.data(), int(request.size()),
                                               reply->bytes.data(), int(reply->bytes.size()), notifyMode, &length);
    // A reply too short to hold status, stamp and n is a failed exchange, not status 0.
    if (result != 0 || length < notify::kMinimumReply)
        return kNotifyStatusFailed;
    reply->length = length;
    return notify::GetNotifyStatus(reply->data(), length);
}

// Builds the packet for one sub-command and uses up one packet number. The result is zero-filled
// first, so fields that are not written go out as 0. interruptHead matters only for an
// acknowledgement and may be null.
std::vector<uint8_t> CZQAGENT_WXNP_Polling::buildRequest(uint16_t subCommand, const uint8_t* interruptHead)
{
    // An inquiry comes before any registration and carries 0; the other requests carry the stamp
    // kept from the register reply.
    const uint32_t stamp = subCommand == kNotifyInquire ? 0 : mStamp;
    const bool withLabel = subCommand != kNotifyAcknowledge;
    std::vector<uint8_t> r;
    if (mEventSize == 32) {
        uint32_t appLength = 0;
        if (subCommand == kNotifyPolling)
            appLength = 16;
        else if (subCommand == kNotifyUpdate)
            appLength = 12;
        // 116 bytes are fixed, so a poll has 132 bytes, an update 128 and the others 116.
        r.assign(116 + appLength, 0);
        putRequestHeader(r.data(), kCmdNotify, ++mPacketID, uint32_t(r.size()) - kHeaderSize);
        put16(r.data(), 16, subCommand);
        put32(r.data(), 20, stamp);
        if (withLabel)
            std::memcpy(r.data() + kLabelOffset, mCName, kLabelSize);
        put32(r.data(), 88, 20);
        if (subCommand == kNotifyAcknowledge && interruptHead)
            std::memcpy(r.data() + kEventAckOffset, interruptHead, 4);
        put32(r.data(), 112, appLength);
        if (subCommand == kNotifyPolling)
            getCurDateTimeString2(reinterpret_cast<char*>(r.data()) + 116, 16);
        else if (subCommand == kNotifyUpdate)
            std::memcpy(r.data() + 116, kUpdateText, 11);   // cut to 11 characters, then NUL
        return r;
    }

    // The older layout, for event sizes other than 32.
    const uint32_t e = mEventSize;
    uint32_t payload = 80;
    switch (subCommand) {
    case kNotifyPolling:
        r.assign(e + 116, 0);
        payload = 116;
        break;
    case kNotifyUpdate:
        r.assign(108, 0);
        payload = 92;
        break;
    case kNotifyAcknowledge:
        r.assign(e + 100, 0);
        payload = 100;
        break;
    default:
        r.assign(96, 0);
        break;
    }
    putRequestHeader(r.data(), kCmdNotify, ++mPacketID, payload);
    put16(r.data(), 16, subCommand);
    put32(r.data(), 20, stamp);
    // In this layout neither an inquiry nor an acknowledgement carries the label.
    if (withLabel && subCommand != kNotifyInquire)
        std::memcpy(r.data() + kLabelOffset, mCName, kLabelSize);
    switch (subCommand) {
    case kNotifyPolling:
        put32(r.data(), 88, e + 4);
        put32(r.data(), 96, 16);
        // Even with event size 0 the packet has 116 bytes, so the 16 bytes from 100 on fit.
        getCurDateTimeString2(reinterpret_cast<char*>(r.data()) + 100, 16);
        break;
    case kNotifyUpdate:
        put32(r.data(), 92, 12);
        std::memcpy(r.data() + 96, kUpdateText, 11);
        break;
    case kNotifyAcknowledge:
        put32(r.data(), 88, e + 4);
        // Reads e + 4 bytes from interruptHead, which mIntData can supply because setEventSize
        // limits the size. They end at byte e + 96 of a packet of e + 100.
        if (interruptHead)
            std::memcpy(r.data() + kEventAckOffset, interruptHead, e + 4);
        break;
    default:
        break;
    }
    return r;
}

// Moves on to registration when the device agrees. Like the other exchanges it only sets the state
// and returns the status; the pauses belong to pollingMain.
uint16_t CZQAGENT_WXNP_Polling::notify_Inquire(int socket)
{
    Reply reply;
    const uint16_t status = exchange(socket, kNotifyInquire, &reply);
    if (status == kNotifyStatusOK)
        mNotifyState = kStateRegister;
    else if (status == kNotifyStatusNotRegistered)
        mNotifyState = kStateInquire;
    return status;
}

uint16_t CZQAGENT_WXNP_Polling::notify_Register(int socket, char)
{
    Reply reply;
    const uint16_t status = exchange(socket, kNotifyRegister, &reply);
    if (status == kNotifyStatusFailed)
        return status;
    // Taken from any reply that arrived, even one that refuses the registration. The failure test
    // has to come first, since a failed exchange has no reply to read.
    mStamp = notify::GetNotifyTimeStamp(reply.data(), reply.length);
    if (status == kNotifyStatusOK)
        mNotifyState = kStatePolling;
    else if (status == kNotifyStatusNotRegistered)
        mNotifyState = kStateInquire;
    return status;
}

uint16_t CZQAGENT_WXNP_Polling::notify_Update(int socket, char)
{
    Reply reply;
    const uint16_t status = exchange(socket, kNotifyUpdate, &reply);
    if (status == kNotifyStatusOK)
        mNotifyState = kStatePolling;
    else if (status == kNotifyStatusNotRegistered)
        mNotifyState = kStateInquire;
    return status;
}

uint16_t CZQAGENT_WXNP_Polling::notify_Cancel(int socket, char)
{
    Reply reply;
    const uint16_t status = exchange(socket, kNotifyCancel, &reply);
    // Any other answer leaves the state as it was, and the caller decides how to go on.
    if (status == kNotifyStatusOK)
        mNotifyState = kStateInquire;
    return status;
}

uint16_t CZQAGENT_WXNP_Polling::notify_Polling(int socket, char)
{
    const uint32_t kept = std::min<uint32_t>(mEventSize + 4, kIntDataCapacity);
    mIntDataSize = kept;
    // Cleared before the request, so a failed poll does not leave the data of an earlier event
    // behind.
    std::memset(mIntData, 0, kept);
    Reply reply;
    const uint16_t status = exchange(socket, kNotifyPolling, &reply);
    if (status == kNotifyStatusFailed)
        return status;
    if (status == kNotifyStatusEvent ||
        (status != kNotifyStatusNotRegistered && status != kNotifyStatusUpdate && mNotifyState == kStateButton)) {
        // Set before the acknowledgement, whose status is returned in place of the poll's. When
        // that one is OK, pollingMain goes straight on to the button handling.
        mNotifyState = kStateButton;
        return acknowledge(socket, reply);
    }
    if (status == kNotifyStatusUpdate) {
        mNotifyState = kStateUpdate;
        return status;
    }
    if (status == kNotifyStatusNotRegistered)
        mNotifyState = kStateInquire;
    return status;
}

uint16_t CZQAGENT_WXNP_Polling::acknowledge(int socket, const Reply& pollReply)
{
    // The first event-size + 4 bytes of the interrupt data that arrived (zero where fewer came):
    // kept for the button record and echoed, 4 of them (all in the older layout), to the device.
    const uint32_t kept = std::min<uint32_t>(mEventSize + 4, kIntDataCapacity);
    const QByteArray data = notify::GetNotifyInterruptData(pollReply.data(), pollReply.length);
    std::memset(mIntData, 0, kept);
    std::memcpy(mIntData, data.constData(), std::min<size_t>(size_t(data.size()), kept));
    Reply reply;
    const uint16_t status = exchangeWith(socket, kNotifyAcknowledge, mIntData, &reply);
    if (status == kNotifyStatusFailed)
        return status;
    // Replaces the size set in notify_Polling by the one from the acknowledgement's reply. After a
    // failed exchange the earlier size stays.
    mIntDataSize = notify::GetNotifyInterruptDataLength(reply.data(), reply.length);
    return status;
}

// ---- host label and date --------------------------------------------------------------------

QString CZQAGENT_WXNP_Polling::getComputerName() const
{
    const QString name = m_context.computerName ? m_context.computerName() : QString();
    return name.isNull() ? QStringLiteral("") : name;
}

// Rebuilds the label bytes when the computer name differs from the one kept. Returns 1 when there
// is a label to use and 0 without a user name; changed receives 0 for the same name, 2 for the
// first label and 1 for a replaced one.
char CZQAGENT_WXNP_Polling::renewComptureName(char* changed)
{
    char ignored = 0;
    char* out = changed ? changed : &ignored;
    *out = 0;
    const QString user = m_context.userName ? m_context.userName() : QString();
    if (user.isEmpty())
        return 0;
    const QString computer = getComputerName();
    if (mHasHostName && mHostName == computer)
        return 1;
    *out = mHasHostName ? 1 : 2;
    mHostName = computer;
    mHasHostName = true;
    // Cut to half the label size because each UTF-16 unit takes two bytes.
    const QString text = (user + QStringLiteral("  ") + computer).left(kLabelSize / 2);
    // Clears the whole field, so a shorter label keeps no tail of a longer one.
    std::memset(mCName, 0, sizeof(mCName));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text.at(i).unicode();
        // High byte first on any host: "A" is stored as 00 41.
        mCName[2 * i] = uint8_t(unit >> 8);
        mCName[2 * i + 1] = uint8_t(unit & 0xFF);
    }
    return 1;
}

void CZQAGENT_WXNP_Polling::getCurDateTimeString2(char* buffer, unsigned size)
{
    // Fourteen digits and the terminator need 15 bytes; a smaller buffer is left untouched.
    if (!buffer || size < 15)
        return;
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    // The reentrant form is needed because several clients can build requests at once on their own
    // threads.
    if (!::localtime_r(&now, &local))
        return;
    // tm_year counts from 1900 and tm_mon from 0, so March, month 2, is written as 03.
    std::snprintf(buffer, size, "%d%02d%02d%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                  local.tm_hour, local.tm_min, local.tm_sec);
}

// ---- text helpers ---------------------------------------------------------------------------

QByteArray CZQAGENT_WXNP_Polling::getStringInfo(const QString& text)
{
    return text.isNull() ? QByteArray() : text.toUtf8();
}

std::optional<std::string> CZQAGENT_WXNP_Polling::convMACtoNoDot(const char* mac)
{
    // "xx.xx.xx.xx.xx.xx": 17 characters, hex pairs with a dot after each but the last.
    constexpr size_t kLength = 17;
    // Looks at no more than 18 characters, enough to tell that a text is too long.
    if (!mac || strnlen(mac, kLength + 1) != kLength)
        return std::nullopt;
    std::string digits;
    for (size_t i = 0; i < kLength; ++i) {
        const unsigned char c = static_cast<unsigned char>(mac[i]);
        // Positions 2, 5, 8, 11 and 14 must be dots and the other twelve hex digits, whose letter
        // case is kept.
        if (i % 3 == 2) {
            if (c != '.')
                return std::nullopt;
        } else if (!std::isxdigit(c)) {
            return std::nullopt;
        } else {
            digits.push_back(char(c));
        }
    }
    return digits;
}

// Looks up the address under the list's lock. No value means that no item has this MAC; an item
// without an address gives an empty text instead.
std::optional<std::string> CZQAGENT_WXNP_Polling::Get_IP_From_MAC(CZQAGENT_PrinterList& list, const char* mac)
{
    std::optional<std::string> ip;
    list.Lock();
    if (const CZQAGENT_PrinterItem* item = list.FindMAC(mac))
        ip = item->Get_IP_Addr();
    list.UnLock();
    // The pause after a miss comes after the unlock, so other threads can add the device
    // meanwhile.
    if (!ip)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return ip;
}
