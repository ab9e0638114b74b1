// A test hook for the windows a test cannot answer itself because they run their own loop (an
// application-modal dialog, a sheet opened from deep inside a function): a timer that waits for the
// dialog host window of a dialog id and then clicks one of its controls by id, or does anything else
// to it; and a message presenter that gives a scripted answer to each box.
#pragma once

#include "messages/MessagePresenter.h"
#include "ui/dialoghost/CZQPV_DlgMain.h"
#include "ui/widgets/ControlWidgets.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace apptest {

// Steps run in order, each once its window is open: `click(8104, 1)` presses OK in the next
// turn-over dialog. The timer keeps running inside nested loops (exec, the progress dialog's).
class ModalClicker final : public QObject {
public:
    using Action = std::function<void(CZQPV_DlgMain&)>;
    static constexpr int kAnyDialog = 0;

    explicit ModalClicker(int intervalMs = 20)
    {
        m_timer.setInterval(intervalMs);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_timer.start();
    }

    // The open dialog host window of a dialog id (kAnyDialog: any), the most recently opened
    // first: the active modal one when it matches, else any visible one.
    static CZQPV_DlgMain* findWindow(int dialogID)
    {
        const auto matches = [dialogID](QWidget* w) {
            auto* dlg = qobject_cast<CZQPV_DlgMain*>(w);
            return dlg && dlg->isVisible() && (dialogID == kAnyDialog || dlg->CtrlID() == dialogID) ? dlg : nullptr;
        };
        if (CZQPV_DlgMain* dlg = matches(QApplication::activeModalWidget()))
            return dlg;
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (auto it = windows.rbegin(); it != windows.rend(); ++it)
            if (CZQPV_DlgMain* dlg = matches(*it))
                return dlg;
        return nullptr;
    }

    // Presses a control as the user does: a button's (or radio cell's) click, else the window's
    // own handler of that id.
    static void clickControl(CZQPV_DlgMain& dlg, int ctrlID)
    {
        QWidget* control = dlg.ControlPanel().GetInstance(ctrlID);
        if (auto* matrix = qobject_cast<CZQPV_RadioMatrix*>(control))
            control = matrix->cellWithTag(ctrlID);
        if (auto* button = qobject_cast<QAbstractButton*>(control); button && button->isEnabled())
            button->click();
        else
            dlg.OnClicked(ctrlID);
    }

    // Waits for the window, then runs `action` on it.
    void on(int dialogID, Action action)
    {
        m_steps.push_back({dialogID, std::move(action)});
    }
    // Waits for the window, then clicks the control.
    void click(int dialogID, int ctrlID)
    {
        on(dialogID, [ctrlID](CZQPV_DlgMain& dlg) { clickControl(dlg, ctrlID); });
    }

    // Every step has begun.
    bool idle() const { return m_steps.empty() && !m_pending; }
    int done() const { return m_done; }
    // The dialog ids of the windows the steps ran on, in order.
    const std::vector<int>& seen() const { return m_seen; }

private:
    struct Step {
        int dialogID;
        Action action;
    };
    void tick()
    {
        if (m_steps.empty() || m_pending)
            return;
        CZQPV_DlgMain* dlg = findWindow(m_steps.front().dialogID);
        if (!dlg)
            return;
        m_seen.push_back(dlg->CtrlID());
        // The step runs from a timer of its own: a loop it runs (a dialog it opens, a function's
        // scan) then still sees this timer's ticks, which a timer does not get inside its own slot.
        m_pending = true;
        QTimer::singleShot(0, this, [this, window = QPointer<CZQPV_DlgMain>(dlg), step = std::move(m_steps.front())] {
            m_pending = false;
            ++m_done;
            if (window)
                step.action(*window);
        });
        m_steps.pop_front();
    }

    QTimer m_timer;
    std::deque<Step> m_steps;
    std::vector<int> m_seen;
    int m_done = 0;
    bool m_pending = false;   // a step is scheduled and has not begun
};

// For a road on which no window may wait for a user: a dialog host window of one of the ids that
// is still open after `patienceMs` is answered with its control (so that the test ends rather than
// hangs) and counted; a test expects none.
class WaitingWindowGuard final : public QObject {
public:
    struct Answer {
        int dialogID;
        int ctrlID;
    };
    explicit WaitingWindowGuard(std::vector<Answer> answers, int patienceMs = 60000)
        : m_answers(std::move(answers)), m_patienceMs(patienceMs)
    {
        m_timer.setInterval(100);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_timer.start();
    }
    int rescued() const { return m_rescued; }

private:
    void tick()
    {
        for (const Answer& a : m_answers) {
            CZQPV_DlgMain* dlg = ModalClicker::findWindow(a.dialogID);
            if (!dlg) {
                m_seen.erase(a.dialogID);
                continue;
            }
            auto [it, fresh] = m_seen.try_emplace(a.dialogID);
            if (fresh)
                it->second.start();
            else if (it->second.elapsed() > m_patienceMs) {
                ++m_rescued;
                m_seen.erase(it);
                ModalClicker::clickControl(*dlg, a.ctrlID);
            }
        }
    }

    QTimer m_timer;
    std::vector<Answer> m_answers;
    std::map<int, QElapsedTimer> m_seen;
    int m_patienceMs;
    int m_rescued = 0;
};

// Answers the boxes in order from `answers`, then with `fallback`; keeps every box.
class ScriptedPresenter final : public MessagePresenter {
public:
    explicit ScriptedPresenter(std::deque<int> answers = {}, int fallback = 1)
        : m_answers(std::move(answers)), m_fallback(fallback)
    {
    }
    int present(const MessageBoxContent& box, QWidget*) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_boxes.push_back(box);
        if (m_answers.empty())
            return m_fallback;
        const int answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    }
    void quiet(uint32_t code) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quiet.push_back(code);
    }
    std::vector<MessageBoxContent> boxes() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_boxes;
    }
    std::vector<uint32_t> codes() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<uint32_t> out;
        for (const MessageBoxContent& b : m_boxes)
            out.push_back(b.code);
        return out;
    }
    std::vector<uint32_t> quietCodes() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_quiet;
    }
    bool canWaitForAnswer() override { return display; }
    void answeredAlone(const QString&, const QString& answer) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_alone.push_back(answer);
    }
    std::vector<QString> aloneAnswers() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_alone;
    }
    bool display = true;   // false: as without a display

private:
    mutable std::mutex m_mutex;
    std::deque<int> m_answers;
    int m_fallback;
    std::vector<MessageBoxContent> m_boxes;
    std::vector<uint32_t> m_quiet;
    std::vector<QString> m_alone;
};

}  // namespace apptest
