// The engine's one road to the page-analysis library: PDF documents, OCR text output, skew and
// text-direction correction and JPEG decoding. One library document at a time per object.
#pragma once

#include <Brask/Brask.h>

#include <cstdint>

#include "DOX/DOX.h"
#include <Brevik/Brevik.h>

namespace dox {

// The library's calls as the engine makes them; tests may put others in their place.
struct KobCalls {
    int32_t (*changepath)(const char*);
    int32_t (*exmodeset)(int32_t, uint32_t, uint32_t);
    int32_t (*exopen)(const char*, uint32_t, int32_t);
    int32_t (*submodeset)(int32_t, const void*);
    int32_t (*changeoption)(uint32_t);
    int32_t (*spmake)(const PATIMG*, const PATIMG_RECT*);
    int32_t (*addimage)(const char*);
    int32_t (*thumbnail)(const uint8_t*, uint32_t, int32_t, int32_t, int32_t, int32_t);
    int32_t (*exclose)(uint32_t*);
    int32_t (*spdetect)(const PATIMG*, int32_t*, double*);
    int32_t (*spcorrect)(const PATIMG*, PATIMG*, int32_t, double);
    int32_t (*jpegdecode)(const char*, int32_t, PATIMG*);
    int32_t (*freeimage)(PATIMG*);
    // Pages prepared ahead on other threads; null in a stand-in without them (pages then go one
    // at a time).
    int32_t (*spprepare)(const PATIMG*, uint32_t, int32_t*);
    int32_t (*addimageprepare)(const char*, uint32_t, int32_t*);
    int32_t (*spcommit)(int32_t);
    int32_t (*spdrop)(int32_t);
};
// The library itself.
const KobCalls& LibraryKobCalls();
// Replaces the calls for every PDFXform (null restores the library's).
void SetKobCallsForTest(const KobCalls* calls);

// Resolution from 75 to 600 dpi and at most 10200 pixels a side: pages the library can analyse.
bool WithinAnalysisLimits(double xDpi, double yDpi, double width, double height);

class PDFXform {
public:
    PDFXform() = default;
    ~PDFXform();
    PDFXform(const PDFXform&) = delete;
    PDFXform& operator=(const PDFXform&) = delete;

    StatusCode Initialize(const ICMSTR_CLASS* dictionaryFolder, int8_t ocr);
    // Ends a document still open (an analysis-only one of the correction road, or one that a
    // failing job left), so that nothing is left behind in the library.
    StatusCode Close();

    // PDF road.
    StatusCode PreparePDFXform(const ISM_XFORM_INFO* settings, const ISM_IMAGE_INFO* image);
    StatusCode ExecXferPatImgData(const PATIMG* page, uint32_t pageIndex, uint16_t rotationCode);
    StatusCode ExecXferJpegData(const ICMSTR_CLASS* jpegPath, uint32_t pageIndex, uint16_t rotationCode);
    StatusCode FinishPDFXform();
    StatusCode SetThumbnail(const PATIMG* page, const ICMSTR_CLASS* thumbnailFile, int8_t freePage);

    // Correction road.
    StatusCode PrepareAdjustSkewAndMXR(const ISM_XFORM_INFO* settings, const ISM_IMAGE_INFO* image);
    StatusCode ExecAdjustSkewAndMXR(const PATIMG* src, PATIMG* dst, int8_t* corrected);
    StatusCode FinishAdjustSkewAndMXR(PATIMG* dst);
    StatusCode ExecMXRforThumbnail(const PATIMG* src, PATIMG* dst, int8_t* corrected);

    StatusCode DecodeJpegFile(const ICMSTR_CLASS* path, PATIMG* page);
    StatusCode FreeDecodedPatImage(PATIMG* page);

    // OCR road.
    StatusCode PrepareOCR(uint32_t inputFormat, uint32_t language, const ISM_IMAGE_INFO* image);
    StatusCode ExecXferPatImgDataOCR(const PATIMG* page);
    StatusCode ExecXferJpegDataOCR(const ICMSTR_CLASS* jpegPath);
    StatusCode FinishOCR();

    // Pages prepared ahead: the work of ExecXferPatImgData, ExecXferJpegData and
    // ExecXferPatImgDataOCR on any thread while the document is open, several pages at once; each
    // page is held by the library under its handle until CommitPage writes it (in the order of
    // those calls) or DropPage forgets it.
    static bool CanPrepareAhead();
    StatusCode PrepareXferPatImgData(const PATIMG* page, uint32_t pageIndex, uint16_t rotationCode,
                                     int32_t* handle) const;
    StatusCode PrepareXferJpegData(const ICMSTR_CLASS* jpegPath, uint32_t pageIndex, uint16_t rotationCode,
                                   int32_t* handle) const;
    StatusCode PrepareXferPatImgDataOCR(const PATIMG* page, int32_t* handle) const;
    StatusCode CommitPage(int32_t handle, bool ocr);
    void DropPage(int32_t handle);

    static StatusCode GetOption(uint32_t* options, const ISM_XFORM_INFO* settings, int pageIndex,
                                uint16_t rotationCode, const PATIMG* page);
    static StatusCode GetCreatorString(ICMSTR_CLASS* out, const ISM_XFORM_INFO* settings);
    // Language code 0 (none chosen) is the default language, 4423.
    static StatusCode GetOCRSetting(uint32_t code, uint32_t* value1, uint32_t* value2);
    static StatusCode TranslateKOBErrorCode(long result);
    static StatusCode TranslateKOBErrorCodeOCR(long result);

    const ISM_XFORM_INFO* KeptSettings() const { return m_pXformInfo; }
    bool DocumentOpen() const { return m_bDocumentOpen; }

private:
    StatusCode OpenKOBModule(const ISM_XFORM_INFO* settings, const ISM_IMAGE_INFO* image);
    StatusCode OpenKOBModuleOCR(uint32_t language, const ISM_IMAGE_INFO* image);
    StatusCode AdjustSkewAndMXRCore(const PATIMG* src, PATIMG* dst, bool skew, bool direction, int8_t* corrected);
    StatusCode keepClones(const ISM_XFORM_INFO* settings, const ISM_IMAGE_INFO* image);
    void deleteClones();
    StatusCode turnLandscape(const PATIMG* page, PATIMG* turned, uint16_t* rotationCode) const;
    // With a handle the page is prepared ahead, else written at once.
    StatusCode xferPatImgData(const PATIMG* page, uint32_t pageIndex, uint16_t rotationCode, int32_t* handle) const;
    StatusCode xferJpegData(const ICMSTR_CLASS* jpegPath, uint32_t pageIndex, uint16_t rotationCode,
                            int32_t* handle) const;

    ISM_IMAGE_INFO* m_pImageInfo = nullptr;
    ISM_XFORM_INFO* m_pXformInfo = nullptr;
    bool m_bDocumentOpen = false;
    uint32_t m_documentOptions = 0;  // the options the document was opened with
};

}  // namespace dox
