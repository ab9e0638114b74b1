// The push-scan notify client of one network device: on a thread of its own it registers this
// computer with the device, polls it, acknowledges a panel-button press and launches the
// application with the button event.
#pragma once

#include "AgentContext.h"
#include "CZQAGENT_ButtonInfo.h"
#include "CZQAGENT_WXNP_Transfer.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class CZQAGENT_PrinterList;

// The address request a client makes before each cycle; the resolver fills in flag 1 and the
// address when it knows one.
struct CZQAGENT_BonjourRequest {
    int flag = 0;
    QString bonjourName;
    QString ip;
};
using CZQAGENT_BonjourResolver = std::function<void(CZQAGENT_BonjourRequest&)>;

// Notify sub-commands and the statuses the cycle knows.
enum : uint16_t {
    kNotifyInquire = 0,
    kNotifyRegister = 1,
    kNotifyPolling = 2,
    kNotifyUpdate = 3,
    kNotifyCancel = 4,
    kNotifyAcknowledge = 5,
};
enum : uint16_t {
    kNotifyStatusOK = 0,
    kNotifyStatusNotRegistered = 1,
    kNotifyStatusUpdate = 2,
    kNotifyStatusBusy = 3,
    kNotifyStatusEnd = 0x100,
    kNotifyStatusEvent = 0x8000,
    kNotifyStatusFailed = 0xFFFF,   // no reply, a refusal, a short reply
};
// States of the cycle.
enum : uint32_t {
    kStateInquire = 0,
    kStateRegister = 1,
    kStatePolling = 2,
    kStateUpdate = 3,
    kStateButton = 4,
};

class CZQAGENT_WXNP_Polling {
public:
    static constexpr int kReplyBufferSize = 292;
    static constexpr int kIntDataCapacity = 256;
    static constexpr int kLabelSize = 64;

    explicit CZQAGENT_WXNP_Polling(nimbrel::AgentContext context = nimbrel::AgentContext::fromEnvironment());
    ~CZQAGENT_WXNP_Polling();   // stops and joins a running thread
    CZQAGENT_WXNP_Polling(const CZQAGENT_WXNP_Polling&) = delete;
    CZQAGENT_WXNP_Polling& operator=(const CZQAGENT_WXNP_Polling&) = delete;

    void setPollingInfo(const QString& bonjourName, const QString& latest, const QString& model);
    void setEventSize(std::optional<int> size);
    void setBundleVersion(const QString& version);
    void setBonjourResolver(CZQAGENT_BonjourResolver resolver) { m_resolver = std::move(resolver); }

    const QString& getBonjourName() const { return mBonjourName; }
    QString getIP() const;
    const QString& getLatestAddress() const { return mLatestAccess; }
    bool isBonjour() const { return mBonjourSearch; }
    uint8_t threadStatus() const { return mThreadStatus.load(); }

    // Starts the thread; only when none runs (a thread status of 0 or 2).
    void detatchPollingThread();
    // Asks the thread to stop, without waiting.
    void requestStop() { mStopFlg.store(true); }
    // Asks the thread to stop and waits, 10 ms at a time, until it has ended.
    void deletePollingThread();

    // One cycle of the state machine (public for tests that drive it on their own thread).
    uint16_t pollingMain(int socket);

    // The exchanges (flag 0: the stamp of the last register reply goes into the request).
    uint16_t notify_Inquire(int socket);
    uint16_t notify_Register(int socket, char flag = 0);
    uint16_t notify_Polling(int socket, char flag = 0);
    uint16_t notify_Update(int socket, char flag = 0);
    uint16_t notify_Cancel(int socket, char flag = 0);

    // Rebuilds the host label when the computer name changed; 1 on success. *changed: 0 kept,
    // 1 the name changed, 2 the first label.
    char renewComptureName(char* changed);
    QString getComputerName() const;
    // Writes "YYYYMMDDhhmmss" of the local time and a NUL into `buffer` when `size` allows it.
    static void getCurDateTimeString2(char* buffer, unsigned size);

    // Button event and launch.
    bool setButtonInfo();
    QString deviceName() const;
    static QString getZQPictavoAppPath();
    bool launchPushScanApplication();
    // The maker's older scanning application for a model ("Tidewell Box").
    static char largeToSmall(char c);
    static void largeToSmallStr(char* text);
    static bool IsExistApp(const char* path);
    static bool LaunchApp(const char* path);
    static bool getTidewellBoxPath(char* out, const char* model);   // out: 1024 bytes
    static bool launchTidewellBox(const char* model);
    static bool isTidewellBoxInstalled(const char* model);

    // Text helpers for the discovery's device list.
    // The UTF-8 form of `text`; null for a null text.
    static QByteArray getStringInfo(const QString& text);
    // The twelve hex digits of a MAC text of six two-digit pairs joined by dots; nothing for a
    // text of any other form.
    static std::optional<std::string> convMACtoNoDot(const char* mac);
    // Under the list's lock, the IP text of the first device with that MAC text; when there is
    // none, nothing after a pause of 100 ms.
    static std::optional<std::string> Get_IP_From_MAC(CZQAGENT_PrinterList& list, const char* mac);

    // What the tests look at.
    uint32_t notifyState() const { return mNotifyState; }
    uint32_t stamp() const { return mStamp; }
    const uint8_t* hostLabel() const { return mCName; }
    const std::optional<CZQAGENT_ButtonInfo>& buttonInfo() const { return mButtonInfo; }
    QByteArray keptInterruptData() const;

private:
    void startPolling();
    void getIP_FromBonjourName();
    void sleep(unsigned seconds);
    bool stopRequested() const { return mStopFlg.load(); }

    // One exchange of a notify request built by the layout of this client's event size.
    struct Reply;
    uint16_t exchange(int socket, uint16_t subCommand, Reply* reply);
    uint16_t exchangeWith(int socket, uint16_t subCommand, const uint8_t* interruptHead, Reply* reply);
    uint16_t acknowledge(int socket, const Reply& pollReply);
    // The request of a sub-command in host order, with the next sequence number.
    std::vector<uint8_t> buildRequest(uint16_t subCommand, const uint8_t* interruptHead);
    int replyBufferSize(uint16_t subCommand) const;

    nimbrel::AgentContext m_context;
    CZQAGENT_WXNP_Transfer m_transfer;
    CZQAGENT_BonjourResolver m_resolver;
    std::thread m_thread;

    std::atomic<bool> mStopFlg {false};
    std::atomic<uint8_t> mThreadStatus {0};
    uint32_t mStamp = 0;
    uint32_t mNotifyState = kStateInquire;
    uint8_t mIntData[kIntDataCapacity] = {};
    uint32_t mIntDataSize = 0;
    uint16_t mPacketID = 0;
    QString mBonjourName;
    QString mIP;
    QString mLatestAccess;
    QString mMDL;
    bool mBonjourSearch = false;
    uint32_t mEventSize = 16;
    uint8_t mCName[kLabelSize] = {};
    QString mBundleVersion;
    QString mHostName;
    bool mHasHostName = false;
    std::optional<CZQAGENT_ButtonInfo> mButtonInfo;
};
