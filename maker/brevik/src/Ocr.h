// Text recognition and text direction through tesseract, with the language data found in the
// dictionary folder, $TESSDATA_PREFIX or the system's data folder (never downloaded).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Pix;

namespace brevik {

// The tesseract language of the two language values of a document; "eng" for any unknown pair.
std::string languageFor(uint32_t value1, uint32_t value2);

// The dictionary folder named by the application (empty: none).
void setDictionaryFolder(const std::string& folder);
// The data folder that holds "<name>.traineddata" (or any other file name), searched in the
// order above; empty when none has it.
std::string findDataFile(const std::string& fileName);
// True when the language (and thus recognition) can be used.
bool languageAvailable(const std::string& language);

struct Word {
    std::string text;          // UTF-8
    int left, top, right, bottom; // pixels of the recognised image, right and bottom exclusive
};

// Recognises a page and destroys it (`*pix` is null afterwards): as soon as the engine holds its
// own copy, so that a page being recognised is not held twice. KOB_OK, KOB_ERR_DICTIONARY or
// KOB_ERR_RECOGNITION. `words` and `text` may be null.
int32_t recognise(Pix** pix, const std::string& language, int xDpi, std::vector<Word>* words, std::string* text);

// The counter-clockwise turn (0, 90, 180, 270) that puts the page's text upright and the
// confidence of the answer (0 when the page has too little text). KOB_OK or KOB_ERR_DICTIONARY.
int32_t detectDirection(Pix* pix, int* degrees, float* confidence);

// Below this the direction answer is "upright".
constexpr float kDirectionConfidence = 2.0f;

// Recognitions may run on several threads at once, each with an engine of its own.

// Makes every running and later recognition end early with KOB_ERR_RECOGNITION (the library is
// going away).
void stopRecognitions();

} // namespace brevik
