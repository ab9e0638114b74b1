// The about panel: the application's name, and an empty version line.
#pragma once

void ShowAboutPanel();
