/*
 * Tests the choice of WebKit's rendering path: prefers_x11_frames holds only for an X11 session
 * without a render node where the user made no choice. this_machine reports a render node from a
 * directory's entries.
 */
#include "platform/gtk/web_renderer.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace kestrum {
namespace {

TEST(WebRenderer, KeepsWebKitsDefaultUnlessX11HasNoGpu) {
  struct Case {
    RendererMachine machine;
    bool x11_frames;
  };
  const Case cases[] = {
      {{.has_render_node = false, .wayland_session = false, .user_chose = false}, true},
      {{.has_render_node = true, .wayland_session = false, .user_chose = false}, false},
      {{.has_render_node = false, .wayland_session = true, .user_chose = false}, false},
      {{.has_render_node = false, .wayland_session = false, .user_chose = true}, false},
  };
  // Each case sets one flag on an otherwise all-false machine, and the streamed flags identify a
  // failing case.
  for (const auto& [machine, x11_frames] : cases)
    EXPECT_EQ(prefers_x11_frames(machine), x11_frames)
        << machine.has_render_node << machine.wayland_session << machine.user_chose;
}

TEST(WebRenderer, FindsARenderNodeButNotACardAlone) {
  // The pid in the folder name keeps concurrent runs from sharing the directory.
  std::filesystem::path dri = std::filesystem::temp_directory_path() / ("kestrum-dri-" + std::to_string(getpid()));
  std::filesystem::create_directories(dri);
  // A directory that does not exist reports no render node.
  EXPECT_FALSE(this_machine(dri / "missing").has_render_node);
  std::ofstream(dri / "card0").put('\n');
  // A card entry alone leaves the flag false; only the renderD128 entry sets it.
  EXPECT_FALSE(this_machine(dri).has_render_node);
  std::ofstream(dri / "renderD128").put('\n');
  EXPECT_TRUE(this_machine(dri).has_render_node);
  std::filesystem::remove_all(dri);
}

}  // namespace
}  // namespace kestrum
