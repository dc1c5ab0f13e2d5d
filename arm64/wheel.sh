#!/usr/bin/env bash
# Cross-builds the aarch64 wheel against the CPython 3.11 headers of Debian 12:
# arm64/wheel.sh PYTHON OUTDIR (see tools/cross-wheel.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
exec bash tools/cross-wheel.sh arm64 "$@"
