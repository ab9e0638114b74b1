// The one way errors and questions reach the user: a status code of any module becomes a
// message text (chosen by the code's error number, bits 8 to 15), with its numbers filled in and,
// for the serious ones, the code itself.
#pragma once

#include "messages/MessagePresenter.h"

#include <cstdint>
#include <functional>
#include <vector>

class QWidget;

// The box a code shows; `shown` is false for the quiet error numbers 10 and 11.
struct ErrorMessage {
    bool shown = false;
    MessageBoxContent box;
};
ErrorMessage BuildErrorMessage(uint32_t code);

// Shows the box for `code` application-modal and answers 1 for the default button (and when no
// box is shown), 2 for the other one. `parent` is only the parent of the network selector that
// messages 9063 and 9065 open.
// A box that is shown and no question counts as a failure of the start (the program's exit status).
int ErrorMessageBox(QWidget* parent, uint32_t code);
// The same box shown only to be looked at (the launch options' test of a code): no failure.
int PreviewErrorMessageBox(QWidget* parent, uint32_t code);
// The box for input the user corrects in a window that stays open (a field's value, a check of
// the save dialog's OK): no failure while a user can answer. Where nobody can (no display, the
// end of a session) the input stands, the window's work ends, and it counts as ErrorMessageBox.
int InputErrorMessageBox(QWidget* parent, uint32_t code);

// Opens the pull-scan network selector after a 9063 or 9065 box answered with its other button.
// The application installs it at its start; without it nothing opens.
void setNetworkSelectorOpener(std::function<void(QWidget* parent)> opener);

// Every message number of the table (their texts are strings message + 49).
std::vector<int> ErrorMessageNumbers();
