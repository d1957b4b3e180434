#!/usr/bin/env bash
# Installs, from Debian's packages, everything the build and the tests use: what
# install-build-deps.sh installs for the build, and the tools of the tests. Needs root.
set -euo pipefail

packages=(
  python3                                # the browser test and the recipes' Python
  libgtest-dev                           # the unit tests
  iproute2 util-linux                    # network namespaces: ip netns, unshare
  imagemagick gifsicle python3-pil       # encoders that make the GIF fixtures and run the README's recipes
  webp apngasm                           # encoders of animated WebP and PNG (img2webp, apngasm)
  libraqm0                               # Pillow's layout through HarfBuzz and FriBidi, which -t is checked against
  fonts-freefont-ttf fonts-noto-core     # Hebrew, Arabic and their marks for the shaping tests
  fonts-noto-cjk                         # a CJK font that -t falls back to for what DejaVu lacks
  xfonts-base pcf2bdf                    # a real 5 x 8 bitmap font for bdf2glyphrow, as BDF
  libgif-dev                             # the GIF decoder is checked against giflib
  gcc-avr avr-libc binutils-avr simavr   # the C files are compiled and run as AVR firmware
  clang libclang-rt-14-dev               # libFuzzer targets
  mandoc man-db dpkg-dev lintian         # manual pages and the Debian package
  strace                                 # counts how often panelpush opens and reads its input
  chromium chromium-driver python3-selenium  # the page in a real headless browser
  mosquitto mosquitto-clients openssl    # a real MQTT broker and clients, TLS certificates
  python3-paho-mqtt python3-jinja2       # the MQTT tests' client, Home Assistant's templates
  faketime                               # paneld's clock on a faked minute
)

if [ "$(id -u)" -ne 0 ]; then
  echo "install-test-deps.sh: run as root (sudo $0)" >&2
  exit 1
fi
bash "$(dirname "$0")/install-build-deps.sh"
export DEBIAN_FRONTEND=noninteractive
apt-get install -y -qq --no-install-recommends "${packages[@]}" >/dev/null
