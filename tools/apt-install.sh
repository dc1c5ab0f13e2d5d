#!/usr/bin/env bash
# Installs Debian packages with apt-get (as root): tools/apt-install.sh
# PACKAGE... The scripts call it only for what is missing. CI runs steps side
# by side, so calls take turns on a lock of their own, and apt's lock, held
# by anyone else, is waited for instead of failed on.
set -euo pipefail
exec 9>"${TMPDIR:-/tmp}/glimmora-apt.lock"
flock 9
wait=(-o DPkg::Lock::Timeout=600)
apt-get "${wait[@]}" update -q
DEBIAN_FRONTEND=noninteractive apt-get "${wait[@]}" install -y -q "$@"
