import { invoke } from "./invoke";

// The running application's version, e.g. "0.0.19".
export function getVersion(): Promise<string> {
  return invoke<string>("app.version");
}
