// Desktop alerts: the alert component, its stack and its display styles.
//
// The window-free rules (placement, stack layout, style phases) live in
// AlertLogic.h; the window layer that carries them out builds on them here.
#pragma once

#include "alerts/AlertLogic.h"
#include "alerts/AlertComponent.h"
#include "alerts/AlertScale.h"
