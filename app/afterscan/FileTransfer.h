// Moving and copying a saved file into place, and the status code of a failure by its errno.
#pragma once

#include <Brask/StatusCode.h>

#include <QString>

// Moves the file: a rename that never replaces a file at `to`, and across file systems a copy
// that is checked before the source is removed. 0, or the errno of the failure.
int MoveSavedFile(const QString& from, const QString& to);
// Copies the file into a new file at `to` (never replacing one, never through a link) and
// checks it; the source stays. A failed copy leaves nothing at `to`. 0, or the errno.
int CopySavedFile(const QString& from, const QString& to);
// A move, and when it fails a copy: 0, or the errno of the copy.
int MoveOrCopySavedFile(const QString& from, const QString& to);

// Which file failed: a page moved as it is, or a converted output.
enum class TransferKind { Direct, Converted };
// ENOSPC, EDQUOT: out of space; ENOENT: no such file; EACCES, EPERM, EROFS: no permission;
// anything else: the move or copy failed.
StatusCode TransferFailureCode(int error, TransferKind kind);
