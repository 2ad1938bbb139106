// The graphics core's in-process display adapter, built into this test
// program too.
#include "../../gfx/fake_adapter_fixture.cpp"
