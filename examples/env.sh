# The environment of the example installation, sourced by examples/start,
# examples/run and the scripts that drive them: `. examples/env.sh BUILD_DIR`.
# It sets the variables the example's menu files name and makes the scratch
# directory at the first start.
#
# The installation as shipped stays as it is: its input files are the master
# copies (MENU_INSTALL). The menu works on a copy of it (MENU_EXAMPLE) and of
# the campaigns, both in the scratch directory (MENU_SCRATCH, by default
# BUILD_DIR/example-scratch), made at the first start and kept after.
# MENU_TOOLS is where the build puts the stand-ins of the suite's programs.
example_build="$(cd "${1:?usage: . examples/env.sh BUILD_DIR}" && pwd)"
export MENU_INSTALL="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
export MENU_SCRATCH="${MENU_SCRATCH:-$example_build/example-scratch}"
export MENU_EXAMPLE="$MENU_SCRATCH/example"
export MENU_TOOLS="$example_build/tools"
# The status line names the user.
export USER="${USER:-$(id -un)}"
# The script clients of a processing run connect back to it under this name.
export VXM_SERVER_HOST="${VXM_SERVER_HOST:-localhost}"
mkdir -p "$MENU_SCRATCH/SCR" "$MENU_SCRATCH/PAN" "$MENU_SCRATCH/OUT" "$MENU_SCRATCH/CAMPAIGN" "$MENU_EXAMPLE"
for example_part in "$MENU_INSTALL"/CAMPAIGN/*; do
  [ -d "$MENU_SCRATCH/CAMPAIGN/$(basename "$example_part")" ] || cp -r "$example_part" "$MENU_SCRATCH/CAMPAIGN/"
done
for example_part in GPSUSER GEN HLP; do
  [ -d "$MENU_EXAMPLE/$example_part" ] || cp -r "$MENU_INSTALL/$example_part" "$MENU_EXAMPLE/"
done
unset example_part
