# shellcheck shell=bash disable=SC2034  # the variables set here are the sourcing script's
# What the benchmarks share that run the programs against the simulator: the programs of a
# build, firmware of a given size, a simulated device on a pseudo-terminal and a settings file
# that maps ports to devices.
# Sourced, not run: . "$(dirname "$0")/lib.sh", then use_build BUILD_DIR.

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Sets BUILD (absolute), CLI and DEVSIM for the build folder given (relative to the tree or
# absolute; build/dev when none is given).
use_build() {
  BUILD=${1:-build/dev}
  case "$BUILD" in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
  CLI="$BUILD/cli/brisk-update-cli"
  DEVSIM="$BUILD/tools/devsim/vt36-devsim"
}

# Writes PAGES pages of random firmware into FOLDER as bench.bin, with the description that
# names it.
write_firmware() {
  local folder=$1 pages=$2
  mkdir -p "$folder"
  head -c $((pages * 256)) /dev/urandom >"$folder/bench.bin"
  printf 'bench\nbench.bin\n' >"$folder/Kadro_VT36_Psion_Base.txt"
}

# Starts the simulator in the background with the arguments after OUT, its output in OUT. Sets
# SIM_PID, and SIM_TTY to the device of its pseudo-terminal (the first line it prints; "" when
# none came within 10 s).
start_devsim() {
  local out=$1
  shift
  "$DEVSIM" "$@" >"$out" 2>&1 &
  SIM_PID=$!
  SIM_TTY=""
  for _ in $(seq 1 100); do
    SIM_TTY=$(head -n 1 "$out" 2>/dev/null)
    [ -n "$SIM_TTY" ] && break
    sleep 0.1
  done
}

# Writes the settings file of the configuration folder CONFIG (what XDG_CONFIG_HOME names) with
# the devices after it as COM1, COM2, ...
write_port_map() {
  local config=$1 i=0 device
  shift
  mkdir -p "$config/Quorvane Systems"
  {
    echo "[Ports]"
    for device in "$@"; do
      i=$((i + 1))
      echo "COM$i=$device"
    done
  } >"$config/Quorvane Systems/brisk-update.ini"
}
