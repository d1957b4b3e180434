#!/usr/bin/env bash
# Installs, from Debian's packages, what building every program needs: the compiler and
# CMake, and the libraries of the optional parts (pictures, text, panelsim's page, paneld)
# with the default font. Needs root. A build without the libraries builds the rest and says what it lacks.
set -euo pipefail

packages=(
  cmake g++ make pkg-config              # the build
  libvips-dev                            # PNG, JPEG, WebP, TIFF and PNM pictures
  libpng-dev libgif-dev                  # .png and .gif outputs
  libwebp-dev                            # animated WebP, through libwebp's compositor
  libfreetype-dev libfontconfig-dev      # panelpush -t draws text, bdf2glyphrow reads fonts
  libharfbuzz-dev libfribidi-dev         # -t shapes text (Arabic, ligatures) and orders it (Hebrew, Arabic)
  fonts-dejavu-core fontconfig           # the default font of -t, and fontconfig's cache
  libcpp-httplib-dev                     # panelsim's page (--http) and paneld's API
  nlohmann-json3-dev                     # paneld's JSON
  libmosquitto-dev                       # paneld's MQTT front end (--mqtt)
)

if [ "$(id -u)" -ne 0 ]; then
  echo "install-build-deps.sh: run as root (sudo $0)" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${packages[@]}" >/dev/null
