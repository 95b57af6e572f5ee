#!/usr/bin/env bash
# The control's form controls: a form page shown by the control sandrel.ocx in the test container
# program (push button, check box, radio group, list box with its scroll bar, combo box, edit field;
# DejaVu Sans embedded in the presentation), used as a visitor would: the button clicked, the second
# radio button chosen, "Blau" picked from the combo box's drop-down list, "abc" typed into the edit
# field. The marker squares right of the button, the combo box and the field turn green when their
# onInput scripts ran exactly as often as they should, with the expected content.
# Screenshots: out/forms-dropdown.png (the open drop-down list), out/forms.png (the form afterwards).
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/wine-env.sh  # WINE64
build=${DEMO_BUILD:?DEMO_BUILD names the demo build folder}
log=$build/forms-build.log
source scripts/demo/lib/common.sh
demo_build "$log" forms sandrel_ocx control_container
work=$build/demo-forms
mkdir -p "$work" out
status=0
python3 tests/control/form_e2e.py "$build/control/sandrel.ocx" \
  "$build/tests/control/win/control_container.exe,$build/host-tools/mkqdk" "$work" | sed 's/^/forms: /' ||
  status=1
for shot in forms dropdown; do
  if [ -f "$work/$shot.png" ]; then
    target=out/forms.png
    [ "$shot" = dropdown ] && target=out/forms-dropdown.png
    cp "$work/$shot.png" "$target"
    echo "forms: $shot -> $target"
  fi
done
if [ "$status" -ne 0 ]; then
  echo "forms: the form did not answer as it should (see above)" >&2
  exit 1
fi
