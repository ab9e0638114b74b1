// Hands every event of one object to a function, for as long as the watch lives (tests count
// hides, paints and the like with it).
#pragma once

#include <QEvent>
#include <QObject>
#include <QPointer>

#include <functional>
#include <utility>

class EventWatch final : public QObject {
public:
    EventWatch(QObject* watched, std::function<void(QEvent*)> onEvent)
        : m_watched(watched), m_onEvent(std::move(onEvent))
    {
        watched->installEventFilter(this);
    }
    ~EventWatch() override
    {
        if (m_watched)
            m_watched->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_watched)
            m_onEvent(event);
        return false;
    }

private:
    QPointer<QObject> m_watched;
    std::function<void(QEvent*)> m_onEvent;
};
