#!/usr/bin/env bash
# The arm64 sysroot (Debian 12's CPython 3.11, pytest, the morph's packages),
# built once and cached by tools/cross-sysroot.sh; prints its path.
set -euo pipefail
cd "$(dirname "$0")/.."
exec bash tools/cross-sysroot.sh arm64
