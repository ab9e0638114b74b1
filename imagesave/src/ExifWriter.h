// The engine's own Exif block for JPEG output 4321: segment scanning and tidying, the Exif
// record, and the rewrite of a JPEG with a new APP1 segment.
#pragma once

#include <Brask/Brask.h>

#include <cstdint>
#include <vector>

namespace dox {

// Byte order of the coders: 1 little-endian, anything else big-endian.
using CMUINT8Order = uint8_t;
constexpr CMUINT8Order CM_LITTLE_ENDIAN = 1;
constexpr CMUINT8Order CM_BIG_ENDIAN = 0;
// Value types of setTagValue.
enum ExifFormat : uint16_t { EXIF_FORMAT_ASCII = 2, EXIF_FORMAT_UNDEFINED = 7 };

// The record from which the block is written; zero-filled by its creator. Texts are
// zero-terminated single-byte texts; a flag that is non-zero makes its tag appear.
struct ExifData {
    uint8_t bImageDescription; char ImageDescription[256];
    char Make[256];
    char Model[256];
    char XResolution[10];
    char YResolution[10];
    char ResolutionUnit[4];
    char Software[256];
    char DateTime[20];
    uint8_t bArtist; char Artist[256];
    uint8_t bChromaticity;
    char YCbCrPositioning[4];
    uint8_t bExposureTime; char ExposureTime[10];
    uint8_t bFNumber; char FNumber[10];
    uint8_t bISOSpeedRatings; char ISOSpeedRatings[10];
    char ExifVersion[8];
    uint8_t bDateTimeOriginal; char DateTimeOriginal[20];
    char DateTimeDigitized[20];
    char ComponentsConfiguration[8];
    uint8_t bShutterSpeedValue; char ShutterSpeedValue[20];
    uint8_t bApertureValue; char ApertureValue[20];
    uint8_t bFlash; char Flash[8];
    uint8_t bUserComment; char UserComment[256];
    char FlashpixVersion[8];
    char ColorSpace[4];
    char PixelXDimension[10];
    char PixelYDimension[10];
    char SecondResolutionUnit[4];
    uint8_t bCustomRendered;
    uint8_t bSceneCaptureType; char SceneCaptureType[8];
    char Gamma[8];
    char ThumbnailCompression[4];
    char ThumbnailLength[20];
};

// Result of getJPEGInfo: seven u32 fields.
struct JPEGInfomation {
    uint32_t xDensity;
    uint32_t yDensity;
    uint32_t width;
    uint32_t height;
    uint32_t fileSize;
    uint32_t exifEnd;   // end offset of a plain Exif APP1 segment (no embedded JPEG); 0 = none
    uint32_t restSize;  // fileSize - exifEnd
};
static_assert(sizeof(JPEGInfomation) == 28);

// Coders.
uint8_t* changeToByteOrder(uint8_t* dst, uint16_t byteCount, uint32_t value, CMUINT8Order order);
void setTagValue(const char* text, uint8_t* entry, uint32_t* dataOffset, CMUINT8Order order, ExifFormat format);
void getRational(const char* text, CMUINT8Order order, uint32_t out[2]);
void getSRational(const char* text, CMUINT8Order order, uint32_t out[2]);

// Buffer forms of the segment functions (the file forms below read the file and use them).
StatusCode getJPEGInfoFromBuffer(const uint8_t* data, size_t size, JPEGInfomation* info, uint32_t* exifStart = nullptr);
// The resolution in dpi of the first JFIF APP0, as readers take it: units 1 (dpi) or 2 (dots per
// centimetre) with both densities above 0; false when there is none.
bool jfifResolution(const uint8_t* data, size_t size, double* xDpi, double* yDpi);
// Insertion point behind SOI, or behind an APP0 that follows it directly; 0xAF200 without SOI.
StatusCode getAPP1AfterPosFromBuffer(const uint8_t* data, size_t size, uint32_t* pos);
uint32_t getSOSPosFromBuffer(const uint8_t* data, size_t size);
// Removes APP1..APP15 segments (APP0 stays); returns the new start-of-scan position.
uint32_t cutAPPnSegments(std::vector<uint8_t>& buffer);
// Gathers every DQT and every DHT segment of head[0, headSize) into the first one of its kind;
// returns the new head size (4 bytes fewer per merged segment).
size_t mergeTableSegments(std::vector<uint8_t>& buffer, size_t headSize);
// The complete APP1 segment (marker, length, "Exif\0\0", TIFF data with thumbnail).
StatusCode buildExifSegment(const ExifData& exif, const std::vector<uint8_t>& thumbnail, std::vector<uint8_t>* out);

// Puts the block into a JPEG held in memory: in place of its plain Exif segment, or at the
// insertion point when it has none.
StatusCode insertExifSegment(std::vector<uint8_t>& jpeg, const ExifData& exif, const std::vector<uint8_t>& thumbnail);

// File forms.
uint32_t getAPP1AfterPos(ICMFILE_CLASS* file);
uint32_t getSOSPos(ICMFILE_CLASS* file);
StatusCode getJPEGInfo(ICMFILE_CLASS* file, JPEGInfomation* info);
StatusCode CutAPPnMerker(ICMFILE_CLASS& source, uint64_t* fileSize, uint32_t* headSize, uint8_t* buffer);
StatusCode MergeSegment(ICMFILE_CLASS* source, uint64_t fileSize, uint32_t headSize, const QString* targetPath,
                        int8_t cutAPPn);
StatusCode CreateExifThumbnail(const QString* sourceJpeg, const QString* targetJpeg);
// Reads the thumbnail length bytes that the record's length text names.
StatusCode readThumbnail(const QString* thumbnailPath, const ExifData& exif, std::vector<uint8_t>* thumb);
StatusCode writeExifToJPEGHeader(const QString* jpegPath, const QString* thumbnailPath, ExifData* exif);
StatusCode XformExifInfo(const ISM_OPTION_INFO* options, const SM_ImageProperty_Struct* property, ExifData* exif);

// Reads a whole file through the common library's file object.
StatusCode readWholeFile(const QString* path, std::vector<uint8_t>* out);
// Writes a file anew (truncating what was there).
StatusCode writeWholeFile(const QString* path, const std::vector<uint8_t>& data);

}  // namespace dox
