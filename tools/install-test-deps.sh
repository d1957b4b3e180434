#!/usr/bin/env bash
# Installs, from Debian's packages, everything the build and the tests use: what
# install-build-deps.sh installs for the build, and the tools of the tests. Needs root.
set -euo pipefail

packages=(
  python3                                # the browser test and the recipes' Python
  libgtest-dev                           # the unit tests
  iproute2 util-linux                    # network namespaces: ip netns, unshare
  imagemagick gifsicle python3-pil       # encoders that make the GIF fixtures and run the README's recipes
  xfonts-base pcf2bdf                    # a real 5 x 8 bitmap font for bdf2glyphrow, as BDF
  libgif-dev                             # the GIF decoder is checked against giflib
  gcc-avr avr-libc binutils-avr simavr   # the C files are compiled and run as AVR firmware
  clang libclang-rt-14-dev               # libFuzzer targets
  mandoc man-db dpkg-dev lintian         # manual pages and the Debian package
  strace                                 # counts how often panelpush opens and reads its input
  chromium chromium-driver python3-selenium  # the page in a real headless browser
  faketime                               # paneld's clock on a faked minute
)

if [ "$(id -u)" -ne 0 ]; then
  echo "install-test-deps.sh: run as root (sudo $0)" >&2
  exit 1
fi
bash "$(dirname "$0")/install-build-deps.sh"
export DEBIAN_FRONTEND=noninteractive
apt-get install -y -qq --no-install-recommends "${packages[@]}" >/dev/null
