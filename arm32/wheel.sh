#!/usr/bin/env bash
# Cross-builds the armv7l wheel against the CPython 3.9 headers of Debian 11:
# arm32/wheel.sh PYTHON OUTDIR (see tools/cross-wheel.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
exec bash tools/cross-wheel.sh arm32 "$@"
