// The test mode of the launch options ("-o=error" + eight hex digits) for a number without a
// module byte: a dialog page opened on its own. The dialog host window installs the opener.
#pragma once

#include <cstdint>
#include <functional>

void OpenDialogTestMode(int rbnid, uint32_t number);
void setDialogTestModeOpener(std::function<void(int rbnid, uint32_t number)> opener);
