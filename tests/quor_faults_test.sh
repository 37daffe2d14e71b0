#!/usr/bin/env bash
# Faults from outside the viewer, with the real program under Xvfb and on a pseudo-terminal:
# the window closed and SIGTERM or SIGHUP while drawing, in the pause and while waiting, a
# file-size limit while saving, no sound device, a display that does not answer. The driver
# is tests/quor_faults.py.
# Usage: quor_faults_test.sh BUILD_DIR SOURCE_DIR
set -uo pipefail

build=${1:?build directory}
source=${2:?source directory}
[ -x "$build/quor" ] || { echo "FAIL: $build/quor is not built" >&2; exit 1; }
exec python3 "$source/tests/quor_faults.py" "$build" "$source"
