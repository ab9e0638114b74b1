// The page files of one request and their deletion inside its downloads folder.
#include <VORDAK/CZQPV_ICAFiles.h>
#include <VORDAK/CZQPV_ICAUtility.h>

#include <algorithm>

// Keeps a mutex-guarded list of page files, each with a saved flag and the folder passed along
// when it is deleted. Entries collect through addFile and leave either with their files or, in
// resetParameters, without touching the disk. Destroying the object deletes whatever is still
// listed, so files that must outlive it have to be dropped from the list first.
CZQPV_ICAFiles::~CZQPV_ICAFiles()
{
    removeAllFiles();
}

void CZQPV_ICAFiles::addFile(const QString& path, bool saved, const QString& downloadsFolder)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_files.push_back(Entry{path, saved, downloadsFolder});
}

void CZQPV_ICAFiles::removeAllFiles()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const Entry& f : m_files)
        CZQPV_ICAUtility::deleteFileWithURL(f.path, f.folder);
    m_files.clear();
}

void CZQPV_ICAFiles::resetParameters()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_files.clear();
}

void CZQPV_ICAFiles::removeNotSaveFiles()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_files.begin(); it != m_files.end();) {
        if (it->saved) {
            ++it;
            continue;
        }
        CZQPV_ICAUtility::deleteFileWithURL(it->path, it->folder);
        // erase returns the entry after the removed one, so the iterator must not be advanced as
        // well.
        it = m_files.erase(it);
    }
}

bool CZQPV_ICAFiles::hasSaveFile() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::any_of(m_files.begin(), m_files.end(), [](const Entry& f) { return f.saved; });
}

std::vector<std::pair<QString, bool>> CZQPV_ICAFiles::files() const
{
    // The list is copied under the lock, so the caller can walk the result while other threads add
    // or remove entries.
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::pair<QString, bool>> list;
    for (const Entry& f : m_files)
        list.emplace_back(f.path, f.saved);
    return list;
}
