// The engine's own large TIFF (format 4330): an uncompressed big-endian TIFF written line by
// line as the raw bands arrive, with its image file directory at the end; a small TIFF reader
// for it (and for other single-image TIFFs); and the read-back of such files as raw lines.
//
// Writer, on an initialised instance:
//   PrepareRawDataXform(settings 4333 -> 4330, image with the output path and the property)
//   ExecXferRawData(...) for every band, in page order
//   FinishRawDataXform()   -- the file appears at the output path only now, complete
//   or StopXferRawData()   -- nothing is left at the output path
// Read-back: GetRawDataImageInfo, GetRawData until the end flag, or StopGetRawData.
#pragma once

#include <Brask/Brask.h>

#include <cstdint>
#include <string>

namespace dox {

// What the TIFF reader keeps of a file's only image directory.
struct TiffRecord {
    ICMFILE_CLASS* file = nullptr;  // made by the caller; TiffOpenRead opens it
    uint32_t width = 0;             // tag 256
    uint32_t height = 0;            // tag 257
    uint32_t xResolution = 0;       // tag 282, whole dots per inch
    uint32_t yResolution = 0;       // tag 283
    uint32_t bits = 0;              // tag 258: the value, or the sum of all its values (24, 48)
    uint32_t firstStripOffset = 0;  // tag 273
    uint32_t bitsClass = 0;         // 8 for bits 8 or 24, 1 for bits 1, else 16
    uint32_t samplesPerPixel = 0;   // tag 277
    uint32_t reserved = 0;
    uint32_t byteOrder = 0;         // 0 "MM" (big-endian), 1 otherwise
    uint64_t fileSize = 0;          // of the open file; every offset is bounded by it
};

// Opens the file at `path` through record.file and reads its directory. Codes: 0xDF300 no
// file object; 0xAF200 not a TIFF, more than one image, or a directory or entry that lies
// outside the file; the file object's own codes.
StatusCode TiffOpenRead(const QString* path, TiffRecord& record);
// Closes the file when there is one (the file object stays the caller's).
StatusCode TiffClose(const TiffRecord& record);
// Reads exactly size x count bytes at the current position. 0xDF300 without a file.
StatusCode freadOjc(void* destination, uint32_t size, uint32_t count, ICMFILE_CLASS* file);

class LargeTiffXform {
public:
    // A strip holds at most this many bytes of whole lines (unless one line is longer).
    static constexpr uint64_t kStripLimit = 0x20000;

    LargeTiffXform();
    ~LargeTiffXform();
    LargeTiffXform(const LargeTiffXform&) = delete;
    LargeTiffXform& operator=(const LargeTiffXform&) = delete;

    StatusCode Initialize();  // discards an open file (nothing is left of it) and the clones
    StatusCode Terminate();

    // Writer. Codes: 0xACA04 null argument / not prepared; 0xACA03 other codes than
    // 4333 -> 4330, empty path; 0xACA01 no image property, lines beyond the page or out of
    // order, unsupported depth; 0xACA02 bytes per line shorter than a line; 0xAF200 the file
    // would exceed 4 GiB; 0xAF207 Finish before every line of the page arrived; 0xA9800;
    // file-object codes. Any failure removes what was written and ends the page.
    StatusCode PrepareRawDataXform(const ISM_XFORM_INFO* settings, const ISM_IMAGE_INFO* image);
    StatusCode ExecXferRawData(uint32_t startLine, uint32_t lineCount, uint64_t bytesPerLine, uint64_t dataSize,
                               uint8_t* data);
    StatusCode FinishRawDataXform();
    StatusCode StopXferRawData();

    // Read-back of a large TIFF (or another uncompressed single-image TIFF) as raw lines;
    // 16-bit samples are delivered least significant byte first.
    StatusCode GetRawDataImageInfo(ISM_IMAGE_INFO* image, int8_t infoOnly, uint8_t* flag);
    StatusCode GetRawData(uint8_t* buffer, uint32_t size, uint32_t* bytesRead, int8_t* end);
    StatusCode StopGetRawData();

    // Layout of a page of the given property, as the writer lays it out.
    struct Layout {
        uint64_t bytesPerLine = 0;
        uint64_t imageBytes = 0;
        uint32_t rowsPerStrip = 0;
        uint32_t stripCount = 0;
        uint32_t bitsPerPixel = 0;
    };
    static StatusCode LayoutFor(const SM_ImageProperty_Struct& p, Layout* out);

private:
    StatusCode CreateTiff(ICMFILE_CLASS* file);
    StatusCode WriteFrontHeader(ICMFILE_CLASS*) { return 0; }
    StatusCode WriteRearHeader(ICMFILE_CLASS* file);
    void dropPage();  // closes and removes the partial file, deletes the clones
    void closeRead();

    ISM_IMAGE_INFO* m_pImageInfo = nullptr;
    ISM_XFORM_INFO* m_pXformInfo = nullptr;
    ICMFILE_CLASS* m_pFile = nullptr;
    uint32_t m_nRowsPerStrip = 0;
    uint64_t m_nIfdOffset = 0;
    uint64_t m_nBytesPerLine = 0;
    TiffRecord m_readTiff;
    uint64_t m_nReadTotal = 0;
    uint64_t m_nReadPosition = 0;
    uint32_t m_nStripCount = 0;
    // The page is written into a hidden file beside the output and renamed onto it when the
    // directory is in, so a failed page never leaves a partial file nor replaces an old one.
    std::string m_partPath;
    std::string m_outPath;
    uint32_t m_nLinesWritten = 0;
    ISM_IMAGE_INFO* m_pReadInfo = nullptr;
};

}  // namespace dox
