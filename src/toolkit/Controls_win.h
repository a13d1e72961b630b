// All of the toolkit's controls.
#pragma once

#include "toolkit/Control_win.h"
#include "toolkit/GradientLabel_win.h"
#include "toolkit/GroupBox_win.h"
#include "toolkit/Image_win.h"
#include "toolkit/PageControl_win.h"
#include "toolkit/SpinEdit_win.h"
#include "toolkit/StandardControls_win.h"
