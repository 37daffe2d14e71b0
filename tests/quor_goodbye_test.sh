#!/usr/bin/env bash
# The goodbye banner's bytes after Esc in the real window under Xvfb, on a terminal and on a
# pipe; the test itself is tests/quor_goodbye.py.
# Usage: quor_goodbye_test.sh BUILD_DIR SOURCE_DIR
set -uo pipefail

build=${1:?build directory}
source=${2:?source directory}
[ -x "$build/quor" ] || { echo "FAIL: $build/quor is not built" >&2; exit 1; }
exec python3 "$source/tests/quor_goodbye.py" "$build"
