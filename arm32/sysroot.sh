#!/usr/bin/env bash
# The armhf sysroot (Debian 11's CPython 3.9, pytest, the morph's packages),
# built once and cached by tools/cross-sysroot.sh; prints its path.
set -euo pipefail
cd "$(dirname "$0")/.."
exec bash tools/cross-sysroot.sh arm32
