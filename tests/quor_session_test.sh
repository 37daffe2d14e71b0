#!/usr/bin/env bash
# The viewer in its real window under Xvfb, driven through a whole session of commands; the
# session itself is tests/quor_session.py.
# Usage: quor_session_test.sh BUILD_DIR SOURCE_DIR
set -uo pipefail

build=${1:?build directory}
source=${2:?source directory}
for program in quor viewer_snapshot viewer_overlay; do
    [ -x "$build/$program" ] || { echo "FAIL: $build/$program is not built" >&2; exit 1; }
done
exec python3 "$source/tests/quor_session.py" "$build"
