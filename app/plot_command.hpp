#pragma once
// `krtcfg --plot-trend IN.csv OUT.png|OUT.svg [--size WxH]`: the viewer's
// picture of a short-trend CSV written to a file, with no window.

namespace krt::app {

// Whether the command line asks for a picture.
bool AsksForPlot(int argc, char** argv);
// Writes the picture; an application object exists. The program's exit status.
int RunPlotTrend(int argc, char** argv);

}  // namespace krt::app
