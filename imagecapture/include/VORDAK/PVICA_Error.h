// The device layer's error record, its codes, the driver codes it knows and its named failures.
#pragma once

#include <VORDAK/VORDAKExport.h>

#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <exception>
#include <memory>

// An error of the device layer: its own domain with the codes below, or the scanner driver's
// domain with the driver's own (negative) code. Thrown by value inside the layer as well.
struct VORDAK_CLASS PVICA_Error {
    QString domain;
    int64_t code = 0;
    QVariantMap userInfo;
    QString localizedDescription;

    bool isPVICA(uint32_t c) const;   // of the layer's domain with that code
};
using PVICA_ErrorPtr = std::shared_ptr<const PVICA_Error>;

// Codes of the layer's domain.
namespace PVICA_Code {
inline constexpr uint32_t NoWayToDevice = 0xF9200;          // pull/push and interface name no device; driver -9922
inline constexpr uint32_t BadPageExtension = 0xF9300;
inline constexpr uint32_t ImageTooLarge = 0xF9400;
inline constexpr uint32_t ImageTooLarge10208 = 0xF9401;
inline constexpr uint32_t ImageTooLarge10208x14032 = 0xF9402;
inline constexpr uint32_t ScanParameterObject = 0xF9801;
inline constexpr uint32_t OutOfMemory = 0xF9810;
inline constexpr uint32_t BandPageWrite = 0xF9811;
inline constexpr uint32_t USBNotFound = 0xF9C00;
inline constexpr uint32_t USBCallbackTimeout = 0xF9C01;
inline constexpr uint32_t NetworkNotFound = 0xF9D00;
inline constexpr uint32_t NetworkCallbackTimeout = 0xF9D01;
inline constexpr uint32_t MissingArgument = 0xFCA01;
inline constexpr uint32_t NetworkPushScan = 0xFCA06;         // dropped by every public operation
inline constexpr uint32_t FeatureValueMissing = 0xFCA07;       // a setting the unit does not offer
inline constexpr uint32_t AgentNotReached = 0xFCA08;
inline constexpr uint32_t NetworkSettingsNotSaved = 0xFCA09; // the network-selector file could not be written
inline constexpr uint32_t ExceptionOther = 0xFCA10;
inline constexpr uint32_t ExceptionGeneric = 0xFCA11;
inline constexpr uint32_t ExceptionRange = 0xFCA12;
inline constexpr uint32_t ExceptionInvalidArgument = 0xFCA13;
inline constexpr uint32_t ExceptionInternalInconsistency = 0xFCA14;
inline constexpr uint32_t ExceptionObjectInaccessible = 0xFCA15;
inline constexpr uint32_t ExceptionObjectNotAvailable = 0xFCA16;
inline constexpr uint32_t ExceptionDestinationInvalid = 0xFCA17;
inline constexpr uint32_t ExceptionInvalidSendPort = 0xFCA19;
inline constexpr uint32_t ExceptionInvalidReceivePort = 0xFCA20;
inline constexpr uint32_t ExceptionPortSend = 0xFCA21;       // also the port time-out
inline constexpr uint32_t ExceptionPortReceive = 0xFCA22;
inline constexpr uint32_t ExceptionOldStyle = 0xFCA23;
inline constexpr uint32_t DriverDialogUnavailable = 0xFCA24;  // the process has no windows for the driver dialog
inline constexpr uint32_t NoSupportedModel = 0xFE600;
inline constexpr uint32_t NetworkPullNotSelected = 0xFF800;
}  // namespace PVICA_Code

// Driver codes with a meaning to the layer.
namespace PVICA_DriverCode {
inline constexpr int64_t NoWayToDevice = -9922;
inline constexpr int64_t BusyOnOpen1 = -9925;
inline constexpr int64_t BusyOnOpen2 = -9926;
}  // namespace PVICA_DriverCode

// A named failure raised inside the layer's workers; the operations turn it into an error by its
// name (see CZQPV_ICAUtility::errorWithException).
class VORDAK_CLASS PVICA_Exception : public std::exception {
public:
    PVICA_Exception(const QString& name, const QString& reason = QString());
    const QString& name() const { return m_name; }
    const QString& reason() const { return m_reason; }
    const char* what() const noexcept override { return m_what.constData(); }

    static const char* const GenericException;
    static const char* const RangeException;
    static const char* const InvalidArgumentException;
    static const char* const InternalInconsistencyException;
    static const char* const MallocException;
    static const char* const ObjectInaccessibleException;
    static const char* const ObjectNotAvailableException;
    static const char* const DestinationInvalidException;
    static const char* const PortTimeoutException;
    static const char* const InvalidSendPortException;
    static const char* const InvalidReceivePortException;
    static const char* const PortSendException;
    static const char* const PortReceiveException;
    static const char* const OldStyleException;

private:
    QString m_name;
    QString m_reason;
    QByteArray m_what;
};
