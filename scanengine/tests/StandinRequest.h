// The scan request of one A4 colour page at 300 dpi from the stand-in scanner's flatbed, shared
// by the end-to-end tests and the benchmark.
#pragma once

#include <Brask/SMScanParam.h>

#include <QString>

#include <cstdint>

inline ISM_SCAN_PARAM* NewStandinA4Request(uint32_t format, const char* model)
{
    ISM_SCAN_PARAM* p = nullptr;
    NEW_SM_SCAN_PARAM(&p);
    p->SetProductName(model);
    p->SetUIMode(4081);
    p->SetPullPushScan(4770);
    p->SetInterface(4720);
    p->SetScanType(4160);
    p->SetResolution(4284);   // 300 dpi
    p->SetColorMode(4220);    // colour
    p->SetPaperSize(4258);    // A4
    p->SetMaxImageWidth(0xFFFFFFFF);
    p->SetMaxImageLength(0xFFFFFFFF);
    p->SetDeviceCompression(4081);
    p->SetLargeSizeScan(4081);
    p->SetAutoImageProcess(4081);
    p->SetPVTorvexNumber(4);
    p->SetIndex(1);
    p->SetOutFormat(format);
    p->SetResizeImage(4553);
    p->SetCompressionQuality(4462);
    p->SetAdjustSkew(4081);
    p->SetAdjustDirection(4081);
    p->SetSearchablePDF(4081);
    p->SetPDFCompression(4480);
    p->SetMaxPDFPrintWidth(100000);
    p->SetMaxPDFPrintLength(100000);
    const QString software = QStringLiteral("Pictavo2");
    // The device layer finds the device by the request's device name.
    const QString deviceName = QString::fromLatin1(model);
    p->SetSoftwareName(&software);
    p->SetDeviceName(&deviceName);
    return p;
}
