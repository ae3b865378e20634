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
# names it, signed with the demo key (the key a build trusts unless it is given its own): the
# programs refuse unsigned firmware from --firmware-folder.
write_firmware() {
  local folder=$1 pages=$2
  mkdir -p "$folder"
  head -c $((pages * 256)) /dev/urandom >"$folder/bench.bin"
  printf 'bench\nbench.bin\n' >"$folder/Kadro_VT36_Psion_Base.txt"
  bash "$ROOT/tools/sign-firmware.sh" "$ROOT/res/demo/quorvane-demo-DO-NOT-USE.key" "$folder" \
    >/dev/null
}

# The simulator on a pseudo-terminal, with its output in OUT; sets SIM_PID and SIM_TTY. A
# benchmark cannot go on without its device, so one that does not start ends the run.
. "$ROOT/tools/own_devsim.sh"
devsim_or_exit() {
  start_devsim "$@" && return 0
  echo "bench: the simulator did not start:" >&2
  cat "$1" >&2
  exit 2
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
