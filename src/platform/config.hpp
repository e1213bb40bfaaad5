#pragma once

#include <expected>
#include <span>
#include <string>

#include "platform/assets.hpp"
#include "platform/permissions.hpp"

namespace kestrum {

struct WindowConfig {
  std::string label;
  std::string document;  // request path of the page it opens
  std::string title;     // until the document names itself
  int width;
  int height;
  int min_width;
  int min_height;
  // macOS chrome: the content runs under a transparent title bar with the
  // window buttons at (button_x, button_y). Other platforms draw none of it.
  bool transparent;
  bool overlay_title_bar;
  bool hidden_title;
  int button_x;
  int button_y;
};

struct UpdaterSettings {
  std::string endpoint;  // with {{target}}, {{arch}} and {{current_version}} to fill in
  std::string pubkey;    // base64 of a minisign public-key file
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string package_name;
  std::string identifier;
  std::string scheme;  // the embedded interface is served at scheme://host
  std::string host;
  // A development build may load the interface from the development server
  // (e.g. http://localhost:1420) instead; empty in a release.
  std::string dev_server;
  WindowConfig main_window;
  UpdaterSettings updater;

  // The origin the interface is loaded from, the only one allowed to call the host.
  std::string origin() const { return dev_server.empty() ? scheme + "://" + host : dev_server; }
};

// Everything the host carries inside the executable.
struct AppContext {
  AppConfig config;
  AssetTable assets;
  PermissionTable permissions;
};

AppConfig default_config();

// Fails when the embedded interface lacks its document.
std::expected<AppContext, std::string> build_app_context(std::span<const EmbeddedAsset> assets);

}  // namespace kestrum
