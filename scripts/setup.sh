#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when they are missing and we
# may install them (root). Safe to run again.
set -euo pipefail
# dpkg-dev and file let cpack work out the Debian package's run-time dependencies; lintian
# checks the package against Debian's policy; nlohmann-json writes and reads the job log and
# the commands' JSON Lines; python3 and python3-jsonschema read that JSON in the end-to-end
# runs and hold it to its schema.
packages=(cmake g++ make libncurses-dev zlib1g-dev nlohmann-json3-dev libgtest-dev libgmock-dev
  tmux clang-format dpkg-dev file lintian python3 python3-jsonschema)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "zarnxu: missing packages: ${missing[*]} (install them as root: apt-get install ${missing[*]})" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
