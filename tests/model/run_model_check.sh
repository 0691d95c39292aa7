#!/usr/bin/env bash
# Compares `varnelo decimate` frame by frame with the separately written
# decision model on synthetic clips.  usage: run_model_check.sh VARNELO [options]
# (options of run_model_check.py: --work DIR, --no-demo, --jobs N).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
python="${PYTHON3:-python3}"
exec "$python" "$here/run_model_check.py" "$@"
