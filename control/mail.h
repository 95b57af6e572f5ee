// The mail command of the control build: SendMail.
#pragma once
#include "script/value.h"

namespace control {

extern const script::CommandEntry kSendMailCommand;  // from, to, subject, text[, attachment]

}  // namespace control
