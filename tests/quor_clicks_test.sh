#!/usr/bin/env bash
# Wheel steps and quick clicks in the viewer's real window under Xvfb; the driver is
# tests/quor_clicks.py.
# Usage: quor_clicks_test.sh BUILD_DIR SOURCE_DIR
set -uo pipefail

build=${1:?build directory}
source=${2:?source directory}
for program in quor viewer_snapshot viewer_overlay; do
    [ -x "$build/$program" ] || { echo "FAIL: $build/$program is not built" >&2; exit 1; }
done
exec python3 "$source/tests/quor_clicks.py" "$build"
