// corvatt.exe: the slideshow packager's program entry.
#include <windows.h>

#include "packager/win/packager_win.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { packager::RunPackager(); }
