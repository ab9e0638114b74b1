// The device layer's text constants, its named failure and its error record's test.
#include <VORDAK/PVICA_Constants.h>
#include <VORDAK/PVICA_Error.h>

// Defines the fixed texts that the device layer compares or passes on, the exception that carries
// a name and a reason, and the test that tells one of the layer's own errors. An error is known by
// domain and code together, which is why the layer and the driver have separate domain texts here.
const char PVICA_ERROR_DOMAIN_PVICA[] = "ostrelhq.zq.pictavo2.pvica";
const char PVICA_ERROR_DOMAIN_ICADRIVER[] = "ostrelhq.zq.pictavo2.icadriver";
const char PVICA_NIMBREL_FILE_PATH[] = "Contents/Library/LoginItems/Nimbrel.app";
const char PVICA_STR_FINALIZE_QUEUE_PVICA[] = "ostrelhq.zq.pictavo2.pvica.finalize.queue";
const char PVICA_STR_BONJOUR_SERVICE_NAME[] = "bonjourServiceName";
const char PVICA_STR_IP_ADDRESS[] = "ipAddress";
const char PVICA_MESSAGE_PV_KEY[] = "AppName";
const char PVICA_MESSAGE_PV_OBJ[] = "Ostrel ZQ Pictavo";
const char PVICA_QNRT_KEY_CONNECTION[] = "Connection";
const char PVICA_QNRT_KEY_DEVICE_NAME[] = "DeviceName";
const char PVICA_QNRT_KEY_EVENTDATA[] = "EventData";
const char PVICA_QNRT_KEY_FILEID[] = "FileID";
const char PVICA_QNRT_KEY_PORTNAME[] = "PortName";
const char PVICA_QNRT_KEY_VERSION[] = "Version";
const char PVICA_QNRT_KEY_EVENTTIME[] = "EventTime";
const char PVICA_QNRT_VAL_CONNECTION_USB[] = "USB";
const char PVICA_QNRT_VAL_CONNECTION_LAN[] = "LAN";
// This text and the next two are matched as prefixes of an error's description by
// CZQPV_ICAUtility, so a notice has to begin with them exactly, case included.
const char PVICA_MPDF_STR_NOTIFICATION_START[] = "CCAP_MULTIPAGE_SCAN_START";
const char PVICA_MPDF_STR_NOTIFICATION_END[] = "CCAP_MULTIPAGE_SCAN_END";
const char PVICA_STR_NW_PUSH_SCAN[] = "ERROR: Network Push Scan";
const char PVICA_CAP_TYP[] = "type";
const char PVICA_CAP_VAL[] = "value";
const char OSTREL_ZQ_BUTTON_EVNET_KEY[] = "OSTREL_ZQ_BUTTON_EVNET_KEY";
const char PVICA_STR_NOTIFICATION_BUTTON[] = "PVICA_Notification_Button";
const char PVICA_STR_NOTIFICATION_ERROR[] = "PVICA_Notification_Error";
const char PVICA_ICADRIVER_13S_BEFORE[] = "Ostrel ZQScanner?.app";

// Makes two arrays for a name X: PVICA_CCAP_MSG_X with the text "CCAP_X", and PVICA_CCAP_TYP_X,
// whose text is the same for all names.
#define PVICA_DEFINE_CCAP(name) \
    const char PVICA_CCAP_MSG_##name[] = "CCAP_" #name; \
    const char PVICA_CCAP_TYP_##name[] = "TWON_ONEVALUE";
// The list drives the definitions, so a name added to it is defined here without another edit.
PVICA_CCAP_LIST(PVICA_DEFINE_CCAP)

#define PVICA_DEFINE_CVF(name) const char PVICA_CVF_NAME_##name[] = "CVF_" #name;
PVICA_CVF_LIST(PVICA_DEFINE_CVF)

const char* const PVICA_Exception::GenericException = "NSGenericException";
// These names are spelled as Foundation spells its exceptions, so that they compare equal as text.
const char* const PVICA_Exception::RangeException = "NSRangeException";
const char* const PVICA_Exception::InvalidArgumentException = "NSInvalidArgumentException";
const char* const PVICA_Exception::InternalInconsistencyException = "NSInternalInconsistencyException";
const char* const PVICA_Exception::MallocException = "NSMallocException";
const char* const PVICA_Exception::ObjectInaccessibleException = "NSObjectInaccessibleException";
const char* const PVICA_Exception::ObjectNotAvailableException = "NSObjectNotAvailableException";
const char* const PVICA_Exception::DestinationInvalidException = "NSDestinationInvalidException";
const char* const PVICA_Exception::PortTimeoutException = "NSPortTimeoutException";
const char* const PVICA_Exception::InvalidSendPortException = "NSInvalidSendPortException";
const char* const PVICA_Exception::InvalidReceivePortException = "NSInvalidReceivePortException";
const char* const PVICA_Exception::PortSendException = "NSPortSendException";
const char* const PVICA_Exception::PortReceiveException = "NSPortReceiveException";
const char* const PVICA_Exception::OldStyleException = "NSOldStyleException";

// The joined text, such as "NSRangeException: index 5", is made once and kept as UTF-8 bytes in
// the object, so a pointer into it stays valid as long as the exception lives.
PVICA_Exception::PVICA_Exception(const QString& name, const QString& reason)
    : m_name(name), m_reason(reason), m_what((name + QStringLiteral(": ") + reason).toUtf8())
{
}

bool PVICA_Error::isPVICA(uint32_t c) const
{
    // The code is widened, not cut: a record with code -1 does not match 4294967295. A driver
    // error with the same number fails on the domain.
    return code == int64_t(c) && domain == QLatin1String(PVICA_ERROR_DOMAIN_PVICA);
}
