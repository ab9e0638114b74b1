// Pages of a job prepared ahead of the job thread, and the process's budget for them.
#include "PageAhead.h"

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

#include "SaveModuleCodes.h"

namespace dox {

namespace {

// Bytes a pixel of a page costs its recognition beyond the page's own pixels: its gray, the copy
// recognition makes of it, its black and white image and the recognition's working images
// (measured: about 5 for an A4 page at 300 dpi).
constexpr uint64_t kRecognitionBytesPerPixel = 5;

// A value of /proc/meminfo in bytes (0 when it cannot be read).
uint64_t meminfoBytes(const char* key)
{
    std::ifstream f("/proc/meminfo");
    std::string name, unit;
    uint64_t kb = 0;
    while (f >> name >> kb) {
        std::getline(f, unit);
        if (name == key) return kb * 1024;
    }
    return 0;
}

// A number of the process's memory group (cgroup v2); 0 when there is none or no limit.
uint64_t groupBytes(const char* file)
{
    std::ifstream f(std::string("/sys/fs/cgroup/") + file);
    std::string v;
    if (!(f >> v) || v == "max") return 0;
    return std::strtoull(v.c_str(), nullptr, 10);
}

// What the machine has available to this process now: the system's available memory, and no more
// than what the process's memory group has left.
uint64_t availableMemory()
{
    uint64_t available = meminfoBytes("MemAvailable:");
    if (const uint64_t max = groupBytes("memory.max")) {
        const uint64_t used = groupBytes("memory.current");
        const uint64_t left = max > used ? max - used : 0;
        available = available ? std::min(available, left) : left;
    }
    return available;
}

}  // namespace

PageBudget& PageBudget::process()
{
    static auto* budget = new PageBudget;  // never destroyed: job threads may outlive statics
    return *budget;
}

uint64_t PageBudget::PageNeed(const PATIMG* page)
{
    if (!page || page->width <= 0 || page->height <= 0) return 0;
    const uint64_t pixels = uint64_t(page->width) * uint64_t(page->height);
    const uint64_t own = page->type == PATIMG_TYPE_COLOR ? 3 * pixels
                         : page->type == PATIMG_TYPE_BW  ? (pixels + 7) / 8
                                                         : pixels;
    return own + kRecognitionBytesPerPixel * pixels;
}

bool PageBudget::take(uint64_t bytes, size_t jobPages)
{
    std::lock_guard<std::mutex> l(m_mutex);
    if (m_pages == 0) m_memoryLimit = m_testBytes ? m_testBytes : availableMemory() / 2;
    const unsigned pageLimit = m_testPages ? m_testPages : PageAhead::ProcessCores();
    const bool fits = m_pages < pageLimit && (m_memoryLimit == 0 || m_bytes + bytes <= m_memoryLimit);
    if (!fits && jobPages > 0) return false;
    ++m_pages;
    m_bytes += bytes;
    return true;
}

void PageBudget::give(uint64_t bytes)
{
    std::lock_guard<std::mutex> l(m_mutex);
    if (m_pages > 0) --m_pages;
    m_bytes = m_bytes > bytes ? m_bytes - bytes : 0;
    for (const auto& wake : m_listeners)
        if (wake) wake();
}

PageBudget::Listener PageBudget::listen(std::function<void()> wake)
{
    std::lock_guard<std::mutex> l(m_mutex);
    return m_listeners.insert(m_listeners.end(), std::move(wake));
}

void PageBudget::stopListening(Listener listener)
{
    std::lock_guard<std::mutex> l(m_mutex);
    m_listeners.erase(listener);
}

size_t PageBudget::pagesInFlight() const
{
    std::lock_guard<std::mutex> l(m_mutex);
    return m_pages;
}

void PageBudget::setLimitsForTest(unsigned pages, uint64_t bytes)
{
    std::lock_guard<std::mutex> l(m_mutex);
    m_testPages = pages;
    m_testBytes = bytes;
}

PageAhead::PageAhead(std::function<void()> ended)
    : m_ended(std::move(ended)), m_listener(PageBudget::process().listen(m_ended))
{
}

PageAhead::~PageAhead()
{
    PageBudget::process().stopListening(m_listener);
    {
        std::unique_lock<std::mutex> l(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    for (std::thread& t : m_threads) t.join();
}

unsigned PageAhead::ProcessCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    const int n = CPU_COUNT(&set);
    return n > 0 ? unsigned(n) : 1;
}

void PageAhead::start(Task task)
{
    auto page = std::make_shared<Page>();
    page->task = std::move(task);
    {
        std::lock_guard<std::mutex> l(m_mutex);
        m_order.push_back(page);
        m_waiting.push_back(page);
        if (m_idle < m_waiting.size()) m_threads.emplace_back(&PageAhead::work, this);
    }
    m_changed.notify_all();
}

void PageAhead::work()
{
    std::unique_lock<std::mutex> l(m_mutex);
    for (;;) {
        ++m_idle;
        m_changed.wait(l, [&] { return m_stop || !m_waiting.empty(); });
        --m_idle;
        // Pages already started are finished, also when the job is ending.
        if (m_waiting.empty()) return;
        std::shared_ptr<Page> page = m_waiting.front();
        m_waiting.pop_front();
        l.unlock();
        StatusCode code = 0;
        try {
            code = page->task();
        } catch (StatusCode c) {
            code = c;
        } catch (...) {
            code = SM_ERR_NO_MEMORY;
        }
        page->task = nullptr;
        l.lock();
        page->code = code;
        page->done = true;
        m_changed.notify_all();
        if (m_ended) m_ended();
    }
}

size_t PageAhead::count() const
{
    std::lock_guard<std::mutex> l(m_mutex);
    return m_order.size();
}

bool PageAhead::oldestDone() const
{
    std::lock_guard<std::mutex> l(m_mutex);
    return !m_order.empty() && m_order.front()->done;
}

StatusCode PageAhead::takeOldest()
{
    std::unique_lock<std::mutex> l(m_mutex);
    if (m_order.empty()) return SM_ERR_INVALID;
    std::shared_ptr<Page> page = m_order.front();
    m_changed.wait(l, [&] { return page->done; });
    m_order.pop_front();
    return page->code;
}

void PageAhead::waitAll()
{
    std::unique_lock<std::mutex> l(m_mutex);
    m_changed.wait(l, [&] {
        for (const auto& p : m_order)
            if (!p->done) return false;
        return true;
    });
}

}  // namespace dox
