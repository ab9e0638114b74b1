// The serial queue of the device browser that writes complete band pages, one at a time, off the
// main thread (its page intake waits for it at the end of a scan and of a dialog).
#pragma once

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include <pthread.h>

class CZQPV_ICAFinalizeQueue {
public:
    explicit CZQPV_ICAFinalizeQueue(const char* label) : m_label(label)
    {
        m_thread = std::thread([this] { run(); });
    }
    ~CZQPV_ICAFinalizeQueue()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_cv.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }
    void enqueue(std::function<void()> block)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_blocks.push_back(std::move(block));
        }
        m_cv.notify_one();
    }
    const QString& label() const { return m_label; }

private:
    void run()
    {
        pthread_setname_np(pthread_self(), "pvica.finalize");
        for (;;) {
            std::function<void()> block;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_cv.wait(lock, [this] { return m_stop || !m_blocks.empty(); });
                if (m_blocks.empty())
                    return;
                block = std::move(m_blocks.front());
                m_blocks.pop_front();
            }
            block();
        }
    }

    QString m_label;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_blocks;
    bool m_stop = false;
    std::thread m_thread;
};
