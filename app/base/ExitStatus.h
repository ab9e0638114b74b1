// The status the program ends with, for whoever started it (a script, a service, the agent):
// 0 for a success or the user's own cancel, 1 for a start whose function failed.
#pragma once

#include <cstdint>

namespace ExitStatus {

constexpr int kSuccess = 0;
constexpr int kFailure = 1;

// An error was shown (a box, or its text on standard error) or recorded as the end of a start.
// Questions and the quiet stops of a cancel are no failures.
void NoteFailure(uint32_t code);
// Files of a scan, a merge or a conversion were saved for the user.
void NoteSaved();
// kFailure when a failure was noted and nothing was saved, else kSuccess.
int Value();
// The first failure noted (0 for none).
uint32_t FirstFailure();
// As at the program's start (tests).
void Reset();

}  // namespace ExitStatus
