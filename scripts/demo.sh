#!/usr/bin/env bash
# Sets up, builds the plug-in and the varnelo command, and runs the built-in
# demonstration: a synthetic telecined clip decimated back to film rate.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh linux win32
echo
echo "The plug-in for the editor: $(pwd)/build/win32/varnelo.auf"
if [ -x build/linux/varnelo ]; then
  build/linux/varnelo demo -y -o "${1:-out/demo}"
fi
