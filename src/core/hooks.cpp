/*
 * Holds the hook table, all null until start-up installs functions.
 */
#include "core/hooks.h"

GroundHooks Hooks = {};
