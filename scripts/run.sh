#!/usr/bin/env bash
# The main job: installs dependencies, builds the programs (Release), runs
# tavrin-demo (engine start-up, job system, a network through the inference
# plug-in), then generates the face tracker's fixture data folder and a
# synthetic 60-frame clip (a face that appears, stays, disappears and comes
# back) in the build folder and runs the tracker over it with tavrin-track:
# per-frame status of every face slot, per-frame and summary timings, and
# every frame written with its feature points drawn. The fixture networks
# are tiny and made by the build; no trained model is involved. Finally it
# writes the engine's data folder, prints what the serialized-file reader
# finds in it, and boots the engine from it with tavrin-player: the script
# runtime, the global managers, level0 with its script behaviours, a few
# frames, host messages, shutdown and the scripts' event log. Last, the
# engine boots from the same data folder with graphics on the OpenGL ES
# device (Mesa, headless EGL) and tavrin-render-scene draws the shared
# assets' textured quad with a material of a packed shader into a 640x480
# render texture, reads it back and writes it as a PNG in the build folder.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${TAVRIN_BUILD_DIR:-$ROOT/build-release}"
bash "$ROOT/scripts/install-deps.sh"
# No tests here: the test command (scripts/test.sh) builds and runs them,
# and compiling them again in Release was most of this build's time. The
# benchmarks stay (they are measured in this tree, and the tracker fixtures
# the main job writes come with them).
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVRIN_BUILD_TESTS=OFF
cmake --build "$BUILD" -j "$(nproc)"

"$BUILD/bin/tavrin-demo"

FIXTURES="$BUILD/tracker-fixtures"
echo
"$BUILD/bin/tavrin-make-fixtures" "$FIXTURES" --video "$FIXTURES/clip.avi"
echo
"$BUILD/bin/tavrin-track" --data "$FIXTURES/data" --output "$FIXTURES/annotated" "$FIXTURES/clip"
echo
# The same clip as a video file, fed to the tracker as RGBA.
"$BUILD/bin/tavrin-track" --data "$FIXTURES/data" --format RGBA --quiet "$FIXTURES/clip.avi"

# The engine's data folder, written by the build from Data/DataFolder.json,
# and what the serialized-file reader finds in each of its files.
echo
"$BUILD/bin/tavrin-make-data-folder" "$BUILD/data-folder" --source "$ROOT/Data/DataFolder.json"
echo
"$BUILD/bin/tavrin-serialized-file-info" "$BUILD/data-folder/globalgamemanagers" \
  "$BUILD/data-folder/globalgamemanagers.assets" "$BUILD/data-folder/level0" \
  "$BUILD/data-folder/sharedassets0.assets" "$BUILD/data-folder/zelto default resources"

# The engine booted from that data folder (the build put the script
# assemblies under its Managed folder): start-up, what the scripts print
# each frame, the host message's receipt, shutdown and the event log.
echo
"$BUILD/bin/tavrin-player" "$BUILD/data-folder" --frames 4

# The textured mesh drawn by the OpenGL ES device from that data folder: the
# quad, its four-colour texture and the packed unlit shader, read back and
# written as a PNG (the program prints its path).
echo
"$BUILD/bin/tavrin-render-scene" "$BUILD/data-folder" --output "$BUILD/textured-quad.png"

# The try-on: tavrin-tryon, a Linux host of the library, starts the engine
# through the host interface and the host layer over the makeup scene's
# data folder, feeds the tracker fixture clip from its feeder thread (as
# BGRA), sends a lipstick effect's commands (create, display, hide, display,
# refresh with another colour, remove) and writes every presented frame as
# a PNG: the camera image with the lipstick composited on the tracked lips
# while it is displayed.
echo
"$BUILD/bin/tavrin-tryon" --data "$FIXTURES/data" --format BGRA --output "$BUILD/tryon-frames" --quiet \
  --hide-at 20 --show-at 25 --refresh-at 30 --refresh-color 0.55,0.1,0.35,0.9 --remove-at 50 \
  "$FIXTURES/clip"
echo "try-on frames: $BUILD/tryon-frames"

# A full look on the same clip: a glossy lipstick, a foundation and a
# blush over the whole face, eye shadow, eyeliner, brows and mascara, each
# created from its template and displayed; the lipstick is removed at
# frame 40 and everything cleared at frame 50.
echo
"$BUILD/bin/tavrin-tryon" --data "$FIXTURES/data" --format BGRA --output "$BUILD/tryon-look-frames" --quiet \
  --effect "Classic Red:gloss" --effect "Silk Beige" --effect "Peach Glow" --effect "Smoky Plum" \
  --effect "Midnight Liner" --effect "Soft Brown Brows" --effect "Volume Black" --remove-at 40 --clear-at 50 \
  "$FIXTURES/clip"
echo "full-look frames: $BUILD/tryon-look-frames"
