/*
 * Builds the app's fixed settings and checks that the embedded interface can serve the main
 * window. default_config takes version, identifier, development server and updater values from
 * build settings and fixes the rest. build_app_context bundles that configuration with the asset
 * table and the default permissions.
 */
#include "platform/config.hpp"

#include "platform/build_settings.hpp"

namespace kestrum {

AppConfig default_config() {
  return AppConfig{
      .product_name = "Kestrum",
      .version = std::string(build_settings::version),
      .package_name = "kestrum",
      .identifier = std::string(build_settings::app_id),
      .scheme = "kestrum",
      .host = "localhost",
      .dev_server = std::string(build_settings::dev_server),
      .main_window =
          WindowConfig{
              .label = "main",
              .document = "/index.html",
              .title = "Kestrum",
              .width = 1440,
              .height = 900,
              .min_width = 1280,
              .min_height = 600,
              .transparent = true,
              .overlay_title_bar = true,
              .hidden_title = true,
              .button_x = 14,
              .button_y = 20,
          },
      .updater =
          UpdaterSettings{
              .endpoint = std::string(build_settings::update_endpoint),
              .pubkey = std::string(build_settings::update_pubkey),
          },
  };
}

std::expected<AppContext, std::string> build_app_context(std::span<const EmbeddedAsset> assets) {
  AppContext context{default_config(), AssetTable(assets), default_permissions()};
  // resolve falls back to other entries, so comparing paths makes sure the window's own document
  // is in the table and not a fallback.
  const auto* document = context.assets.resolve(context.config.main_window.document);
  if (document == nullptr || document->path != context.config.main_window.document)
    return std::unexpected("the embedded interface has no " + context.config.main_window.document);
  return context;
}

}  // namespace kestrum
