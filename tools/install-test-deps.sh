#!/usr/bin/env bash
# Installs, from Debian's packages, everything the build and the tests use. Needs root.
set -euo pipefail

packages=(
  cmake g++ make pkg-config python3      # the build
  libgtest-dev                           # the unit tests
  iproute2 util-linux                    # network namespaces: ip netns, unshare
  imagemagick gifsicle python3-pil       # encoders that make the GIF fixtures and run the README's recipes
  fonts-dejavu-core                      # the font of the README's text banner recipe
  xfonts-base pcf2bdf                    # a real 5 x 8 bitmap font for bdf2glyphrow, as BDF
  libgif-dev                             # the GIF decoder is checked against giflib
  gcc-avr avr-libc binutils-avr simavr   # the C files are compiled and run as AVR firmware
  clang libclang-rt-14-dev               # libFuzzer targets
  mandoc man-db dpkg-dev lintian         # manual pages and the Debian package
  libcpp-httplib-dev                     # panelsim's page (--http)
  chromium chromium-driver python3-selenium  # the page in a real headless browser
)

if [ "$(id -u)" -ne 0 ]; then
  echo "install-test-deps.sh: run as root (sudo $0)" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${packages[@]}" >/dev/null
