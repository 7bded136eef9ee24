// The game controls and the one controller.
#pragma once

// TODO: the controller comes with the controller and game controls.
class ControlMapper {
  public:
    virtual ~ControlMapper() = default;
    virtual void Flush() = 0;
    // The button mask of the first joystick or the mouse that shows activity, 0 for none.
    virtual int JoystickActivity(int *x, int *y) = 0;
    virtual int MouseActivity(int *x, int *y) = 0;
    virtual void EnableDevices(bool /*joysticks*/, bool /*mouse*/) {}
};

// The one controller, null until created.
extern ControlMapper *Controller;

void controls_Suspend();
void controls_Resume();
void controls_Poll();

// Set while the controls are read (resumed, not suspended).
extern bool ControlsActive;

void controls_Create();
void controls_Destroy();
// The current pilot's bindings into the controller, and back.
void controls_LoadFromPilot();
void controls_SaveToPilot();
