// Stands in for the device maker's calibration program: logs its arguments (the device address and port),
// shows the calibration window for KESTRA_STANDIN_WAIT_MS (1500 by default) and then, when
// KESTRA_STANDIN_RELEASE names a file, until that file exists, and ends.
#include "StandInLog.h"
#include "StandInNames.h"
#include "StandInWindow.h"

int main(int argc, char** argv) {
  LogStart("calibration", argc, argv);
  TStandInWindow window(StandInCalibrationWindowTitle, true);
  WaitForRelease(EnvNumber("KESTRA_STANDIN_WAIT_MS", 1500));
  return window.Open() ? 0 : 1;
}
