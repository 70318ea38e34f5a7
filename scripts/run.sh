#!/usr/bin/env bash
# Installs what is missing, builds the viewer (only the viewer: the tests and benchmarks are
# left to scripts/test.sh) in a Release tree and opens it on a small structure.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release --target quorin
exec build/release/app/quorin examples/1ubq.pdb
