#pragma once

#include <filesystem>

namespace kestrum {

// What decides how the web view hands its frames to the window.
struct RendererMachine {
  bool has_render_node;     // a GPU render node under /dev/dri
  bool wayland_session;     // WAYLAND_DISPLAY is set
  bool user_chose;          // WEBKIT_DISABLE_DMABUF_RENDERER is set already
};

// Without a GPU render node, WebKit's DMA-BUF renderer can only pass frames
// in shared memory over software GL: on X11 that costs about 90 MiB in the web
// process and a first composited frame some 350 ms late, against X11's own
// path. With a GPU, on Wayland, or when the user chose, WebKit keeps its default.
bool prefers_x11_frames(const RendererMachine& machine);

// Reads the machine from `dri` and the environment.
RendererMachine this_machine(const std::filesystem::path& dri = "/dev/dri");

// Applies the choice to this process and the web processes it starts. Call
// before any thread exists: it changes the environment.
void choose_web_renderer();

}  // namespace kestrum
