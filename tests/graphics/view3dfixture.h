// A 640 x 480 view through a recording OpenGL back end (aspect 1): eye at the origin looking down +z.
#pragma once

#include "graphics/3d/clip.h"
#include "graphics/3d/draw.h"
#include "graphics/3d/xform.h"
#include "renderfixture.h"

class View3DTest : public RendererFixture {
  protected:
    Matrix3 Identity{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    Vector3 Origin{0, 0, 0};

    void SetUp() override {
        angle_InitTables();
        RendererFixture::SetUp();
        xform_SetAspectOverride(0);
        xform_SetFanSplit(false);
        xform_SetUserClipPlane(false, nullptr, nullptr);
        Start(DRIVER_OPENGL);
        xform_BeginView(&Origin, &Identity, 1.0f);
    }
    void TearDown() override {
        xform_SetFanSplit(false);
        xform_SetUserClipPlane(false, nullptr, nullptr);
        while (xform_InstanceDepth() > 0)
            xform_LeaveInstance();
        RendererFixture::TearDown();
    }

    RecordingBackend &Gl() { return Of(DRIVER_OPENGL); }

  public:
    // A point given directly in view space, with its codes.
    static ViewPoint At(float x, float y, float z, float u = 0, float v = 0) {
        ViewPoint p{};
        p.x = x;
        p.y = y;
        p.z = z;
        p.u = u;
        p.v = v;
        p.flags = VP_TEXCOORD;
        xform_ComputeClipCodes(&p);
        return p;
    }
};
