#!/bin/sh
# Fetches the public face-detection network used by the optional real-file
# tests and benchmarks into a cache folder outside the repository. Nothing in
# the build or in CI runs this; the tests skip when the file is absent.
#
#   Platform/Vestrel/Tests/fetch-test-models.sh   # then run VestrelTests
#
# TAVRIN_MODEL_CACHE chooses the folder (default ~/.cache/tavrin-models).
set -eu

cache="${TAVRIN_MODEL_CACHE:-$HOME/.cache/tavrin-models}"
model=face_detection_short_range.tflite
mkdir -p "$cache"
if [ -f "$cache/$model" ]; then
  echo "$cache/$model"
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
npm pack @mediapipe/face_detection --silent >/dev/null
tarball=$(ls ./*.tgz | head -n 1)
tar -xzf "$tarball" "package/$model"
mv "package/$model" "$cache/$model"
echo "$cache/$model"
