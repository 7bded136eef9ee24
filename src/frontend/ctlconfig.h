// Controller configuration and the names of control bindings.
#pragma once

// TODO: the binding names come with the front end.
void ctlconfig_LoadBindingNames();
