// Plain-text clipboard; images and HTML are not available to the interface.
import { invoke } from "./invoke";

// The clipboard's text, or null when it holds none.
export function readText(): Promise<string | null> {
  return invoke<string | null>("clipboard.read_text");
}

export function writeText(text: string): Promise<void> {
  return invoke<void>("clipboard.write_text", { text });
}
