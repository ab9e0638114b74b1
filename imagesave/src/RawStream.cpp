// Raw bands streamed into an image file by a writer thread, at most two bands in memory; a TIFF
// written by the caller's thread from its own bands.
#include "RawStream.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "SaveModuleCodes.h"

namespace dox {

namespace io = ostrel::imageio;

namespace {

std::atomic<uint32_t> g_waitTimeoutMs{180000};
std::atomic<void (*)()> g_beforeBand{nullptr};

StatusCode codeOf(io::Error e)
{
    return e == io::Error::NoMemory ? SM_ERR_NO_MEMORY : SM_ERR_DESTINATION;
}

}  // namespace

// Shared by the producer and the writer thread; the thread keeps it alive while it runs, so
// a band is never freed under a writer thread that outlived a wait.
struct RawBandStream::State {
    std::mutex mutex;
    std::condition_variable changed;
    int condition = 1;           // 1: the slot is free for the next band; 0: a band waits for the writer
    std::vector<uint8_t> band;   // the current band, rows packed rowBytes apart
    uint32_t bandLines = 0;
    uint64_t bandStartLine = 0;
    bool closing = false;        // Finish: no band follows
    bool ended = false;          // the writer thread is done
    StatusCode latched = 0;      // first code wins; stops both sides
    StatusCode result = 0;       // the writer thread's own result
    StatusCode headCode = 0;     // the code of a failed finishHead (set by the writer thread)
    uint32_t height = 0;
    size_t rowBytes = 0;
    // The rows are written by the caller's thread as its bands come, straight from its lines:
    // for an encoder that does no more than copy them (TIFF), handing a band over to a thread
    // would cost more than writing it.
    bool writesOnCaller = false;
    std::unique_ptr<io::ImageWriter> writer;
    std::unique_ptr<io::PreviewBuilder> preview;

    void latch(StatusCode c)
    {
        if (latched == 0) latched = c;
        changed.notify_all();
    }
    bool waitFor(std::unique_lock<std::mutex>& l, const std::function<bool()>& done)
    {
        return changed.wait_for(l, std::chrono::milliseconds(g_waitTimeoutMs.load()), done);
    }
};

namespace {

// The writer thread: encodes each band as it comes, completes the file once the page is
// closed with every line in, and abandons it on any latched code.
void writerThread(std::shared_ptr<RawBandStream::State> s)
{
    std::vector<uint8_t> working;  // the band being encoded, while the producer hands over the next
    std::unique_lock<std::mutex> l(s->mutex);
    for (;;) {
        s->changed.wait(l, [&] { return s->condition == 0 || s->closing || s->latched != 0; });
        if (s->latched) {
            s->writer->abort();
            s->result = s->latched;
            break;
        }
        if (s->condition == 0) {
            // The band is taken over and the slot freed at once: the next band is copied in
            // while this one is encoded.
            std::swap(working, s->band);
            const uint32_t lines = s->bandLines;
            s->condition = 1;
            s->changed.notify_all();
            l.unlock();
            if (auto hook = g_beforeBand.load()) hook();
            const io::Error e = s->writer->writeRows(working.data(), lines, s->rowBytes);
            if (e == io::Error::None && s->preview) s->preview->addRows(working.data(), lines, s->rowBytes);
            l.lock();
            if (e != io::Error::None) {
                s->latch(codeOf(e));
                s->writer->abort();
                s->result = s->latched;
                break;
            }
            continue;
        }
        // Closed with no band pending: complete only a page that has all its lines.
        if (s->writer->rowsWritten() != s->height) {
            s->writer->abort();
            s->result = SM_ERR_DESTINATION;
            break;
        }
        l.unlock();
        const io::Error e = s->writer->finish();
        l.lock();
        s->result = e == io::Error::None ? 0 : s->headCode ? s->headCode : codeOf(e);
        break;
    }
    s->band.clear();
    s->band.shrink_to_fit();
    working.clear();
    working.shrink_to_fit();
    s->ended = true;
    s->changed.notify_all();
}

}  // namespace

uint32_t RawBandStream::WaitTimeoutMs()
{
    return g_waitTimeoutMs.load();
}

void RawBandStream::SetWaitTimeoutMs(uint32_t ms)
{
    g_waitTimeoutMs = ms;
}

void RawBandStream::SetBeforeBandHookForTest(void (*hook)())
{
    g_beforeBand = hook;
}

StatusCode RawBandStream::Open(const Config& c, std::unique_ptr<RawBandStream>* out)
{
    if (!out) return SM_ERR_INVALID;
    out->reset();
    std::unique_ptr<RawBandStream> stream(new (std::nothrow) RawBandStream);
    if (!stream) return SM_ERR_NO_MEMORY;
    try {
        stream->m_state = std::make_shared<State>();
        State& s = *stream->m_state;
        io::Error e = io::Error::None;
        io::WriteOptions options = c.options;
        if (c.finishHead && c.previewSize && c.type == io::FileType::Jpeg) {
            // Runs on the writer thread inside the writer's finish, after the last row.
            options.rewriteHead = [state = &s, finish = c.finishHead](std::vector<uint8_t>* head) {
                io::Image preview;
                StatusCode code = state->preview->take(&preview) == io::Error::None ? 0 : SM_ERR_DESTINATION;
                if (!code) code = finish(preview, head);
                state->headCode = code;
                return code ? io::Error::Write : io::Error::None;
            };
        }
        s.writer = io::ImageWriter::create(c.path, c.type, c.width, c.height, c.bitsPerSample, c.channels, options, &e);
        if (!s.writer) return e == io::Error::NoMemory ? SM_ERR_NO_MEMORY : SM_ERR_DESTINATION;
        s.height = c.height;
        s.rowBytes = io::Image::rowBytesFor(c.width, c.bitsPerSample, c.channels);
        s.writesOnCaller = c.type == io::FileType::Tiff && !c.previewSize;
        if (c.previewSize)
            s.preview = std::make_unique<io::PreviewBuilder>(c.width, c.height, c.bitsPerSample, c.channels, c.previewSize);
    } catch (const std::bad_alloc&) {
        return SM_ERR_NO_MEMORY;
    }
    *out = std::move(stream);
    return 0;
}

RawBandStream::~RawBandStream()
{
    if (m_state && !m_closed) Stop();
}

StatusCode RawBandStream::LatchedCode() const
{
    std::lock_guard<std::mutex> l(m_state->mutex);
    return m_state->latched;
}

StatusCode RawBandStream::PutBand(uint32_t startLine, uint32_t lineCount, uint64_t bytesPerLine, uint64_t dataSize,
                                  const uint8_t* data)
{
    State& s = *m_state;
    {
        std::unique_lock<std::mutex> l(s.mutex);
        if (s.latched) return s.latched;
        if (m_closed) return SM_ERR_BUSY;
        if (dataSize != 0 && lineCount != 0) {
            StatusCode bad = 0;
            if (!data || bytesPerLine < s.rowBytes) bad = SM_ERR_INVALID;
            else if (startLine != m_nextLine || uint64_t(startLine) + lineCount > s.height) bad = SM_ERR_RANGE;
            if (bad) {
                s.latch(bad);
                return bad;
            }
            if (s.writesOnCaller) {
                // Under the lock, so that a Stop from another thread waits for the band.
                if (auto hook = g_beforeBand.load()) hook();
                const io::Error e = s.writer->writeRows(data, lineCount, size_t(bytesPerLine));
                if (e != io::Error::None) {
                    s.writer->abort();
                    s.latch(codeOf(e));
                    return s.latched;
                }
                m_nextLine += lineCount;
                if (startLine == 0) m_started = true;
                return 0;
            }
            // Wait until the writer thread has taken the previous band; it ends the wait as
            // well when it stops early.
            const bool ready = s.waitFor(l, [&] { return s.condition == 1 || s.latched != 0 || s.ended; });
            if (s.latched) return s.latched;
            if (s.ended) return s.result ? s.result : SM_ERR_DESTINATION;
            if (!ready) {
                s.latch(SM_ERR_DESTINATION);
                return SM_ERR_DESTINATION;
            }
            const uint64_t size = uint64_t(lineCount) * s.rowBytes;
            try {
                if (size >= (uint64_t(1) << 32)) throw std::bad_alloc();
                s.band.resize(size_t(size));
            } catch (const std::bad_alloc&) {
                s.band.clear();
                s.band.shrink_to_fit();
                s.latch(SM_ERR_MISSING);
                return SM_ERR_NO_MEMORY;
            }
            for (uint32_t i = 0; i < lineCount; ++i)
                std::memcpy(s.band.data() + size_t(i) * s.rowBytes, data + i * bytesPerLine, s.rowBytes);
            s.bandLines = lineCount;
            s.bandStartLine = startLine;
            m_nextLine += lineCount;
            s.condition = 0;
            s.changed.notify_all();
        }
    }
    if (startLine == 0 && !m_started) {
        if (s.writesOnCaller) {  // an empty first band starts the page as well
            m_started = true;
            return 0;
        }
        try {
            std::thread(writerThread, m_state).detach();
            m_started = true;
        } catch (...) {
            std::lock_guard<std::mutex> l(s.mutex);
            s.latch(SM_ERR_RANGE);
            return SM_ERR_RANGE;
        }
    }
    return 0;
}

StatusCode RawBandStream::Finish()
{
    if (m_closed) return SM_ERR_BUSY;
    m_closed = true;
    State& s = *m_state;
    std::unique_lock<std::mutex> l(s.mutex);
    s.closing = true;
    s.changed.notify_all();
    if (!m_started) {
        // No band ever reached a writer thread: the page has no lines.
        s.writer->abort();
        return s.latched ? s.latched : SM_ERR_DESTINATION;
    }
    if (s.writesOnCaller) {
        // As the writer thread ends: only a page with all its lines and no latched code is
        // completed.
        if (s.latched || s.writer->rowsWritten() != s.height) {
            s.writer->abort();
            return s.latched ? s.latched : SM_ERR_DESTINATION;
        }
        const io::Error e = s.writer->finish();
        return e == io::Error::None ? 0 : s.headCode ? s.headCode : codeOf(e);
    }
    if (!s.waitFor(l, [&] { return s.ended; })) {
        s.latch(SM_ERR_DESTINATION);  // the thread abandons the file when it comes back
        return SM_ERR_DESTINATION;
    }
    return s.result;
}

StatusCode RawBandStream::Stop()
{
    if (m_closed) return 0;
    m_closed = true;
    State& s = *m_state;
    std::unique_lock<std::mutex> l(s.mutex);
    s.latch(SM_ERR_CANCELLED);
    if (!m_started || s.writesOnCaller) {
        s.writer->abort();
        return 0;
    }
    return s.waitFor(l, [&] { return s.ended; }) ? 0 : SM_ERR_DESTINATION;
}

}  // namespace dox
