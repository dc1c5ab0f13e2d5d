#!/usr/bin/env bash
# Bounded coverage-guided fuzzing with atheris: the module built by clang
# with AddressSanitizer and libFuzzer coverage, atheris' own sanitizer
# runtime preloaded. A crash or an undocumented exception fails the run.
# FUZZ_SECONDS sets the time (default 180).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-180}

if ! command -v clang++ >/dev/null; then
  bash tools/apt-install.sh clang
fi

# Current atheris needs CPython 3.11 or later; the abi3 module serves it.
root=$(pyenv root 2>/dev/null || echo "$HOME/.pyenv")
python=${FUZZ_PYTHON:-$(ls -d "$root"/versions/3.11.*/bin/python3.11 2>/dev/null | tail -n 1)}
[ -x "$python" ] || { echo "no CPython 3.11 found: set FUZZ_PYTHON" >&2; exit 1; }
venv=.venv-fuzz
if [ ! -f "$venv/.ready" ]; then
  rm -rf "$venv"
  "$python" -m venv "$venv"
  "$venv/bin/python" -m pip install -q atheris
  touch "$venv/.ready"
fi

include=$("$venv/bin/python" -c "import sysconfig; print(sysconfig.get_paths()['include'])")
CXX=clang++ "${CMAKE:-cmake}" -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGLIMMORA_FUZZ=ON "-DGLIMMORA_WERROR=${GLIMMORA_WERROR:-ON}" \
  "-DGLIMMORA_PYTHON_INCLUDE_DIRS=$include" >/dev/null
"${CMAKE:-cmake}" --build build/fuzz

runtime=$("$venv/bin/python" -c "import atheris; print(atheris.path())")/asan_with_fuzzer.so
mkdir -p build/fuzz-corpus
# New inputs go to the scratch corpus; the committed seeds stay as they are.
# libFuzzer runs every seed before it mutates (its INITED line), however
# short FUZZ_SECONDS is.
set +e
LD_PRELOAD=$runtime ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1 \
  PYTHONPATH="$PWD/build/fuzz" "$venv/bin/python" fuzz/fuzz_glimmora.py \
  -max_total_time="$seconds" -print_final_stats=1 build/fuzz-corpus fuzz/corpus 2>&1 |
  tee build/fuzz.log | grep -vE '^#[0-9]+\s+(NEW|REDUCE|pulse)'
status=${PIPESTATUS[0]}
set -e
grep -E '^stat::number_of_executed_units|^Done ' build/fuzz.log || true
exit "$status"
