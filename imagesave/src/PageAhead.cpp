// Pages of a job prepared on worker threads ahead of the job thread.
#include "PageAhead.h"

#include <sched.h>

#include "SaveModuleCodes.h"

namespace dox {

PageAhead::PageAhead(std::function<void()> ended) : m_ended(std::move(ended)) {}

PageAhead::~PageAhead()
{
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
