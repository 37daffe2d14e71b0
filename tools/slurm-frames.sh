#!/usr/bin/env bash
# A Slurm batch script for a zoom movie's frames: each task of a job array renders its share of
# the frames with quor-render --frame-range, by SLURM_ARRAY_TASK_ID. Set in the environment
# sbatch passes on (or edit here):
#   FRAMES   the number of frames;  TASKS  the tasks of the array (sbatch --array=0-$((TASKS-1)))
#   OUTPUT   the PNG pattern, e.g. frames/f%05d.png (a directory every node can write)
#   VIEW     the view to zoom into; FROM  the first view (optional)
#   OPTIONS  more options for quor-render (--size 1920x1080 --fit ...)
#   QUOR_RENDER  the program (default: quor-render on the PATH)
# Usage: FRAMES=600 TASKS=20 OUTPUT=frames/f%05d.png VIEW=deep.QRG \
#          sbatch --array=0-19 slurm-frames.sh
#SBATCH --job-name=quor-frames
set -euo pipefail
task=${SLURM_ARRAY_TASK_ID:?run as a task of a job array: sbatch --array=0-N}
tasks=${TASKS:-${SLURM_ARRAY_TASK_COUNT:?set TASKS}}
frames=${FRAMES:?set FRAMES}
# Task t takes frames [t * frames / tasks, (t + 1) * frames / tasks): ranges as even as can be.
first=$((task * frames / tasks))
last=$(((task + 1) * frames / tasks - 1))
if ((first > last)); then
  echo "task $task: no frames (more tasks than frames)"
  exit 0
fi
from=()
[[ -n "${FROM:-}" ]] && from=(--from "$FROM")
# shellcheck disable=SC2086  # OPTIONS is a list of words
exec "${QUOR_RENDER:-quor-render}" --frames "$frames" "${from[@]}" --frame-range "$first-$last" \
  --resume ${OPTIONS:-} -o "${OUTPUT:?set OUTPUT}" "${VIEW:?set VIEW}"
