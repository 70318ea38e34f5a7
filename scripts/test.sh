#!/usr/bin/env bash
# Installs what is missing, builds and runs every test, then repeats the suite under
# AddressSanitizer and UndefinedBehaviorSanitizer. Any failure fails the command.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release
(cd build/release && xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j "$jobs")

cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
  -DQUORIN_SANITIZE=ON -DQUORIN_BENCH=OFF
cmake --build build/sanitize
(cd build/sanitize && xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j "$jobs")

if [ -x scripts/fuzz.sh ]; then
  scripts/fuzz.sh 10
fi
echo "all tests passed"
