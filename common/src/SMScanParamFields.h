// The scan request's properties listed once, in field order and in setter order, for the record to expand.
#pragma once

#include <cstdint>

// Numeric properties of the scan request: X(name, type), in field order.
#define SM_SCAN_PARAM_NUMBERS(X) \
    X(OutFormat, uint32_t) \
    X(OutFormatAutoDoc, uint32_t) \
    X(OutFormatAutoPic, uint32_t) \
    X(OriginalFormat, uint32_t) \
    X(Index, uint32_t) \
    X(MaxImageWidth, uint32_t) \
    X(MaxImageLength, uint32_t) \
    X(MinPDFPrintWidth, uint32_t) \
    X(MinPDFPrintLength, uint32_t) \
    X(MaxPDFPrintWidth, uint32_t) \
    X(MaxPDFPrintLength, uint32_t) \
    X(UIMode, uint16_t) \
    X(PullPushScan, uint16_t) \
    X(PullPushButtonType, uint16_t) \
    X(DeviceCompression, uint16_t) \
    X(ScanType, uint32_t) \
    X(PaperSize, uint16_t) \
    X(CustomWidth, uint32_t) \
    X(CustomHeight, uint32_t) \
    X(ColorMode, uint16_t) \
    X(AskNextPage, uint16_t) \
    X(ShowSaveDialog, uint16_t) \
    X(Threshold, uint16_t) \
    X(Brightness, int16_t) \
    X(Resolution, uint16_t) \
    X(LargeSizeScan, uint16_t) \
    X(ShowThumbnailWizard, uint16_t) \
    X(ADFRotateRearImage, uint16_t) \
    X(ADFRejection, uint16_t) \
    X(ADFOrientation, uint16_t) \
    X(ADFAsynchronousRead, uint16_t) \
    X(ADFDuplexForAutoScan, uint16_t) \
    X(USM, uint16_t) \
    X(Descreen, uint16_t) \
    X(ReduceShowThrough, uint16_t) \
    X(CuBS, uint16_t) \
    X(AutoImageProcess, uint16_t) \
    X(OCRLanguage, uint16_t) \
    X(SearchablePDF, uint16_t) \
    X(AdjustSkew, uint16_t) \
    X(AdjustDirection, uint16_t) \
    X(CompressionQuality, uint16_t) \
    X(PDFCompression, uint16_t) \
    X(ResizeImage, uint16_t) \
    X(PDFRotationByTag, uint16_t) \
    X(Interface, uint16_t) \
    X(DeviceType, uint16_t) \
    X(DeviceXferType, uint32_t) \
    X(XferTypeAutoBook, uint32_t) \
    X(XferTypeAutoADF, uint32_t) \
    X(XferTypeAutoFAU, uint32_t) \
    X(JPEGXferQuality, uint32_t) \
    X(PVTorvexNumber, uint16_t) \
    X(SOHO, uint32_t)

// String-object properties, in field order.
#define SM_SCAN_PARAM_STRINGS(X) \
    X(OutFileName) \
    X(SoftwareName) \
    X(DeviceName) \
    X(Producer)

// Every setter in the interface order, as the clone copies them.
#define SM_SCAN_PARAM_SETTER_ORDER(NUM, STR, NAME, PTR) \
    PTR(WndHandle) \
    NAME(ProductName) \
    NAME(BonjourName) \
    STR(OutFileName) \
    NUM(OutFormat) \
    NUM(OutFormatAutoDoc) \
    NUM(OutFormatAutoPic) \
    NUM(OriginalFormat) \
    NUM(Index) \
    NUM(MaxImageWidth) \
    NUM(MaxImageLength) \
    NUM(MinPDFPrintWidth) \
    NUM(MinPDFPrintLength) \
    NUM(MaxPDFPrintWidth) \
    NUM(MaxPDFPrintLength) \
    NUM(UIMode) \
    NUM(PullPushScan) \
    NUM(PullPushButtonType) \
    NUM(DeviceCompression) \
    NUM(ScanType) \
    NUM(PaperSize) \
    NUM(CustomWidth) \
    NUM(CustomHeight) \
    NUM(ColorMode) \
    NUM(AskNextPage) \
    NUM(ShowSaveDialog) \
    NUM(Threshold) \
    NUM(Brightness) \
    NUM(Resolution) \
    NUM(LargeSizeScan) \
    NUM(ShowThumbnailWizard) \
    NUM(ADFRotateRearImage) \
    NUM(ADFRejection) \
    NUM(ADFOrientation) \
    NUM(ADFAsynchronousRead) \
    NUM(ADFDuplexForAutoScan) \
    NUM(USM) \
    NUM(Descreen) \
    NUM(CuBS) \
    NUM(ReduceShowThrough) \
    NUM(AutoImageProcess) \
    NUM(OCRLanguage) \
    NUM(SearchablePDF) \
    NUM(AdjustSkew) \
    NUM(AdjustDirection) \
    NUM(CompressionQuality) \
    NUM(PDFCompression) \
    NUM(ResizeImage) \
    NUM(PDFRotationByTag) \
    STR(SoftwareName) \
    STR(DeviceName) \
    STR(Producer) \
    NUM(Interface) \
    NUM(DeviceType) \
    NUM(DeviceXferType) \
    NUM(XferTypeAutoBook) \
    NUM(XferTypeAutoADF) \
    NUM(XferTypeAutoFAU) \
    NUM(JPEGXferQuality) \
    NUM(PVTorvexNumber) \
    NUM(SOHO)
