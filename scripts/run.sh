#!/usr/bin/env bash
# The main job for now: installs dependencies, builds everything (Release) and
# runs tavrin-demo, which starts the engine core, runs work on the job system
# and runs a small network through the neural-network runtime and the
# inference plug-in. The makeup pipeline itself is not built yet.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${TAVRIN_BUILD_DIR:-$ROOT/build-release}"
bash "$ROOT/scripts/install-deps.sh"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$BUILD" -j "$(nproc)"
"$BUILD/bin/tavrin-demo"
