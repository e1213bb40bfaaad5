/*
 * Decides before WebKit starts whether to turn off its DMA-BUF renderer, from facts that
 * this_machine reads off the machine and prefers_x11_frames judges.
 */
#include "platform/gtk/web_renderer.hpp"

#include <cstdlib>
#include <system_error>

namespace kestrum {

namespace {

constexpr const char* dmabuf_switch = "WEBKIT_DISABLE_DMABUF_RENDERER";

bool set(const char* name) {
  const char* value = std::getenv(name);
  // A variable set to an empty string counts as unset.
  return value && *value;
}

bool has_render_node(const std::filesystem::path& dri) {
  std::error_code error;
  // A missing or unreadable directory sets error and leaves the loop empty, so it reads as no
  // render node.
  for (const auto& entry : std::filesystem::directory_iterator(dri, error))
    if (entry.path().filename().string().starts_with("renderD")) return true;
  return false;
}

}  // namespace

bool prefers_x11_frames(const RendererMachine& machine) {
  return !machine.has_render_node && !machine.wayland_session && !machine.user_chose;
}

RendererMachine this_machine(const std::filesystem::path& dri) {
  return {.has_render_node = has_render_node(dri),
          .wayland_session = set("WAYLAND_DISPLAY"),
          .user_chose = std::getenv(dmabuf_switch) != nullptr};
}

void choose_web_renderer() {
  // The last argument 0 keeps any value already present in the environment.
  if (prefers_x11_frames(this_machine())) setenv(dmabuf_switch, "1", 0);
}

}  // namespace kestrum
