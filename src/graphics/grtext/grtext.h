// Text drawing.
#pragma once

void grtext_PrepareWordFilter();
