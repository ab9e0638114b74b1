// The list of the page files of one scan request, kept by the device browser.
#pragma once

#include <VORDAK/VORDAKExport.h>

#include <QString>

#include <mutex>
#include <utility>
#include <vector>

// The page files of one request, with whether each was saved without an error. A file is only
// ever deleted from the downloads folder of the request that registered it (the driver names
// these paths); deletions ignore the file system's errors.
class VORDAK_CLASS CZQPV_ICAFiles {
public:
    CZQPV_ICAFiles() = default;
    ~CZQPV_ICAFiles();  // removeAllFiles
    CZQPV_ICAFiles(const CZQPV_ICAFiles&) = delete;
    CZQPV_ICAFiles& operator=(const CZQPV_ICAFiles&) = delete;

    void addFile(const QString& path, bool saved, const QString& downloadsFolder);
    void removeAllFiles();      // deletes every registered file, then empties the list
    void removeNotSaveFiles();  // deletes the files that were not saved and forgets them
    void resetParameters();     // empties the list; no file is touched
    bool hasSaveFile() const;
    std::vector<std::pair<QString, bool>> files() const;

private:
    struct Entry {
        QString path;
        bool saved = true;
        QString folder;
    };
    mutable std::mutex m_mutex;
    std::vector<Entry> m_files;
};
