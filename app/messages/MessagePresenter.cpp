// Presenting message boxes: modal box, standard error, or a test's presenter; always on the main thread.
#include "messages/MessagePresenter.h"

#include "base/AppCodes.h"
#include "base/Strings.h"
#include "windowing/WindowFunctions.h"
#include "windowing/WindowPlacement.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMutex>
#include <QPushButton>
#include <QThread>

#include <atomic>
#include <cstdio>

namespace {
// Delivers message boxes through one replaceable presenter and brings the call to the
// application's thread when it comes from another. The standard presenter opens a modal box, or
// writes to standard error and answers 1 when there is no display or nobody answers any more. The
// mutex guards only the presenter pointer; the flag is atomic and needs no lock.
QMutex g_mutex;
std::shared_ptr<MessagePresenter> g_presenter;
std::atomic<bool> g_nobodyAnswers{false};
}  // namespace

void setNobodyAnswers()
{
    g_nobodyAnswers = true;
}

bool nobodyAnswers()
{
    return g_nobodyAnswers;
}

MessagePresenter::~MessagePresenter() = default;

bool StandardMessagePresenter::hasDisplay()
{
    return HasDisplay();
}

bool StandardMessagePresenter::canWaitForAnswer()
{
    return hasDisplay() && !nobodyAnswers();
}

int StandardMessagePresenter::present(const MessageBoxContent& box, QWidget* parent)
{
    // Both checks come before any widget is created, so this path needs no display.
    if (!canWaitForAnswer()) {
        std::fprintf(stderr, "%s\n", box.text.toUtf8().constData());
        // Code 0 means there is no status code to print.
        if (box.code != 0)
            std::fprintf(stderr, "(code 0x%X)\n", static_cast<unsigned>(box.code));
        std::fflush(stderr);
        return 1;
    }
    // NoButton keeps Qt from adding its own buttons; the box has just those added below.
    QMessageBox dialog(box.question ? QMessageBox::Warning : QMessageBox::Critical,
                       ReadStringData(AppInstance::Launch, AppString::Name),
                       box.text, QMessageBox::NoButton, parent);
    dialog.setWindowModality(Qt::ApplicationModal);
    QPushButton* defaultButton = dialog.addButton(box.defaultButton, QMessageBox::AcceptRole);
    if (!box.alternateButton.isEmpty())
        dialog.addButton(box.alternateButton, QMessageBox::RejectRole);
    dialog.setDefaultButton(defaultButton);
    WidenForTitle(dialog);
    dialog.exec();
    // Escape triggers the reject button when there are two, giving 2. With a single button Escape
    // triggers that one, giving 1.
    return dialog.clickedButton() == defaultButton ? 1 : 2;
}

void StandardMessagePresenter::answeredAlone(const QString& question, const QString& answer)
{
    std::fprintf(stderr, "%s\n(nobody can answer: answered \"%s\")\n", question.toUtf8().constData(),
                 answer.toUtf8().constData());
    std::fflush(stderr);
}

MessagePresenter& messagePresenter()
{
    // The standard presenter is made on first use. The lock ends with this function, so the
    // reference is good only until setMessagePresenter replaces the presenter.
    QMutexLocker lock(&g_mutex);
    if (!g_presenter)
        g_presenter = std::make_shared<StandardMessagePresenter>();
    return *g_presenter;
}

void setMessagePresenter(std::shared_ptr<MessagePresenter> presenter)
{
    QMutexLocker lock(&g_mutex);
    // After a null pointer the next messagePresenter call makes a new standard presenter.
    g_presenter = std::move(presenter);
}

int PresentMessage(const MessageBoxContent& box, QWidget* parent)
{
    QCoreApplication* app = QCoreApplication::instance();
    // The direct call is required on the application's own thread: a blocking queued call to the
    // same thread would deadlock.
    if (!app || QThread::currentThread() == app->thread())
        return messagePresenter().present(box, parent);
    int answer = 1;
    // Capturing by reference works because this call blocks until the lambda has run. The
    // application's thread must be processing events, or the caller keeps waiting.
    QMetaObject::invokeMethod(
        app, [&] { answer = messagePresenter().present(box, parent); }, Qt::BlockingQueuedConnection);
    return answer;
}
