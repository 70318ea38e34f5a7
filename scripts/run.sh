#!/usr/bin/env bash
# Installs what is missing, builds a Release tree and opens the viewer on a small structure.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release
if [ -x build/release/app/quorin ]; then
  exec build/release/app/quorin examples/1ubq.pdb
else
  echo "The viewer is not built yet: the libraries and tests were built, the main window does not exist yet."
fi
