// The operation's working folder inside the caller's base temporary folder.
#pragma once

#include <Brask/Brask.h>

#include <QString>

namespace tav {

// Checks (or makes) the base folder, picks and creates a numbered working folder in it, and
// hands it to the save engine and the scan object.
StatusCode SetTempFolder(const ICMSTR_CLASS* base);
// Removes the operation's working folder and, in the base folder, every working folder this
// process made or that a process that is gone left behind; frees the held base.
StatusCode RemoveTempFolders();
// Forgets the held base folder (the start of an operation).
void ForgetBaseFolder();

// The name of the owner mark inside each working folder.
extern const char* const kOwnerMarkName;

}  // namespace tav
