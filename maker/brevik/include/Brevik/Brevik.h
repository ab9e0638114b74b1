// Brevik: page analysis (text direction, skew, text recognition), JPEG decoding and PDF / text
// output for the save engine. One document is open at a time; the calls are serialised inside,
// except the preparation of pages ahead (KOBC_spprepare, KOBC_addimageprepare), which may run on
// several threads at once, each recognising a page of its own.
//
// Every call returns a signed 32-bit result: 0 or more is success, a negative value one of the
// KOB_ERR_* codes below.
#pragma once

#include <cstddef>
#include <cstdint>

#include <Brevik/PageImage.h>

#if defined(BREVIK_BUILDING)
#define BREVIK_API extern "C" __attribute__((visibility("default")))
#else
#define BREVIK_API extern "C"
#endif

#ifndef OSTREL_PATIMG_RECT_DEFINED
#define OSTREL_PATIMG_RECT_DEFINED
// A rectangle of a page in pixels (right and bottom exclusive). The library ignores it: the whole
// page is always used.
struct PATIMG_RECT {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};
#endif

// Results.
constexpr int32_t KOB_OK = 0;
constexpr int32_t KOB_ERR_FILE = -1001;        // a file could not be created, read or written, or holds no usable image
constexpr int32_t KOB_ERR_MEMORY = -1002;      // not enough memory
constexpr int32_t KOB_ERR_PARAMETER = -1003;   // a bad argument, or a call that needs an open document without one
constexpr int32_t KOB_ERR_DICTIONARY = -1004;  // the language data needed for recognition was not found
constexpr int32_t KOB_ERR_RECOGNITION = -1005; // the recognition engine failed on a page

// Document modes of KOBC_exmodeset.
constexpr int32_t KOB_MODE_PDF = 0;            // PDF, standard compression
constexpr int32_t KOB_MODE_OCR_TEXT = 1;       // recognised text into one UTF-8 text file
constexpr int32_t KOB_MODE_PDF_HIGH = 2;       // PDF, high compression

// Option bits of KOBC_exopen and KOBC_changeoption.
constexpr uint32_t KOB_OPTION_SEARCHABLE = 0x001; // an invisible text layer over each page
constexpr uint32_t KOB_OPTION_DESKEW = 0x002;     // straighten slanted pages
constexpr uint32_t KOB_OPTION_DIRECTION = 0x004;  // show each page with its text upright
constexpr uint32_t KOB_OPTION_ROTATE_ON = 0x100;  // page rotation by the bits 0x600:
constexpr uint32_t KOB_OPTION_ROTATE_MASK = 0x700; // 0x100 none, 0x700 90, 0x500 180, 0x300 270 degrees clockwise

// Kinds of KOBC_submodeset and their records.
constexpr int32_t KOB_SUBMODE_BWPAGE = 0;
constexpr int32_t KOB_SUBMODE_PDFINFO = 150;
constexpr int32_t KOB_SUBMODE_OCROUTPUT = 151;

// Kind 150: the creator and producer texts of the PDF (each UTF-8 in a zero-filled 64-byte buffer).
struct KOB_PDFINFO_RECORD {
    uint16_t version;       // 1
    uint16_t size;          // 16
    uint32_t fields;        // 17
    const char* creator;
    const char* producer;
};
// Kind 151: the path of the OCR text output (UTF-8).
struct KOB_OCROUTPUT_RECORD {
    uint16_t version;       // 1
    uint16_t size;          // 8
    const char* path;
};
// Kind 0: marks a tiny black-and-white page (value 0 before it, 5 after it); accepted and ignored.
struct KOB_BWPAGE_RECORD {
    uint16_t version;       // 1
    uint16_t size;          // 8
    uint32_t value;
};

// The folder of the dictionaries (UTF-8, at most 1023 bytes). Language data is looked up in its
// "tessdata/" subfolder, then in $TESSDATA_PREFIX, then in the system's tesseract data folder.
BREVIK_API int32_t KOBC_changepath(const char* folder);
// The mode and the language (two values) of the next document.
BREVIK_API int32_t KOBC_exmodeset(int32_t mode, uint32_t language1, uint32_t language2);
// Opens a document: in a PDF mode with a path, the PDF file to write (it appears at the path, complete,
// when the document is closed); with a null path, an analysis-only document. An open document is
// replaced: a PDF with pages is completed first, one without pages is dropped.
BREVIK_API int32_t KOBC_exopen(const char* path, uint32_t options, int32_t unused);
BREVIK_API int32_t KOBC_submodeset(int32_t kind, const void* record);
// The options of the following pages.
BREVIK_API int32_t KOBC_changeoption(uint32_t options);
// Adds a page image (PDF) or appends its recognised text (OCR text mode).
BREVIK_API int32_t KOBC_spmake(const PATIMG* page, const PATIMG_RECT* rect);
// Adds a JPEG file as the next page, its bytes unchanged (PDF), or appends its text (OCR text mode).
BREVIK_API int32_t KOBC_addimage(const char* jpegPath);
// Pages prepared ahead, so that several pages of the open document (PDF or OCR text) are analysed,
// recognised and encoded at once on threads of the caller's: each call works on its own page,
// outside the library's lock, with the page options given (as by KOBC_changeoption; ignored in OCR
// text mode), and names the prepared page by a handle (> 0). KOBC_spcommit writes it into the
// document (the pages go in the order of those calls, each with the thumbnail given before it);
// KOBC_spdrop forgets it. Closing or replacing the document forgets the pages still held, and a
// preparation that ends after that fails with KOB_ERR_PARAMETER.
BREVIK_API int32_t KOBC_spprepare(const PATIMG* page, uint32_t options, int32_t* handle);
BREVIK_API int32_t KOBC_addimageprepare(const char* jpegPath, uint32_t options, int32_t* handle);
BREVIK_API int32_t KOBC_spcommit(int32_t handle);
BREVIK_API int32_t KOBC_spdrop(int32_t handle);
// A JPEG thumbnail for the next page.
BREVIK_API int32_t KOBC_PDFthumbnail(const uint8_t* jpegBytes, uint32_t size, int32_t width, int32_t height,
                                     int32_t color, int32_t count);
// Completes and closes the document's file.
BREVIK_API int32_t KOBC_exclose(uint32_t* unused);
// Detects the text direction (the counter-clockwise turn in degrees, 0/90/180/270, that puts the
// text upright; 0 when unsure) and the slant (radians) of a page. A null pointer skips that detection.
BREVIK_API int32_t KOBD_spdetect(const PATIMG* page, int32_t* direction, double* angle);
// Turns the page counter-clockwise by direction degrees (a multiple of 90) and straightens it by
// the angle detected by KOBD_spdetect. The destination's pixels belong to the library
// (KOBF_spfreeimage).
BREVIK_API int32_t KOBF_spcorrect(const PATIMG* source, PATIMG* destination, int32_t direction, double angle);
// Decodes a JPEG file: gray to type 8, colour and CMYK to blue-green-red 0x88; resolution from the
// file (JFIF, then Exif), else 300 dpi. The pixels belong to the library (KOBF_spfreeimage).
BREVIK_API int32_t KOBF_spJPEGdecode(const char* jpegPath, int32_t unused, PATIMG* destination);
// Frees pixels the library made and clears the data pointer.
BREVIK_API int32_t KOBF_spfreeimage(PATIMG* page);
