// How a message box reaches the user: a modal box when there is a display, standard error when
// there is none (the offscreen platform); tests install a recording presenter. The same decision
// tells every other window whether it may wait for an answer.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>

class QWidget;

struct MessageBoxContent {
    uint32_t code = 0;         // the status code shown (0 for an alert made from a driver's error)
    int message = 0;           // the message number (its text is string message + 49)
    QString text;
    QString defaultButton;
    QString alternateButton;   // empty: the box has one button
    bool question = false;     // a question: warning style; otherwise critical
};

class MessagePresenter {
public:
    virtual ~MessagePresenter();
    // Runs the box application-modal: 1 for the default button, 2 for the other one.
    virtual int present(const MessageBoxContent& box, QWidget* parent) = 0;
    // A code that shows no box (error numbers 10 and 11).
    virtual void quiet(uint32_t) {}
    // Whether a window may wait for the user's answer. Where nobody can give one (no display)
    // every window that asks takes the answer a box takes then, and says so through answeredAlone.
    virtual bool canWaitForAnswer() { return true; }
    // A window that could not wait took `answer` (a button's caption) to `question` (its text).
    virtual void answeredAlone(const QString& /*question*/, const QString& /*answer*/) {}
};

// QMessageBox with a display; without one the text and code go to standard error and the answer is 1.
class StandardMessagePresenter final : public MessagePresenter {
public:
    int present(const MessageBoxContent& box, QWidget* parent) override;
    bool canWaitForAnswer() override;
    // Standard error: the question and the answer taken.
    void answeredAlone(const QString& question, const QString& answer) override;
    static bool hasDisplay();
};

// From the end of a session on (an ending signal) nobody answers any more, display or not: the
// standard presenter then answers as it does without a display. For the rest of the process.
void setNobodyAnswers();
bool nobodyAnswers();

MessagePresenter& messagePresenter();
// Tests install their own; null restores the standard one.
void setMessagePresenter(std::shared_ptr<MessagePresenter> presenter);

// Shows the box through the presenter on the main thread; a caller on another thread waits for
// the answer.
int PresentMessage(const MessageBoxContent& box, QWidget* parent);
