#!/usr/bin/env bash
# The pointer in the viewer's real window under Xvfb: in the middle of every new picture, no
# trace of it in pixels drawn under it, a click taken while drawing; the test itself is
# tests/quor_pointer.py.
# Usage: quor_pointer_test.sh BUILD_DIR SOURCE_DIR
set -uo pipefail

build=${1:?build directory}
source=${2:?source directory}
for program in quor viewer_snapshot; do
    [ -x "$build/$program" ] || { echo "FAIL: $build/$program is not built" >&2; exit 1; }
done
exec python3 "$source/tests/quor_pointer.py" "$build"
