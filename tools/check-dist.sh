#!/usr/bin/env bash
# Checks the release files of make wheels: tools/check-dist.sh VENV DIST.
# The sdist holds the licence and the morph package, and no fuzz corpus,
# images or CI tooling; each wheel holds the module, the stubs, the licence
# and the morph (its package, its two images, the glimmora-morph command),
# is built for the machine its tag names, exports PyInit_glimmora and
# nothing else, and carries the tag that auditwheel confirms;
# twine accepts all four.
set -euo pipefail
cd "$(dirname "$0")/.."
venv=$1
dist=$2

sdists=("$dist"/glimmora-*.tar.gz)
wheels=("$dist"/glimmora-*-cp39-abi3-manylinux_*_x86_64.whl "$dist"/glimmora-*-cp39-abi3-manylinux_*_armv7l.whl \
  "$dist"/glimmora-*-cp39-abi3-manylinux_*_aarch64.whl)
for f in "${sdists[@]}" "${wheels[@]}"; do
  [ -f "$f" ] || { echo "missing: $f"; exit 1; }
done
[ "$(ls "$dist" | wc -l)" = 4 ] || { echo "expected four files in $dist:"; ls "$dist"; exit 1; }

listing=$(tar -tzf "${sdists[0]}")
grep -q '^glimmora-[^/]*/LICENSE$' <<<"$listing" || { echo "sdist: no LICENSE"; exit 1; }
grep -q '^glimmora-[^/]*/python/glimmora_morph/cli.py$' <<<"$listing" || { echo "sdist: no morph package"; exit 1; }
if grep -E '^glimmora-[^/]*/(fuzz|docs|bench|arm32|arm64|tools|\.ci)/' <<<"$listing"; then
  echo "sdist: holds files a source build does not need (above)"; exit 1
fi
echo "$(basename "${sdists[0]}"): $(grep -cv '/$' <<<"$listing") files, $(stat -c %s "${sdists[0]}") bytes"

for whl in "${wheels[@]}"; do
  name=$(basename "$whl")
  tmp=$(mktemp -d)
  "$venv/bin/python" -m zipfile -e "$whl" "$tmp"
  for f in glimmora.abi3.so glimmora-stubs/__init__.pyi glimmora_morph/{__init__,__main__,cli,folder,gif,output,pixels,plan,reading,render}.py \
           glimmora_morph/images/{sunrise,night}.png; do
    [ -f "$tmp/$f" ] || { echo "$name: no $f"; exit 1; }
  done
  ls "$tmp"/glimmora-*.dist-info/licenses/LICENSE >/dev/null || { echo "$name: no LICENSE"; exit 1; }
  grep -qx 'glimmora-morph = glimmora_morph:main' "$tmp"/glimmora-*.dist-info/entry_points.txt ||
    { echo "$name: no glimmora-morph command"; exit 1; }
  case "$name" in
    *_armv7l.whl) nm=arm-linux-gnueabihf-nm machine=ARM ;;
    *_aarch64.whl) nm=aarch64-linux-gnu-nm machine=AArch64 ;;
    *) nm=nm machine="Advanced Micro Devices X86-64" ;;
  esac
  # The module is built for the machine that the wheel's tag names.
  readelf -h "$tmp/glimmora.abi3.so" | grep -q "Machine: *$machine\$" ||
    { echo "$name: the module is not built for $machine"; readelf -h "$tmp/glimmora.abi3.so" | grep Machine; exit 1; }
  exported=$("$nm" -D --defined-only "$tmp/glimmora.abi3.so" | awk '{print $3}')
  [ "$exported" = PyInit_glimmora ] || { echo "$name: unexpected exported symbols:"; echo "$exported"; exit 1; }
  rm -rf "$tmp"
  echo "$name: $(stat -c %s "$whl") bytes, exports $exported"
  # auditwheel's report ends in advice to recompile on an older system for
  # a more compatible tag: the tag is chosen (see the Makefile), so one
  # line says that auditwheel confirms it, and the whole report shows only
  # where it does not.
  shown=$("$venv/bin/auditwheel" show "$whl" | tr -s ' \n' ' ')
  tag=$(sed -nE 's/.*consistent with the following platform tag: "([^"]+)".*/\1/p' <<<"$shown")
  [ -n "$tag" ] && [[ $name == *"-$tag.whl" ]] || {
    echo "$name: auditwheel does not confirm its tag:"; fold -s -w 100 <<<"$shown"; echo; exit 1; }
  echo "$name: auditwheel confirms $tag (GCC 5's libstdc++ symbols allow no older tag, so its advice to recompile for one does not apply)"
done

"$venv/bin/twine" check --strict "$dist"/*
