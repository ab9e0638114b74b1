// The device layer as the scan engine's neighbour: each member calls the layer's scan operation
// of the same name. The engine holds the layer's device record only as an opaque reference.
#include "TAVAdapters.h"

#include <VORDAK/CZQPV_ICAScanner.h>
#include <VORDAK/PVICA_Constants.h>

#include <QSizeF>

namespace tav {

namespace {

CZQPV_ICADevicePtr recordOf(const DeviceRef& device) { return std::static_pointer_cast<CZQPV_ICADevice>(device); }

class VordakDeviceLayerImpl final : public IDeviceLayer {
public:
    std::optional<QStringList> GetDSNames(PVICA_ErrorPtr* error) override
    {
        return CZQPV_ICAScanner::PVICA_GetDSNames(error);
    }

    DeviceRef GetScanDevice(const QString& name, const ISM_SCAN_PARAM* request, PVICA_ErrorPtr* error) override
    {
        return CZQPV_ICAScanner::PVICA_GetScanDevice(name, request, error);
    }

    bool RequestScan(const DeviceRef& device, const ISM_SCAN_PARAM* request, const ScanSize& size,
                     const QString& savePath, PVICA_ErrorPtr* error) override
    {
        // The engine has checked that both lengths fit the layer's pixel counts.
        const QSizeF pixels(static_cast<double>(size.width), static_cast<double>(size.height));
        return CZQPV_ICAScanner::PVICA_RequestScan(recordOf(device), request, &pixels, savePath, error);
    }

    PageRecordPtr GetImageProperty(const DeviceRef& device, const ISM_SCAN_PARAM* request,
                                   PVICA_ErrorPtr* error) override
    {
        const CZQPV_ICAIMAGEPROPERTYPtr record = CZQPV_ICAScanner::PVICA_GetImageProperty(recordOf(device), request, error);
        if (!record)
            return nullptr;
        // Not make_shared: its tag object is a unique symbol that the library would export.
        std::shared_ptr<PageRecord> page(new PageRecord);
        page->imagePath = record->imageURL;
        page->imageProperty = record->imageProperty;
        page->imageType = record->imageType;
        page->autoDetect = static_cast<int32_t>(record->autoDetect);
        page->docAutoDetect = static_cast<int32_t>(record->docAutoDetect);
        page->isAlreadyAutoImageProcess = record->isAlreadyAutoImageProcess;
        return page;
    }

    bool SetEvent(const DeviceRef& device, int32_t event, PVICA_ErrorPtr* error) override
    {
        return CZQPV_ICAScanner::PVICA_SetEvent(recordOf(device), static_cast<PVICA_SETEVENT_TYPE>(event), error);
    }

    std::optional<DeviceStatus> GetStatus(const DeviceRef& device, PVICA_ErrorPtr* error) override
    {
        const CZQPV_ICAStatusPtr snapshot = CZQPV_ICAScanner::PVICA_GetStatus(recordOf(device), error);
        if (!snapshot)
            return std::nullopt;
        DeviceStatus s;
        s.progress = snapshot->progress;
        s.scanStatus = snapshot->scanStatus;
        s.scanStatusMsg = snapshot->scanStatusMsg;
        s.scanStatusProgressInfo = snapshot->scanStatusProgressInfo;
        s.scanStatusCancelButton = snapshot->scanStatusCancelButton;
        s.scanPage = snapshot->scanPage;
        return s;
    }

    QString DriverErrorDomain() const override { return QString::fromUtf8(PVICA_ERROR_DOMAIN_ICADRIVER); }
};

}  // namespace

IDeviceLayer* VordakDeviceLayer()
{
    static VordakDeviceLayerImpl layer;
    return &layer;
}

}  // namespace tav
