// A weak stand-in for the offscreen flag of the drawing code, used only while that code is not
// part of the build; its own definition replaces this one.
#include "render/render_target.h"

__attribute__((weak)) int32_t offscreenRender = 0;
