// Pages of a job prepared on worker threads ahead of the job thread: each started page runs on a
// thread of its own (made when none is idle), and the job thread takes the results back in the
// order the pages were started.
#pragma once

#include <Brask/Brask.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace dox {

class PageAhead {
public:
    using Task = std::function<StatusCode()>;
    // `ended` is called on the worker thread each time a page is done (it wakes the job thread).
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
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::shared_ptr<Page>> m_order;    // started, not taken back
    std::deque<std::shared_ptr<Page>> m_waiting;  // started, not yet picked up by a thread
    unsigned m_idle = 0;
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};

}  // namespace dox
