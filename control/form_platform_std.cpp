// The form controls' platform where no window system is at hand: the stand-in (no key held, the
// classic colours, no drop-down window).
#include "control/form_control.h"

namespace control {

const FormPlatform& SystemFormPlatform() {
  static const FormPlatform standIn{};
  return standIn;
}

}  // namespace control
