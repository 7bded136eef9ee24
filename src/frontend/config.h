// The options menus.
#pragma once

// TODO: the options menus come with the front end.
void config_RunOptions();
