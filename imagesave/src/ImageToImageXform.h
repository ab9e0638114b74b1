// The engine's converter between image files, and between image files and page images,
// over the project's image layer. One conversion at a time per instance:
// Initialize, SetTempFolderPath, one Prepare / Exec / Finish triple, Terminate.
#pragma once

#include <Brask/Brask.h>

#include <memory>
#include <mutex>
#include <string>

#include "DOX/DOX.h"
#include "ExifWriter.h"
#include "RawStream.h"
#include "ostrel/imageio/imageio.h"

namespace dox {

// File type of an output format code; Unknown for codes the image layer does not write
// (PICT, PDF, the page image).
ostrel::imageio::FileType SelectFileFormat(uint32_t code);
// JPEG quality (0-100) of an image compression code: 4460 -> 42, 4461 -> 67, else 99.
int JpegQualityFor(int16_t compressionCode);
// Clockwise angle of a page rotation code: 4751 -> 90, 4752 -> 180, 4753 -> 270, else 0.
int RotationAngleFor(int16_t rotationCode);

class ImageToImageXform {
public:
    ImageToImageXform();
    ~ImageToImageXform();
    ImageToImageXform(const ImageToImageXform&) = delete;
    ImageToImageXform& operator=(const ImageToImageXform&) = delete;

    StatusCode Initialize();
    StatusCode Terminate();
    StatusCode SetTempFolderPath(const ICMSTR_CLASS* folder);
    ISM_IMAGE_INFO* GetImageInfo() const { return m_pImageInfo; }
    StatusCode GetErrorMessage();
    void SetErrorMessage(StatusCode code);

    // File to file. Output 4321 needs the page's options, with the Exif texts made
    // (SaveModuleCore::MakeExifInfo): the engine's block goes into the JPEG as it is written.
    StatusCode PrepareFileDataXform(const ISM_XFORM_INFO* settings, const ISM_IMAGE_INFO* image,
                                    const ISM_OPTION_INFO* options = nullptr);
    StatusCode ExecXferFileData();
    StatusCode FinishFileDataXform() { return 0; }

    // Finishing of a 4321 JPEG with the engine's own Exif block.
    StatusCode PrepareExifImgXform(const ISM_XFORM_INFO* settings, const ISM_IMAGE_INFO* image,
                                   const ISM_OPTION_INFO* options);
    StatusCode ExecXferExifImg();
    StatusCode FinishExifImgXform() { return 0; }
    StatusCode CreateThumbnail(const ICMSTR_CLASS* source, ICMSTR_CLASS* result);

    // File to page image and page image to TIFF.
    StatusCode PrepareFileToPatImgXform(const ISM_XFORM_INFO* settings, const ISM_IMAGE_INFO* image);
    StatusCode ExecXferFileToPatImg(PATIMG* page);
    StatusCode FinishFileToPatImgXform() { return 0; }
    StatusCode PreparePatImgToTiffXform(const ISM_XFORM_INFO* settings, const ISM_IMAGE_INFO* image);
    StatusCode ExecXferPatImgToTiffXform(const PATIMG* page);
    StatusCode FinishPatImgToTiffXform() { return 0; }

    StatusCode GetResolutionImageIO(const ICMSTR_CLASS* path, int& xDpi, int& yDpi);

    // Rotation and scaling.
    StatusCode PrepareImageRotation(const ISM_XFORM_INFO* settings, const ISM_IMAGE_INFO* image,
                                    const ISM_OPTION_INFO* options);
    StatusCode ExecImageRotation();
    StatusCode FinishImageRotation() { return 0; }
    StatusCode PrepareScaleChange(const ISM_XFORM_INFO* settings, const ISM_IMAGE_INFO* image);
    StatusCode ExecScaleChange();
    StatusCode FinishScaleChange() { return 0; }
    StatusCode ExecScaleChangeForThumbnail(const ICMSTR_CLASS* source, const ICMSTR_CLASS* destination,
                                           uint32_t transformType, uint16_t resizeCode);
    // The small JPEG of a PDF document's first page (the 4555 size, the orientation as stored),
    // written to `destination`: scaled from a page image in memory, or from a JPEG file decoded
    // at a reduced scale. The JPEG form sets *done to false, writing nothing, for a file it does
    // not decode that way; `header` gets the page's size and kind for the library.
    StatusCode ExecPageThumbnail(const PATIMG* page, const QString& destination);
    StatusCode ExecJpegThumbnail(const QString& jpegPath, const QString& destination, PATIMG* header, bool* done);

    // Raw bands streamed into an image file by a writer thread, one band at a time (the
    // page is never held whole): Prepare, ExecXferRawData for every band in page order,
    // then FinishRawDataXform (0 only when the file is complete) or StopXferRawData. A 4321
    // JPEG gets the engine's Exif block as it is completed, from the options given with
    // SetExifOptions before FinishRawDataXform.
    StatusCode PrepareRawDataXform(const ISM_XFORM_INFO* settings, const ISM_IMAGE_INFO* image);
    StatusCode SetExifOptions(const ISM_OPTION_INFO* options);
    StatusCode ExecXferRawData(uint32_t startLine, uint32_t lineCount, uint64_t bytesPerLine, uint64_t dataSize,
                               uint8_t* data);
    StatusCode FinishRawDataXform();
    StatusCode StopXferRawData();

    // Read-back of an image file as raw lines (rows of the decoded image, unpadded:
    // 1-bit 1 = white, 16-bit samples least significant byte first, colour R, G, B).
    StatusCode GetRawDataImageInfo(ISM_IMAGE_INFO* image, int8_t infoOnly, uint8_t* flag);
    StatusCode GetRawData(uint8_t* buffer, uint32_t size, uint32_t* bytesRead, int8_t* end);
    StatusCode StopGetRawData();

    // A large TIFF (4330) written as JPEG, TIFF or PNG (4320 to 4323), line by line; 4321
    // needs the options as the file-to-file conversion does.
    StatusCode PrepareLTiffXform(const ISM_XFORM_INFO* settings, const ISM_IMAGE_INFO* image,
                                 const ISM_OPTION_INFO* options = nullptr);
    StatusCode ExecXferLTiffData();
    StatusCode FinishLTiffXform() { return 0; }

    // Largest side that the thumbnail of the Exif block may have.
    static constexpr uint32_t kExifThumbnailSize = 160;

private:
    StatusCode cloneInputs(const ISM_XFORM_INFO* settings, const ISM_IMAGE_INFO* image,
                           const ISM_OPTION_INFO* options);
    void deleteClones();
    std::string tempPath(const char* name) const;

    ISM_IMAGE_INFO* m_pImageInfo = nullptr;
    ISM_XFORM_INFO* m_pXformInfo = nullptr;
    ISM_OPTION_INFO* m_pOptionInfo = nullptr;
    QString m_tempFolder;
    StatusCode m_nErrorCode = 0;
    std::mutex m_errorMutex;
    JPEGInfomation m_jpegInfo{};
    // The engine's Exif block of a 4321 JPEG, put into the head of the file as the image layer
    // writes it, with the thumbnail made from `preview` (the page's picture fitted into 160).
    StatusCode putExifBlock(std::vector<uint8_t>* head, const ostrel::imageio::Image& preview) const;
    StatusCode exifThumbnail(const ostrel::imageio::Image& preview, std::vector<uint8_t>* jpeg) const;
    std::unique_ptr<RawBandStream> m_pStream;
    ISM_IMAGE_INFO* m_pReadInfo = nullptr;  // the open read-back
    std::unique_ptr<ostrel::imageio::Image> m_pReadBitmap;
    uint64_t m_nReadTotal = 0;
    uint64_t m_nReadPosition = 0;
    std::string m_streamPath;
};

}  // namespace dox
