// A process that exits while a save job of the engine (libDOX.so as loaded) still recognises
// pages: it starts a searchable multi-page PDF job or an OCR job over the page files given and
// returns from main while they are recognised.
//
//   dox_exit_helper pdf|ocr <output> <page file>...
// Exit code 0, or 2 for bad arguments and 3 when the job could not be started.
#include <DOX/DOX.h>

#include <QDir>
#include <QString>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

struct Str {
    ICMSTR_CLASS* p = nullptr;
    explicit Str(const QString& s) { NEW_CMSTR_CLASS_WSTR_LEN(&p, &s, 1024); }
    ~Str() { DELETE_CMSTR_CLASS(&p); }
};

bool addPage(bool ocr, const QString& input, const QString& output)
{
    const SM_ImageProperty_Struct prop{2480, 3508, 8, 1, 300, 300};
    ISM_IMAGE_INFO* image = nullptr;
    NEW_SM_IMAGE_INFO_PARAM(&image, &prop, &input, &output);
    bool ok = false;
    if (ocr) {
        ok = SM_CreateImageInstanceOCR(image) && SM_ReleaseImageInstanceOCR();
    } else {
        ISM_OPTION_INFO* options = nullptr;
        NEW_SM_OPTION_INFO(&options);
        options->SetRotation(4750);
        ok = SM_CreateImageInstance(image) && SM_ReleaseImageInstance(options);
        DELETE_SM_OPTION_INFO(&options);
    }
    DELETE_SM_IMAGE_INFO(&image);
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4 || (std::strcmp(argv[1], "pdf") != 0 && std::strcmp(argv[1], "ocr") != 0)) return 2;
    const bool ocr = std::strcmp(argv[1], "ocr") == 0;
    const QString output = QString::fromLocal8Bit(argv[2]);
    if (!SM_InitializeSaveModule()) return 3;
    const QString tempFolder = output + ".tmp";
    Str temp(tempFolder);
    if (!QDir().mkpath(tempFolder) || !SM_SetTempFolderPath(temp.p)) return 3;
    if (ocr) {
        SM_SetOCRInfo(SM_FORMAT_TIFF, 4423);
        if (!SM_StartOCR()) return 3;
    } else {
        ISM_XFORM_INFO* x = nullptr;
        NEW_SM_XFORM_INFO(&x);
        x->SetXformType(SM_FORMAT_TIFF, SM_FORMAT_PDF_MULTI);
        x->SetResizeImage(4553);
        x->SetAdjustSkew(4081);
        x->SetAdjustDocumentDirection(4081);
        x->SetImageRotationByPDFTag(4081);
        x->SetPDFCompression(4480);
        x->SetSearchablePDF(4080);
        x->SetOCRLanguage(4423);
        x->SetMaxPDFPrintWidth(100000);
        x->SetMaxPDFPrintLength(100000);
        const bool started = SM_SetXformInformation(x) && SM_StartXform();
        DELETE_SM_XFORM_INFO(&x);
        if (!started) return 3;
    }
    for (int i = 3; i < argc; ++i)
        if (!addPage(ocr, QString::fromLocal8Bit(argv[i]), output)) return 3;
    if (!(ocr ? SM_EndOCR() : SM_EndXform())) return 3;
    // The pages are being recognised now; the process exits in the middle of it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    SM_ProgressInfo_struct progress{};
    if (!SM_GetProgressInfo(&progress)) return 3;
    std::printf("exiting with %u of %u pages saved, finished %d\n", progress.uiSavedFileNum, progress.uiTotalFileNum,
                int(progress.bFinishSaveProcess));
    std::fflush(stdout);
    return 0;
}
