#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those missing,
# so that a second run costs one dpkg query.
set -euo pipefail

packages=(cmake ninja-build g++ pkg-config zlib1g-dev
          libgtest-dev libgmock-dev libbenchmark-dev
          libmxml-dev libproj-dev proj-bin geographiclib-tools
          liburiparser-dev libminizip-dev  # FMU resources as file URIs, FMU archives
          clang libclang-rt-14-dev
          libosmesa6    # off-screen OpenGL of the camera sensors, opened at run time
          python3-can can-utils  # the virtual bus's test peer; CAN devices by hand
          python3-canmatrix python3-crccheck  # oracles of the rest-bus tests: DBC signals, CRCs
          nettle-dev libssl-dev python3-cryptography  # secured PDUs' crypto; libcrypto, python peer: test oracles
          libmujoco-dev)  # only for the side-by-side benchmark of the body equations (0.6 MB)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
