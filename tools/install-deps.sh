#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Kiln need.
# Idempotent: only missing packages are installed, and apt-get update runs at
# most once, and only when something is missing.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config python3 git
  # libraries the core links against
  zlib1g-dev libluajit-5.1-dev luajit libsqlite3-dev libcurl4-openssl-dev libssl-dev
  libtinyxml2-dev librapidxml-dev rapidjson-dev libpng-dev libjpeg62-turbo-dev
  libjxr-dev libopencore-amrnb-dev libdeflate-dev
  # text labels: FreeType and the one font every label uses
  libfreetype-dev fonts-dejavu-core
  # headless rendering (GLES2 over EGL on Mesa's software rasteriser)
  libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
  nginx-light curl openssl sqlite3 strace
  # kiln-host --window: Xlib, and the window tests' X server and input
  libx11-dev xvfb xdotool
  imagemagick libjpeg-turbo-progs libjxr-tools etc1tool
  # benchmark anchors
  libbullet-dev libboost-graph-dev
  # the JNI test's JVM (FindJNI finds the JDK through default-java) and the AMR oracle
  default-jdk-headless sox libsox-fmt-base
)

missing=()
for p in "${PACKAGES[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if [[ ${#missing[@]} -eq 0 ]]; then
  exit 0
fi

SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
