// Native dialogs, modal to the main window.
import { invoke } from "./invoke";

export type DialogKind = "info" | "warning" | "error";

export interface MessageOptions {
  title?: string;
  kind?: DialogKind;
  okLabel?: string;
}

export interface ConfirmOptions extends MessageOptions {
  cancelLabel?: string;
}

// The chosen folder, or null when the user cancels.
export function openFolder(options: { title?: string; defaultPath?: string } = {}): Promise<string | null> {
  return invoke<string | null>("dialog.open_folder", { ...options });
}

// Yes / No question.
export function ask(message: string, options: ConfirmOptions = {}): Promise<boolean> {
  return invoke<boolean>("dialog.ask", { message, ...options });
}

// OK / Cancel question.
export function confirm(message: string, options: ConfirmOptions = {}): Promise<boolean> {
  return invoke<boolean>("dialog.confirm", { message, ...options });
}

/**
 * A question with two or three answers, the first of them the default
 * (Enter). Resolves to the index of the one chosen, or null when the user
 * closed the question with Escape.
 */
export function choose(message: string, choices: string[], options: Omit<MessageOptions, "okLabel"> = {}): Promise<number | null> {
  return invoke<number | null>("dialog.choose", { message, choices, ...options });
}

export function message(message: string, options: MessageOptions = {}): Promise<void> {
  return invoke<void>("dialog.message", { message, ...options });
}
