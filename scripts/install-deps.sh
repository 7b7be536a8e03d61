#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the main job
# need. Idempotent: packages already present are skipped, and the package
# lists are refreshed only when something is missing.
set -euo pipefail

PACKAGES=(
  build-essential g++ clang cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libopencv-core-dev libopencv-imgproc-dev libopencv-imgcodecs-dev libopencv-videoio-dev
  libpng-dev libjpeg62-turbo-dev zlib1g-dev liblz4-dev liblzma-dev
  libmbedtls-dev rapidjson-dev libstb-dev libsparsehash-dev libxxhash-dev libutfcpp-dev
  libflatbuffers-dev flatbuffers-compiler libxnnpack-dev libpthreadpool-dev
  libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri
  glslang-tools
  spirv-cross
  libastcenc-dev
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#PACKAGES[@]} packages present"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
