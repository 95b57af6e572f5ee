// media play FILE [--headless] [--wav OUT] [--nopace] [--gdi]: plays a medium through the movie player.
#pragma once

namespace tools {

// argv[0] is "play", argv[1] the file. 0 when something was played, 1 on failure, 2 for bad usage.
int RunPlay(int argc, char** argv);

}  // namespace tools
