#!/usr/bin/env bash
# Builds (once, then cached) arm32/icount.c, the instruction-counting qemu
# plugin, against the plugin header of the Debian source package of the
# installed qemu-user: the header fetched with apt-get source through a
# private apt configuration (the host's sources, as deb-src; its own state
# and cache), checked against the installed version. Prints the plugin's
# path. Installs qemu-user and gcc with apt when they are missing (as root).
set -euo pipefail
cd "$(dirname "$0")/.."

# qemu-user without its recommended qemu-user-binfmt, which would register
# qemu with the kernel for every program on the machine.
if ! command -v qemu-arm >/dev/null; then bash tools/apt-install.sh --no-install-recommends qemu-user >&2; fi
if ! command -v gcc >/dev/null; then bash tools/apt-install.sh gcc >&2; fi

source_package=$(dpkg-query -W -f '${source:Package}' qemu-user)
version=$(dpkg-query -W -f '${source:Version}' qemu-user)
cache=${GLIMMORA_QEMU_PLUGIN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/glimmora-qemu-plugin}-${version//[:+~]/_}
header=$cache/include/qemu-plugin.h
plugin=$cache/icount-$(sha256sum arm32/icount.c | cut -c1-12).so
if [ -f "$plugin" ]; then echo "$plugin"; exit 0; fi

if [ ! -f "$header" ]; then
  apt_dir=$cache/apt
  rm -rf "$apt_dir"
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/archives/partial" "$apt_dir/etc/parts" "$apt_dir/src" "$cache/include"
  : > "$apt_dir/status"
  # The machine's own sources, turned into source indexes.
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && { sed 's/^Types:.*/Types: deb-src/' "$f"; echo; }
  done > "$apt_dir/etc/parts/host.sources"
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] && sed -n 's/^deb /deb-src /p' "$f"
  done > "$apt_dir/etc/parts/host.list"
  apt_opts=(
    -o "Dir::State=$apt_dir" -o "Dir::State::status=$apt_dir/status"
    -o "Dir::State::Lists=$apt_dir/lists"
    -o "Dir::Cache=$apt_dir" -o "Dir::Cache::archives=$apt_dir/archives"
    -o "Dir::Etc::SourceList=$apt_dir/etc/none" -o "Dir::Etc::SourceParts=$apt_dir/etc/parts"
    -o "Dir::Etc::Preferences=$apt_dir/etc/none" -o "Dir::Etc::PreferencesParts=$apt_dir/etc/parts"
    -o "Debug::NoLocking=true" -o "APT::Sandbox::User=root"
  )
  apt-get "${apt_opts[@]}" -q update >&2
  # apt checks every file against the signed source index.
  (cd "$apt_dir/src" && apt-get "${apt_opts[@]}" -q source --download-only "$source_package=$version") >&2
  dsc=$(ls "$apt_dir"/src/*.dsc)
  grep -qx "Version: $version" "$dsc" || { echo "$dsc is not version $version" >&2; exit 1; }
  orig=$(ls "$apt_dir"/src/*.orig.tar.*)
  tar -xf "$orig" -C "$apt_dir/src" --wildcards --no-anchored --strip-components=2 'include/qemu/qemu-plugin.h'
  # Debian's patches must leave the header as upstream wrote it, or we
  # would need to apply them.
  tar -xf "$(ls "$apt_dir"/src/*.debian.tar.*)" -C "$apt_dir/src"
  if grep -rlq 'qemu-plugin\.h' "$apt_dir/src/debian/patches"; then
    echo "Debian's patches of $source_package $version change qemu-plugin.h: apply them first" >&2
    exit 1
  fi
  mv "$apt_dir/src/qemu/qemu-plugin.h" "$header"
  rm -rf "$apt_dir"
fi

gcc -O2 -Wall -Wextra -Werror -shared -fPIC -I "$cache/include" -o "$plugin.tmp" arm32/icount.c
mv "$plugin.tmp" "$plugin"
echo "$plugin"
