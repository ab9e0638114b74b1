// A page that arrives in bands of raw rows, its colour space, and the TIFF writing of a page.
#pragma once

#include <VORDAK/CZQPV_ICAPageRows.h>
#include <VORDAK/PVICA_Error.h>
#include <VORDAK/VORDAKExport.h>

#include <ostrel/imagecapture/types.h>
#include <ostrel/imageio/image.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <memory>

class CZQPV_ICAScanParam;

// The colour space of a page in bands: the band's own ICC profile when it names a readable one,
// else a generic space chosen by the bits per pixel.
struct VORDAK_CLASS CZQPV_ICAColorSpace {
    enum Kind { GenericGray, GenericGrayGamma22, SRGB, Profile };
    Kind kind = SRGB;
    QByteArray iccProfile;   // the profile's bytes (kind Profile only)
};

// One page arriving as bands of raw rows. Write mode 1 streams every band at once into a
// numbered temporary file that stays open; write mode 0 holds the page in memory and spills it
// to "<save path>.tmp" once more than 32 MiB are buffered. Once complete the page is written as
// a TIFF file, with the scanner view's corrections and rotation applied on the way, a few rows at
// a time.
class VORDAK_CLASS CZQPV_ICABand {
public:
    static constexpr uint64_t kSpillThreshold = 33554432;   // 32 MiB stay in memory in mode 0
    // The largest page accepted, so that a damaged band description cannot make the layer
    // allocate or write without bound.
    static constexpr uint64_t kMaxPageBytes = uint64_t(4) << 30;

    CZQPV_ICABand();
    ~CZQPV_ICABand();   // closes an open temporary file and deletes one it still names
    CZQPV_ICABand(const CZQPV_ICABand&) = delete;
    CZQPV_ICABand& operator=(const CZQPV_ICABand&) = delete;

    // The write mode of new band objects (a setting; streamed, 1, unless set otherwise or
    // $OSTREL_BAND_WRITE_MODE is "0").
    static void setWriteModeSetting(int mode);
    static int writeModeSetting();
    int getWriteFileModeToBandData() const { return _fileWriteMode; }

    // Takes over the page of `other` (its buffer, size, temporary path and open file); `other`
    // is then cleared with deleteData(false) by the caller.
    static std::unique_ptr<CZQPV_ICABand> copyICABandInfo(CZQPV_ICABand& other);

    // Adds one band of the page; savePath is the scan's save path without extension. An error
    // (0xF9811) for a band that describes no sane page, for bands beyond the page's size and for
    // a spill that cannot be written; the page is then no longer usable.
    PVICA_ErrorPtr appendBandData(const ostrel::icl::BandData& band, const QString& savePath);
    bool isAllData(const ostrel::icl::BandData& band) const;
    static uint64_t GetTotalSize(const ostrel::icl::BandData& band);
    uint64_t totalDataSize() const { return _totalDataSize; }
    bool isEmpty() const { return _totalDataSize == 0; }
    const QString& tmpFilePath() const { return _tmpFilePath; }

    void deleteData() { deleteData(true); }
    void deleteData(bool deleteFile);
    bool writeToTmpFile();
    bool writeOnlyToTmpFile();
    void closeToTmpFile();

    // Writes the complete page as a TIFF file at `path` with the resolution of the unit, after
    // the corrections and rotation of the scan info (none without scan info). Null when the
    // page was written or when there was nothing to write; 0xF9811 when it could not be written.
    PVICA_ErrorPtr saveBandDataToTiff(const ostrel::icl::BandData& lastBand, uint32_t resolution, const QString& path,
                                      const QVariantMap& scanInfo, const CZQPV_ICAScanParam* scanParam);

    // Reads count bytes of the page at position into destination (from the temporary file when
    // there is one, else from the buffer), 16-bit samples swapped to host order row by row (the
    // band gives the row layout); the bytes read.
    uint64_t getBanDataBytesAtOffset(const ostrel::icl::BandData& band, uint8_t* destination, uint64_t position,
                                     uint64_t count);

    // The complete page row by row (host-order samples, no pad bytes); null when the band does
    // not describe the page received. The object must outlive the reader.
    std::unique_ptr<CZQPV_ICAPageRows> pageRows(const ostrel::icl::BandData& band);

    // The colour space of the band (see CZQPV_ICAColorSpace).
    static CZQPV_ICAColorSpace CreateColorSpaceWithData(const ostrel::icl::BandData& band);
    static CZQPV_ICAColorSpace CreateColorSpaceWithDataNoProfilePah(const ostrel::icl::BandData& band);

    // The depth a page is written with: the band's bits per component, except 8 for a 16-bit
    // gray page of a request whose original format is JPEG.
    static uint32_t outputDepth(const ostrel::icl::BandData& band, const CZQPV_ICAScanParam* scanParam);

private:
    bool ensureFileOpen(QIODevice::OpenMode mode);
    // getBanDataBytesAtOffset through a temporary file the caller keeps open (or opened anew).
    uint64_t readBytes(QFile* open, const ostrel::icl::BandData& band, uint8_t* destination, uint64_t position,
                       uint64_t count);

    QByteArray _bandData;
    uint64_t _totalDataSize = 0;
    QString _tmpFilePath;
    std::unique_ptr<QFile> _tmpFileHandle;
    int _fileWriteMode = 1;
    bool _failed = false;
};

// Writes an image as an uncompressed TIFF with the resolution and the ICC profile, through a
// temporary file beside the target. 16-bit samples are in host order.
VORDAK_CLASS bool PVICA_WriteTiff(const QString& path, const ostrel::imageio::Image& image, uint32_t depth,
                                  double dpi, const QByteArray& iccProfile);
