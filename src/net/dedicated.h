// The dedicated server.
#pragma once

// True, and DedicatedServer set, when "-dedicated" is on the command line.
bool dedicated_CheckCommandLine();
