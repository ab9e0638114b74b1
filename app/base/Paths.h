// Tests on paths and folders, the folder keys of the settings, and free space.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

// A package is a folder whose name ends with ".app" (any case): it counts as one file.
bool IsPackage(const QString& path);
// An absolute path of an existing folder that is not a package.
bool IsDirectory(const QString& path);
// An absolute path that is no such folder and is executable (a program or an application package).
bool IsExec(const QString& path);
// An application: such an executable, or a desktop entry file ("*.desktop").
bool IsApplication(const QString& path);
// Something exists at the path.
bool IsFile(const QString& path);
// The path is writable.
bool IsEnableAccess(const QString& path);
// Not empty and without ":".
bool IsValidFileName(const QString& name);
// Does not start with ".".
bool IsVisibleFileName(const QString& name);
inline bool IsHalfCharactor(const QString&) { return true; }
inline bool IsWow64() { return false; }
int64_t GetCurrentProcessId();

// The path itself is a symbolic link (to anything, or dangling).
bool IsSymbolicLink(const QString& path);
// Removes a folder and everything in it; a link, there or inside, is removed as a link and never
// followed. True when nothing is left.
bool RemoveFolderTree(const QString& path);
// Makes the folder and its missing parents; an empty path or an existing folder is left alone.
void CreateDeepDirectory(const QString& path);
// The folder keys: "@Document", "@Picture", "@GLFolder", "@TDWFolder", "@TDWEXFolder".
bool IsFolderKey(const QString& key);
// A text without "@" comes back as it is; a folder key gives its folder: the desktop's documents
// or pictures folder, or a folder below the pictures folder; any other "@" text a null string.
QString ExpandDirectory(const QString& keyOrPath);
// ExpandDirectory for the folder a scan saves into: the folder of a folder key is made when
// missing; a path is left as it is.
QString ExpandSaveFolder(const QString& keyOrPath);
// Whether the file system of the path has at least this many MiB free; true where its free space
// cannot be read (nothing to warn about).
bool CheckDiskspace(const QString& path, double mebibytes);

// Security-scoped bookmarks are not used here.
inline int LoadSecurityScopeBookmarks(const QString&, int) { return 0; }
inline void SaveSecurityScopeBookmarks(const QStringList&, int) {}
