// Raw bands streamed into an image file while it is encoded: the caller's thread (the
// producer) hands over one band at a time, a writer thread of the stream (the consumer)
// feeds it to the image layer's row writer. At most two bands exist at a time (one being
// encoded while the next is handed over), so the page is never held in memory as a whole.
// A TIFF, whose encoding costs no more than the copy a hand-over would make, is written by
// the caller's thread itself, straight from the caller's lines: no band is copied, and no
// thread runs.
//
// Use: RawBandStream::Open, then PutBand for every band in page order (the first band, at
// start line 0, starts the writer thread), then Finish, or Stop to abandon the page.
// Neither side waits without limit: a writer thread that has ended (failed encode, disk
// full) releases a producer waiting to hand over a band, and every wait ends after
// WaitTimeoutMs() with 0xAF207. Nothing is left at the output path unless Finish returns 0.
#pragma once

#include <Brask/Brask.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ostrel/imageio/imageio.h"

namespace dox {

class RawBandStream {
public:
    struct Config {
        std::string path;
        ostrel::imageio::FileType type = ostrel::imageio::FileType::Unknown;
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t bitsPerSample = 8;
        uint32_t channels = 1;
        ostrel::imageio::WriteOptions options;
        // A small picture built from the rows as they pass (for the Exif thumbnail).
        uint32_t previewSize = 0;
        // JPEG with a preview: once every row is encoded, the head of the file (its bytes up to
        // the entropy-coded data) is handed to this with the finished preview picture to put
        // the engine's Exif block into; the file is written after it. A code other than 0 is
        // the stream's result, and nothing is written.
        std::function<StatusCode(const ostrel::imageio::Image& preview, std::vector<uint8_t>* head)> finishHead;
    };

    // Creates the row writer; no thread runs yet. 0xAF207 when the writer cannot be made,
    // 0xA9800 when it cannot be allocated.
    static StatusCode Open(const Config& config, std::unique_ptr<RawBandStream>* out);
    ~RawBandStream();  // abandons an unfinished page (waits for the writer thread as Stop does)
    RawBandStream(const RawBandStream&) = delete;
    RawBandStream& operator=(const RawBandStream&) = delete;

    // Hands over lineCount lines of bytesPerLine bytes (each holding one row of the writer's
    // layout at its start). dataSize 0 stores nothing. A latched code refuses the band.
    // Codes: 0xACA01 band not continuing the page or beyond its height; 0xA9800 band copy
    // not allocated (0xACA05 latched); 0xACA02 a line shorter than a row; 0xACA01 writer
    // thread not started; the writer thread's own code when it has ended; 0xAF207 time-out.
    StatusCode PutBand(uint32_t startLine, uint32_t lineCount, uint64_t bytesPerLine, uint64_t dataSize,
                       const uint8_t* data);
    // Waits for the writer thread and returns its result: 0 only when every line of the page
    // was written and the file is complete at the output path; else the latched code, or
    // 0xAF207 for a page short of lines, a failed encode or a time-out.
    StatusCode Finish();
    // Latches 0xA0B0D and ends the writer thread; nothing stays at the output path.
    // 0xAF207 when the thread did not end within the wait (it is left to end by itself).
    StatusCode Stop();

    StatusCode LatchedCode() const;

    static uint32_t WaitTimeoutMs();
    static void SetWaitTimeoutMs(uint32_t ms);  // tests shorten the 180000 ms
    // Called before each band is encoded, on the thread that encodes it (tests hold it there).
    static void SetBeforeBandHookForTest(void (*hook)());

    struct State;

private:
    RawBandStream() = default;
    std::shared_ptr<State> m_state;
    bool m_started = false;
    bool m_closed = false;
    uint32_t m_nextLine = 0;
};

}  // namespace dox
