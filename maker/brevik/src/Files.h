// File helpers: whole-file reads and documents that appear at their path only when complete.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace brevik {

// Reads a whole regular file; false when it cannot be opened or read.
bool readWholeFile(const std::string& path, std::vector<uint8_t>* out);

// Creates a new hidden file beside `path` (same folder, so that a rename moves it into place) with
// the usual permissions; returns its descriptor and name, or -1.
int createHiddenTemp(const std::string& path, std::string* tempPath);

} // namespace brevik
