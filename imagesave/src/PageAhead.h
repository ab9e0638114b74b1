// Pages of a job prepared on worker threads ahead of the job thread: each started page runs on a
// thread of its own (made when none is idle), and the job thread takes the results back in the
// order the pages were started. How many pages may be in flight is the process's budget's to say.
#pragma once

#include <Brask/Brask.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "DOX/DOX.h"

namespace dox {

// The pages in flight of every job of the process, against one budget: at most one page a core
// the process may use, and together no more memory than half of what the machine had available
// when the first of them started (read anew whenever none is in flight). A job with no page in
// flight may always start one, so that no job waits for another job's pages.
class PageBudget {
public:
    static PageBudget& process();

    // The memory a page of this size and type needs while it is prepared: its own pixels, its gray
    // for recognition and recognition's own images.
    static uint64_t PageNeed(const PATIMG* page);

    // Counts a page that needs `bytes` and answers true when it may start now; `jobPages` are the
    // pages its job has in flight.
    bool take(uint64_t bytes, size_t jobPages);
    // A page counted by take() has ended.
    void give(uint64_t bytes);
    // Calls `wake` (on the thread that gives) whenever a page of any job ends, until the listener
    // goes; the job may start a page then.
    using Listener = std::list<std::function<void()>>::iterator;
    Listener listen(std::function<void()> wake);
    void stopListening(Listener listener);

    size_t pagesInFlight() const;
    // Limits in place of the cores and the machine's memory (0 restores each).
    void setLimitsForTest(unsigned pages, uint64_t bytes);

private:
    mutable std::mutex m_mutex;
    size_t m_pages = 0;
    uint64_t m_bytes = 0;
    uint64_t m_memoryLimit = 0;  // of this period with pages in flight
    unsigned m_testPages = 0;
    uint64_t m_testBytes = 0;
    std::list<std::function<void()>> m_listeners;
};

class PageAhead {
public:
    using Task = std::function<StatusCode()>;
    // `ended` is called on the worker thread each time a page is done (it wakes the job thread).
    // `ended` is also called when a page of another job ends (its share of the budget is free).
    explicit PageAhead(std::function<void()> ended);
    // Waits for the pages still running and ends the threads.
    ~PageAhead();
    PageAhead(const PageAhead&) = delete;
    PageAhead& operator=(const PageAhead&) = delete;

    void start(Task task);
    // Pages started and not yet taken back.
    size_t count() const;
    bool oldestDone() const;
    // Waits for the oldest page and gives its code (an exception in the task is out of memory).
    StatusCode takeOldest();
    // Waits until no page runs; the results stay to be taken.
    void waitAll();

    // The cores this process may run on, at least 1.
    static unsigned ProcessCores();

private:
    struct Page {
        Task task;
        bool done = false;
        StatusCode code = 0;
    };
    void work();

    std::function<void()> m_ended;
    PageBudget::Listener m_listener;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::shared_ptr<Page>> m_order;    // started, not taken back
    std::deque<std::shared_ptr<Page>> m_waiting;  // started, not yet picked up by a thread
    unsigned m_idle = 0;
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};

}  // namespace dox
