// The dialog toolkit's headers under the name its callers have long included.
#pragma once

#include "frontend/newui/newuicore.h"
#include "frontend/newui/newuifiledlg.h"
#include "frontend/newui/newuiwindow.h"
