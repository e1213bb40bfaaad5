// Hands a URL or a file to the desktop's default application. URLs are
// limited to http, https, mailto and tel.
import { invoke } from "./invoke";

export function openUrl(url: string): Promise<void> {
  return invoke<void>("opener.open_url", { url });
}

// `path` must be absolute.
export function openPath(path: string): Promise<void> {
  return invoke<void>("opener.open_path", { path });
}

// Shows a file in its folder in the file manager, or a folder itself.
export function revealItemInDir(path: string): Promise<void> {
  return invoke<void>("opener.reveal_item", { path });
}
